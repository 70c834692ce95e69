// An endless fast answer into a real result window. The local mock server
// streams chat-completion events of 64 KB of Markdown each, as fast as the
// connection takes them and without end, into a Summary capture's window,
// and whenever an answer ends (the program cuts it at its maximum size) the
// window asks for the answer again, as the Regenerate button does, until the
// time is up (20 s by default).
//
// The reference, measured first in the same run and the same window: an
// ordinary answer (300 pieces of a sentence, 10 ms apart, then its end).
//
// A timer on the main thread fires every 5 ms meanwhile; a gap between two
// of its firings is time the main thread could not answer the user.
// Reported for the endless answer:
//   stall_max_ms  the longest gap
//   stall_p99_ms  the 99th percentile of the gaps
//   busy_max_ms   the most processor time the main thread spent within one
//                 gap: the gap without the time the thread merely waited for
//                 a processor (on a loaded machine the gaps include that)
//   peak_rss_mb   the process's peak resident memory (the web engine's own
//                 processes not counted)
//   answers       answers asked for (one, when the first never ends)
//   seconds       how long it streamed; less than asked when the process
//                 grew past the safety limit (ORVANTIX_BENCH_RSS_LIMIT_MB,
//                 default 6144) and the run was stopped there.
// and against the reference:
//   ref_stall_max_ms, ref_stall_p99_ms, ref_rss_mb  the same for the
//                 ordinary answer (ref_rss_mb: resident memory at its end)
//   stall_max_x   stall_max_ms / ref_stall_max_ms
//   stall_p99_x   stall_p99_ms / ref_stall_p99_ms
//   rss_x         peak_rss_mb / ref_rss_mb
//
// ORVANTIX_BENCH_ANSWER_MAX sets another answer size limit (in bytes, the
// setting "answer.maxSize") for the run.
//
// Run it on a display, for example inside the test session:
//   scripts/test-session.sh env QT_QPA_PLATFORM=xcb build/bin/app_bench

#include "ai/AIService.h"
#include "ai/ModelRouting.h"
#include "results/ViewController.h"
#include "core/NotificationCenter.h"
#include "core/Regeneration.h"
#include "core/SettingsStore.h"
#include "fakes/FakeApiKeyStore.h"
#include "fakes/FakeTextRecognizer.h"
#include "fakes/FakeWindowDesktops.h"
#include "fakes/FakeWindowList.h"
#include "fakes/FakeWorkspace.h"
#include "support/HeadlessWebEngine.h"
#include "support/MockAIServer.h"
#include "support/TestSettings.h"
#include "windows/FloatWindow.h"
#include "windows/ResultView.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace orvantix;
using namespace orvantix::test;

