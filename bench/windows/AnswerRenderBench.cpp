// A streamed answer of 2,000 pieces (about 20 KB of Markdown) is rendered
// whole after every piece, as the capture task does. Measured per answer:
//   ConvertAfterEachPiece  cmark conversion and the updateContent script;
//   PushIntoPage           renderAccumulatedMarkdown into a loaded answer
//                          page (offscreen web engine): conversion, script
//                          and handing it to the engine.

#include "support/HeadlessWebEngine.h"
#include "windows/MarkdownRenderer.h"
#include "windows/ResultView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <memory>

using namespace orvantix;

namespace {

constexpr int pieceCount = 2000;

// About 20 KB of the Markdown a model answers with: headings, paragraphs
// with emphasis and code, lists and fenced code.
QString sampleAnswer()
{
    QString text;
    for (int section = 1; text.size() < 20000; ++section) {
        text += QStringLiteral("## Step %1\n\n").arg(section);
        text += QStringLiteral("The function `parse_%1` reads the **input** and returns a *list* of tokens; "
                               "each token keeps its position, so errors point at the right place.\n\n")
                    .arg(section);
        text += QStringLiteral("- first, open the file\n- then read it line by line\n- finally close it\n\n");
        text += QStringLiteral("```cpp\nint value = compute(%1);\nstd::cout << value << \"\\n\";\n```\n\n")
                    .arg(section);
    }
    return text.left(20000);
}

// The answer cut into pieces of (nearly) equal length, as a stream delivers it.
QStringList samplePieces()
{
    const QString answer = sampleAnswer();
    QStringList pieces;
    for (int i = 0; i < pieceCount; ++i) {
        const qsizetype from = answer.size() * i / pieceCount;
        const qsizetype to = answer.size() * (i + 1) / pieceCount;
        pieces << answer.mid(from, to - from);
    }
    return pieces;
}

void ConvertAfterEachPiece(benchmark::State& state)
{
    const QStringList pieces = samplePieces();
    for (auto _ : state) {
        QString markdown;
        for (const QString& piece : pieces) {
            markdown += piece;
            QString script = updateContentScript(markdownToHtml(markdown).value_or(QString()));
            benchmark::DoNotOptimize(script);
        }
    }
    state.counters["pieces"] = pieceCount;
    state.counters["bytes"] = static_cast<double>(sampleAnswer().toUtf8().size());
}
BENCHMARK(ConvertAfterEachPiece)->Unit(benchmark::kMillisecond);

// Waits until the page has run every script sent before this call.
void waitForPage(ResultView& view)
{
    auto done = std::make_shared<bool>(false);
    view.webView()->page()->runJavaScript(QStringLiteral("1"), [done](const QVariant&) { *done = true; });
    while (!*done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// The time is what renderAccumulatedMarkdown takes on the program's side
// (conversion, script and handing it to the engine), added up over the
// answer. The counter page_ms is the wall time from the first piece until
// the page has applied the last render; the page's own work (parsing the
// HTML into the document 2,000 times) runs in the engine's process.
void PushIntoPage(benchmark::State& state)
{
    const QStringList pieces = samplePieces();
    ResultView view;
    view.resize(600, 400);
    view.show();
    while (!view.isPageLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);

    double pageMilliseconds = 0;
    for (auto _ : state) {
        view.setAccumulatedMarkdown(QString());
        view.renderAccumulatedMarkdown();
        waitForPage(view);

        QElapsedTimer wall;
        wall.start();
        qint64 rendering = 0;
        for (const QString& piece : pieces) {
            view.appendToAccumulatedMarkdown(piece);
            QElapsedTimer timer;
            timer.start();
            view.renderAccumulatedMarkdown();
            rendering += timer.nsecsElapsed();
            // Pieces of a real stream come through the event loop.
            QCoreApplication::processEvents();
        }
        waitForPage(view);
        pageMilliseconds += wall.nsecsElapsed() / 1e6;
        state.SetIterationTime(rendering / 1e9);
    }
    state.counters["page_ms"] = benchmark::Counter(pageMilliseconds, benchmark::Counter::kAvgIterations);
    state.counters["pieces"] = pieceCount;
}
BENCHMARK(PushIntoPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    test::prepareHeadlessWebEngine();
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
