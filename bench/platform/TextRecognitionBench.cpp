// Recognises the same rendered text images with TextRecognitionService (its
// engines loaded by a first, untimed call) and with the tesseract command-line
// program, which loads its engine for every image, as any tool that runs it
// per capture does.
//
//     build/bin/text_recognition_bench
#include "app/TextRecognitionService.h"
#include "support/TextImage.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace orvantix;

namespace {

const QStringList paragraph = {
    "The quarterly report is due on Friday; please send your figures by Thursday noon.",
    "Meeting notes: budget approved, hiring freeze lifted, new office opens in March.",
    "Order #4521 ships to 17 Elm Street, Springfield, on 14 May 2024 at 09:30.",
    "Questions about the invoice? Write to billing@example.com or call +1 555 0100.",
};

// A text image of `size` filled with lines of screen-sized text.
QImage documentImage(QSize size)
{
    const test::TextImageStyle style{.pixelSize = 15};
    // Integer division drops any partial line, so the rendered lines fit between the top and
    // bottom margins.
    const int lineCount = (size.height() - 2 * style.margin) / int(style.pixelSize * style.lineSpacing);
    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(paragraph[i % paragraph.size()]);
    return test::renderTextImage(size, lines, style);
}

struct Subject {
    QImage image;
    QString file;
};

Subject& subject(int index)
{
    // Both statics live until exit: each image is rendered once, and its PNG stays in the same
    // temporary folder for every later run.
    static QTemporaryDir folder;
    static Subject subjects[2] = {
        {documentImage({900, 300}), folder.path() + "/small.png"},
        {documentImage({1920, 1080}), folder.path() + "/large.png"},
    };
    Subject& s = subjects[index];
    // The PNG is written only on the first request for an index; later calls reuse the file.
    if (!QFile::exists(s.file))
        s.image.save(s.file, "PNG");
    return s;
}

void Service(benchmark::State& state)
{
    // The argument picks the subject, so it must be 0 or 1.
    const Subject& s = subject(int(state.range(0)));
    auto& service = TextRecognitionService::shared();
    // This untimed call outside the loop keeps engine loading out of the measured iterations.
    QCoro::waitFor(service.recognizeText(s.image, true)); // loads the engine
    qsizetype characters = 0;
    for (auto _ : state)
        characters = QCoro::waitFor(service.recognizeText(s.image, true)).size();
    state.counters["characters"] = double(characters);
}

void CommandLine(benchmark::State& state)
{
    const Subject& s = subject(int(state.range(0)));
    qsizetype characters = 0;
    for (auto _ : state) {
        QProcess tesseract;
        tesseract.start("tesseract", {s.file, "-", "-l", "eng"});
        // Failing to finish within 120 s or a nonzero exit ends this benchmark before the counter
        // is set.
        if (!tesseract.waitForFinished(120000) || tesseract.exitCode() != 0) {
            state.SkipWithError("the tesseract program failed");
            return;
        }
        // Whitespace runs are collapsed so the count does not depend on the program's line and
        // page breaks.
        characters = QString::fromUtf8(tesseract.readAllStandardOutput()).simplified().size();
    }
    state.counters["characters"] = double(characters);
}

// Argument 0: 900x300, 1: 1920x1080.
BENCHMARK(Service)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CommandLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // A platform already chosen in the environment is kept; otherwise offscreen lets the
    // application start without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created before any benchmark runs, since subject() renders text on first use.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