namespace {

constexpr int timerIntervalMs = 5;
// More answers than 20 s take (about 100, each cut at 4 MB).
constexpr int maximumAnswers = 400;

// 64 KB of the Markdown a model answers with.
QString markdownPiece()
{
    QString text;
    for (int paragraph = 1; text.size() < 64 * 1024; ++paragraph) {
        text += QStringLiteral("Paragraph %1 explains *why* the `parser` keeps each **token**'s position, "
                               "so that an error points at the right place in the input.\n\n")
                    .arg(paragraph);
    }
    return text.left(64 * 1024);
}

// An ordinary answer: a sentence at a time, as a model writes.
MockResponse ordinaryAnswer(const QString& gate)
{
    MockResponse response(200);
    response.header(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream")).gate(gate);
    for (int piece = 0; piece < 300; ++piece) {
        response.data(wire::sse(wire::chatChunk(
                          QStringLiteral("Sentence %1 of an ordinary answer, with *some* `code`. ").arg(piece))))
            .delay(std::chrono::milliseconds(10));
    }
    response.data(wire::sse("[DONE]"));
    return response;
}

MockResponse endlessAnswer(const QByteArray& event, const QString& gate = QString())
{
    MockResponse response(200);
    response.header(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream"));
    if (!gate.isEmpty())
        response.gate(gate);
    response.repeatForever(event);
    return response;
}

qint64 residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields[1].toLongLong() * ::getpagesize() / (1024 * 1024);
}

// The processor time the calling thread has used.
double threadCpuMilliseconds()
{
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(std::ceil(fraction * values.size())) - 1);
    return values[index];
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void EndlessFastStream(benchmark::State& state)
{
    const qint64 seconds = state.range(0);
    const qint64 rssLimit = qEnvironmentVariableIsSet("ORVANTIX_BENCH_RSS_LIMIT_MB")
        ? qEnvironmentVariableIntValue("ORVANTIX_BENCH_RSS_LIMIT_MB")
        : 6144;

    TestSettings settings;
    FakeWindowDesktops::Guard desktops = FakeWindowDesktops::install();
    FakeWindowList::Guard windowList = FakeWindowList::install();
    FakeWorkspace::Guard workspace = FakeWorkspace::install();
    auto recognizer = std::make_shared<FakeTextRecognizer::State>();
    recognizer->answer = std::optional(FakeTextRecognizer::lines({QStringLiteral("An endless answer")}));
    platform::TextRecognizer::setInstance(std::make_unique<FakeTextRecognizer>(recognizer));
    FakeApiKeyStore::Installed keys;
    keys->keys = {{KeySetting::openAI, QStringLiteral("openai-secret")}};

    MockAIServer mock;
    // Another answer size limit (bytes) than the default, to see what memory
    // follows it.
    if (qEnvironmentVariableIsSet("ORVANTIX_BENCH_ANSWER_MAX"))
        sharedDefaults().setValue(QStringLiteral("answer.maxSize"), qgetenv("ORVANTIX_BENCH_ANSWER_MAX"));
    sharedDefaults().setValue(EndpointSetting::gatewayHost, mock.hostSetting());
    sharedDefaults().setValue(EndpointSetting::gatewayAccountId, QStringLiteral("0123456789abcdef0123456789abcdef"));
    const QByteArray event = wire::sse(wire::chatChunk(markdownPiece()));

    QTemporaryDir files;
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = files.filePath(QStringLiteral("capture.png"));
    image.save(path, "PNG");

    for (auto _ : state) {
        AIService service;
        ViewController controller;
        controller.setAIService(&service);
        controller.viewDidLoad();
        int answers = 0;
        int ended = 0;
        QObject::connect(&controller, &ViewController::captureTaskEnded, &controller, [&] { ++ended; });

        // The window and its page come up first: the web engine's start is
        // no part of the answer. The first answer, the reference, waits for
        // them.
        QCursor::setPos(400, 300);
        mock.script(ordinaryAnswer(QStringLiteral("go")));
        // Answers for every regeneration to come, scripted now: talking to
        // the mock while it streams would hold up the main thread.
        mock.script(QList<MockResponse>(maximumAnswers, endlessAnswer(event)));
        controller.handleCaptureResult(QUrl::fromLocalFile(path), QRectF(100, 50, 300, 200),
                                       ViewCEvent::captureSummary);
        ++answers;
        if (controller.windowControllers().empty()) {
            state.SkipWithError("no result window");
            break;
        }
        FloatWindow* window = controller.windowControllers().back();
        const QByteArray png = pngOf(image);
        while (!window->resultView()->isPageLoaded() || mock.requests().isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);

        std::vector<double> gaps;
        std::vector<double> referenceGaps;
        qint64 referenceRss = 0;
        double busiest = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        double lastCpu = threadCpuMilliseconds();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(timerIntervalMs);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = threadCpuMilliseconds();
            gaps.push_back((now - last) / 1e6);
            busiest = std::max(busiest, cpu - lastCpu);
            if (qEnvironmentVariableIsSet("ORVANTIX_BENCH_TRACE") && cpu - lastCpu > 40) {
                timespec mono{};
                ::clock_gettime(CLOCK_MONOTONIC, &mono);
                std::fprintf(stderr, "busy %.1f ms ending at %ld.%09ld\n", cpu - lastCpu, mono.tv_sec, mono.tv_nsec);
            }
            last = now;
            lastCpu = cpu;
        });
        ticker.start();
        mock.release(QStringLiteral("go"));

        // The reference answer, whole.
        while (ended < answers)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        referenceGaps = std::exchange(gaps, {});
        referenceRss = residentMegabytes();
        busiest = 0;
        clock.restart();
        last = clock.nsecsElapsed();

        qint64 peakSeen = 0;
        bool stoppedForMemory = false;
        const qint64 deadline = seconds * 1000;
        while (clock.elapsed() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            peakSeen = std::max(peakSeen, residentMegabytes());
            if (peakSeen > rssLimit) {
                stoppedForMemory = true;
                break;
            }
            if (ended == answers && clock.elapsed() < deadline) {
                // The answer ended: ask again, as the window's Regenerate does.
                NotificationCenter::defaultCenter().post(
                    rawValue(ViewCEvent::reCaptureSummary),
                    makeRegenerationUserInfo(QStringLiteral("An endless answer"), QStringLiteral("gpt-4o"),
                                             PromptContext{}, png, ApplicationInfo{}, QString(), window));
                ++answers;
            }
        }
        const double streamed = clock.elapsed() / 1000.0;
        ticker.stop();

        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        state.SetIterationTime(streamed);
        state.counters["stall_max_ms"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        state.counters["stall_p99_ms"] = percentile(gaps, 0.99);
        state.counters["busy_max_ms"] = busiest;
        state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["answers"] = answers - 1;
        state.counters["ref_stall_max_ms"] =
            referenceGaps.empty() ? 0 : *std::max_element(referenceGaps.begin(), referenceGaps.end());
        state.counters["ref_stall_p99_ms"] = percentile(referenceGaps, 0.99);
        state.counters["ref_rss_mb"] = static_cast<double>(referenceRss);
        const auto ratio = [](double value, double reference) { return reference > 0 ? value / reference : 0.0; };
        state.counters["stall_max_x"] =
            ratio(state.counters["stall_max_ms"], state.counters["ref_stall_max_ms"]);
        state.counters["stall_p99_x"] =
            ratio(state.counters["stall_p99_ms"], state.counters["ref_stall_p99_ms"]);
        state.counters["rss_x"] = ratio(state.counters["peak_rss_mb"], state.counters["ref_rss_mb"]);
        state.counters["seconds"] = streamed;
        if (stoppedForMemory)
            state.SetLabel("stopped at the memory safety limit");
        // The windows go with the controller; an answer still streaming is
        // left to the end of the process.
    }
    platform::TextRecognizer::setInstance(nullptr);
}
BENCHMARK(EndlessFastStream)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Private XDG folders: nothing of the user's is read or written.
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = home.path() + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
    test::prepareHeadlessWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvantix"));
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // An answer still streaming (before the size limit) would keep the
    // process busy; nothing is left to save.
    std::fflush(nullptr);
    std::_Exit(0);
}
