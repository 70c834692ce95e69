// What an idle Orvantix costs next to a bare tray program that only links
// QtWebEngine (bare_webengine_tray, built with the benchmarks), in one
// interleaved run, and how fast a capture is that starts from idle.
//
// Each round starts the bare tray and then Orvantix, each with nothing else
// of the program running, and measures both 15 s after their start: the
// anonymous memory of the program and of every process it started (the web
// engine's among them), the processor time they used, their threads and
// processes. Orvantix then takes captures at a human pace (the region tool
// shown, a second before the press, a drag of half a second), each result
// window closed a second after its request left; its memory is measured again
// once the last window has been closed for the idle release delay (set short
// through the setting capture.idleReleaseDelay) and a few seconds more. A last
// capture, started from that idle state, gives the latency from idle: mouse
// released -> result window on screen, and -> request at the local mock server.
//
// Run it inside the test session, after a build:
//
//     scripts/test-session.sh build/bin/idle_footprint_bench [--rounds 3] [--captures 10] [--idle-delay 20]
#include "DesktopDriver.h"
#include "support/MockAIServer.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <cstdio>

using namespace orvantix;
using namespace orvantix::bench;

namespace {

const QString bareTray = QStringLiteral(ORVANTIX_BINARY_DIR "/bin/bare_webengine_tray");
constexpr std::chrono::seconds measuredAfter(15);
// After the idle release delay, the program is given this much longer.
constexpr std::chrono::seconds releaseMargin(5);

struct Options {
    int rounds = 3;
    int captures = 10;
    int idleDelaySeconds = 20;
};

struct Round {
    ProcessTreeUse bare;
    ProcessTreeUse atStart;
    ProcessTreeUse afterCaptures;
    ProcessTreeUse afterIdle;
    // Processor time used while idle after the captures.
    double idleCpuSeconds = 0;
    std::vector<double> windowTimes;
    std::vector<double> requestTimes;
    double idleWindowTime = 0;
    double idleRequestTime = 0;
};

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// Waits until `time` has passed since `started`.
void waitUntil(Clock::time_point started, std::chrono::seconds time)
{
    const auto left = started + time - Clock::now();
    if (left > Clock::duration::zero())
        pause(std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

ProcessTreeUse measureBareTray()
{
    QProcess tray;
    tray.setProcessChannelMode(QProcess::ForwardedChannels);
    const Clock::time_point started = Clock::now();
    tray.start(bareTray);
    if (!tray.waitForStarted(30000))
        fail(QStringLiteral("the bare tray did not start"));
    waitUntil(started, measuredAfter);
    const ProcessTreeUse use = processTreeUse(tray.processId());
    stop(tray);
    return use;
}

// One human-paced capture of the known text; returns the times from the
// mouse release to the window on screen and to the request's arrival.
std::pair<double, double> capture(MapWatcher& watcher, test::MockAIServer& mock, QPoint from, QPoint to)
{
    const qsizetype requestsBefore = mock.requests().size();
    openRegionTool(watcher);
    pause(std::chrono::seconds(1));

    const Clock::time_point released = dragRegion(watcher, from, to, std::chrono::milliseconds(500), 10);
    const std::optional<Clock::time_point> shown = watcher.waitForMap(resultWindowTitle, std::chrono::seconds(60));
    if (!shown)
        fail(QStringLiteral("no result window"));
    if (!waitFor([&] { return mock.requests().size() > requestsBefore; }, std::chrono::seconds(120)))
        fail(QStringLiteral("no request reached the model service"));
    const test::RecordedRequest request = mock.requests().at(requestsBefore);
    if (!request.body.contains("Invoice 2024"))
        fail(QStringLiteral("the request does not carry the captured text: ") + QString::fromUtf8(request.body.left(400)));
    return {std::chrono::duration<double>(*shown - released).count(), request.arrival - secondsOf(released)};
}

Round measureOrvantix(const Options& options, MapWatcher& watcher, QWidget& text)
{
    Round round;
    test::MockAIServer mock;
    QList<test::MockResponse> answers;
    for (int i = 0; i <= options.captures; ++i) {
        answers.append(test::MockResponse::eventStream(
            {test::wire::sse(test::wire::chatChunk(QStringLiteral("A short summary."))), test::wire::sse("[DONE]")}));
    }
    mock.script(answers);
    const ProgramAccount account(mock.hostSetting(),
                                 {{QStringLiteral("capture.idleReleaseDelay"), options.idleDelaySeconds}});

    QProcess orvantix;
    orvantix.setProcessEnvironment(account.environment());
    orvantix.setProcessChannelMode(QProcess::ForwardedChannels);
    const Clock::time_point started = Clock::now();
    orvantix.start(programPath());
    if (!orvantix.waitForStarted(30000))
        fail(QStringLiteral("the program did not start"));
    if (!waitFor([&] { return QFile::exists(account.instanceSocket()); }, std::chrono::seconds(60)))
        fail(QStringLiteral("the program did not finish launching"));
    waitUntil(started, measuredAfter);
    round.atStart = processTreeUse(orvantix.processId());

    const QPoint from = text.mapToGlobal(QPoint(8, 8));
    const QPoint to = from + QPoint(480, 90);
    for (int i = 0; i < options.captures; ++i) {
        const auto [window, request] = capture(watcher, mock, from, to);
        round.windowTimes.push_back(window);
        round.requestTimes.push_back(request);
        pause(std::chrono::seconds(1));
        closeResultWindows();
    }
    round.afterCaptures = processTreeUse(orvantix.processId());
    const double cpuBeforeIdle = round.afterCaptures.cpuSeconds;
    pause(std::chrono::seconds(options.idleDelaySeconds) + releaseMargin);
    round.afterIdle = processTreeUse(orvantix.processId());
    round.idleCpuSeconds = round.afterIdle.cpuSeconds - cpuBeforeIdle;

    std::tie(round.idleWindowTime, round.idleRequestTime) = capture(watcher, mock, from, to);
    closeResultWindows();
    stop(orvantix);
    return round;
}

Options parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds"))
            options.rounds = std::max(1, arguments[i + 1].toInt());
        if (arguments[i] == QLatin1String("--captures"))
            options.captures = std::max(2, arguments[i + 1].toInt());
        if (arguments[i] == QLatin1String("--idle-delay"))
            options.idleDelaySeconds = std::max(1, arguments[i + 1].toInt());
    }
    return options;
}

template<typename Field>
double medianOf(const std::vector<Round>& rounds, Field field)
{
    std::vector<double> values;
    for (const Round& round : rounds)
        values.push_back(field(round));
    return median(values);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    for (const QString& path : {programPath(), bareTray}) {
        if (!QFile::exists(path))
            fail(path + QStringLiteral(" is not built"));
    }

    MapWatcher watcher;
    const std::unique_ptr<QWidget> text = showKnownText(watcher, QRect(200, 150, 520, 220));
    const QString loadBefore = loadAverage();
    std::vector<Round> rounds;
    for (int r = 0; r < options.rounds; ++r) {
        const ProcessTreeUse bare = measureBareTray();
        Round round = measureOrvantix(options, watcher, *text);
        round.bare = bare;
        std::fprintf(stderr,
                     "round %d: bare %.1f MiB (PSS %.1f), %.2f s CPU, %d threads / %d processes; Orvantix %.1f MiB "
                     "(PSS %.1f), %.2f s CPU, %d / %d; after captures and idle %.1f MiB (PSS %.1f), %d / %d; "
                     "first capture %.0f / %.0f ms, from idle %.0f / %.0f ms\n",
                     r + 1, bare.anonMiB, bare.anonPssMiB, bare.cpuSeconds, bare.threads, bare.processes,
                     round.atStart.anonMiB, round.atStart.anonPssMiB, round.atStart.cpuSeconds, round.atStart.threads,
                     round.atStart.processes, round.afterIdle.anonMiB, round.afterIdle.anonPssMiB,
                     round.afterIdle.threads, round.afterIdle.processes, round.windowTimes.front() * 1000,
                     round.requestTimes.front() * 1000, round.idleWindowTime * 1000, round.idleRequestTime * 1000);
        std::fprintf(stderr, "  after captures: %s\n  after idle: %s\n", qPrintable(round.afterCaptures.detail),
                     qPrintable(round.afterIdle.detail));
        rounds.push_back(std::move(round));
    }
    const QString loadAfter = loadAverage();

    const auto med = [&](auto field) { return medianOf(rounds, field); };
    const double bareAnon = med([](const Round& r) { return r.bare.anonMiB; });
    const double barePss = med([](const Round& r) { return r.bare.anonPssMiB; });
    const double bareCpu = med([](const Round& r) { return r.bare.cpuSeconds; });
    const double startAnon = med([](const Round& r) { return r.atStart.anonMiB; });
    const double startPss = med([](const Round& r) { return r.atStart.anonPssMiB; });
    const double startCpu = med([](const Round& r) { return r.atStart.cpuSeconds; });
    const double capturesAnon = med([](const Round& r) { return r.afterCaptures.anonMiB; });
    const double capturesPss = med([](const Round& r) { return r.afterCaptures.anonPssMiB; });
    const double idleAnon = med([](const Round& r) { return r.afterIdle.anonMiB; });
    const double idlePss = med([](const Round& r) { return r.afterIdle.anonPssMiB; });
    const double idleCpu = med([](const Round& r) { return r.idleCpuSeconds; });

    std::printf("Idle footprint against a bare QtWebEngine-linked tray: %d interleaved rounds (medians), %d captures, "
                "idle release delay %d s; load average %s before, %s after.\n\n",
                options.rounds, options.captures, options.idleDelaySeconds, qPrintable(loadBefore),
                qPrintable(loadAfter));
    std::printf("| | anonymous memory, all processes | the same, shared pages split (PSS) | CPU used | threads / "
                "processes |\n|---|---|---|---|---|\n");
    std::printf("| bare tray, 15 s after start | %.1f MiB | %.1f MiB | %.2f s | %d / %d |\n", bareAnon, barePss,
                bareCpu, rounds.front().bare.threads, rounds.front().bare.processes);
    std::printf("| Orvantix, 15 s after start | %.1f MiB (%.2fx) | %.1f MiB (%.2fx) | %.2f s (%.2fx) | %d / %d |\n",
                startAnon, startAnon / bareAnon, startPss, startPss / barePss, startCpu, startCpu / bareCpu,
                rounds.front().atStart.threads, rounds.front().atStart.processes);
    std::printf("| Orvantix, after %d captures, the last window just closed | %.1f MiB (%.2fx) | %.1f MiB (%.2fx) | "
                "| %d / %d |\n",
                options.captures, capturesAnon, capturesAnon / bareAnon, capturesPss, capturesPss / barePss,
                rounds.front().afterCaptures.threads, rounds.front().afterCaptures.processes);
    std::printf("| Orvantix, after %d captures and %d s idle | %.1f MiB (%.2fx) | %.1f MiB (%.2fx) | %.2f s while "
                "idle | %d / %d |\n\n",
                options.captures, options.idleDelaySeconds + int(releaseMargin.count()), idleAnon, idleAnon / bareAnon,
                idlePss, idlePss / barePss, idleCpu, rounds.front().afterIdle.threads,
                rounds.front().afterIdle.processes);

    std::vector<double> firstWindows, firstRequests, laterWindows, laterRequests, idleWindows, idleRequests;
    for (const Round& round : rounds) {
        firstWindows.push_back(round.windowTimes.front());
        firstRequests.push_back(round.requestTimes.front());
        laterWindows.insert(laterWindows.end(), round.windowTimes.begin() + 1, round.windowTimes.end());
        laterRequests.insert(laterRequests.end(), round.requestTimes.begin() + 1, round.requestTimes.end());
        idleWindows.push_back(round.idleWindowTime);
        idleRequests.push_back(round.idleRequestTime);
    }
    std::printf("| capture (human pace), mouse released to | result window on screen | request sent |\n|---|---|---|\n");
    std::printf("| the first after start (median of %d) | %.0f ms | %.0f ms |\n", options.rounds,
                median(firstWindows) * 1000, median(firstRequests) * 1000);
    std::printf("| the next %d (median of %zu) | %.0f ms | %.0f ms |\n", options.captures - 1, laterWindows.size(),
                median(laterWindows) * 1000, median(laterRequests) * 1000);
    std::printf("| the first after the idle release (median of %d) | %.0f ms | %.0f ms |\n", options.rounds,
                median(idleWindows) * 1000, median(idleRequests) * 1000);
    return 0;
}
