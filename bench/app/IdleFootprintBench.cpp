// What an idle Orvantix costs next to a bare tray program that only links
// QtWebEngine (bare_webengine_tray, built with the benchmarks), in one
// interleaved run, and how fast a capture is that starts from idle.
//
// Each round starts the bare tray and then Orvantix (and, with --before, an
// earlier build of it named by its path, in the same way), each with nothing
// else of the program running, and measures both 15 s after their start: the
// anonymous memory of the program and of every process it started (the
// result process and the web engine's among them), the processor time they
// used (ended processes included), their threads and processes. Orvantix then
// takes captures at a human pace (the region tool shown, a second before the
// press, a drag of half a second), each result window closed a second after
// its request left; its memory is measured again once the last window has
// been closed for the idle release delay (set short through the setting
// capture.idleReleaseDelay) and a few seconds more. A last capture, started
// from that idle state, gives the latency from idle: mouse released -> result
// window on screen, and -> request at the local mock server. Every capture
// also times the shortcut -> region tool on screen.
//
// Run it inside the test session, after a build:
//
//     scripts/test-session.sh build/bin/idle_footprint_bench [--rounds 3] [--captures 10] [--idle-delay 20]
//         [--before /path/to/an/earlier/build/bin/orvantix]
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

// Measures, over several rounds, what the program costs while idle next to a bare tray program,
// and how long captures take. main parses the options and shows the known-text window once. Each
// round then runs measureBareTray, then measureProgram for the earlier build if one was given,
// then measureProgram for the current build. Each measureProgram call starts its own mock server
// and account, so only the MapWatcher and the text window are shared between programs. summarise
// reduces the Runs to medians, and main prints them as a Markdown table with one column per
// program, with memory also shown as a multiple of the bare tray's medians.
const QString bareTray = QStringLiteral(ORVANTIX_BINARY_DIR "/bin/bare_webengine_tray");
// Both programs are measured this long after their start, timed from just before QProcess::start
// rather than from when launching finishes, so start-up work counts the same for each.
constexpr std::chrono::seconds measuredAfter(15);
// After the idle release delay, the program is given this much longer.
constexpr std::chrono::seconds releaseMargin(5);

// Defaults for when a flag is absent; parse also raises any value given below each field's
// minimum.
struct Options {
    int rounds = 3;
    int captures = 10;
    int idleDelaySeconds = 20;
    QString before;
};

// One program's part of a round.
struct Run {
    // The tree's use measured 15 s after start; startCpu is the TreeCpu total at that same moment.
    ProcessTreeUse atStart;
    double startCpu = 0;
    // Measured right after the last window of the captures was closed, and again after the idle
    // delay and margin.
    ProcessTreeUse afterCaptures;
    ProcessTreeUse afterIdle;
    // Processor time used while idle after the captures.
    double idleCpu = 0;
    // Seconds, one entry per capture in order. summarise treats the first entry as the first
    // capture after start and the others as the next ones, so each vector needs at least one
    // entry.
    std::vector<double> windowTimes;
    std::vector<double> requestTimes;
    std::vector<double> toolTimes;
    // From the single capture taken after the idle delay, in seconds.
    double idleWindowTime = 0;
    double idleRequestTime = 0;
    double idleToolTime = 0;
};

// before holds a value only when --before names an earlier build.
struct Round {
    ProcessTreeUse bare;
    double bareCpu = 0;
    Run after;
    std::optional<Run> before;
};

// Seconds: shortcut to region tool, release to result window, release to request arrival.
struct CaptureTimes {
    double tool = 0;
    double window = 0;
    double request = 0;
};

// terminate sends SIGTERM; if the process has not ended within 10 s, kill sends SIGKILL and waits
// up to another 10 s.
void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Waits until `time` has passed since `started`.
void waitUntil(Clock::time_point started, std::chrono::seconds time)
{
    // left is negative when the moment has already passed, for example when launching took longer
    // than 15 s; then no pause happens.
    const auto left = started + time - Clock::now();
    if (left > Clock::duration::zero())
        pause(std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

// The TreeCpu is created right after the start, so children that end before the measurement still
// count with their last sample. The tray is stopped before returning, so it never runs together
// with the program being measured.
std::pair<ProcessTreeUse, double> measureBareTray()
{
    QProcess tray;
    tray.setProcessChannelMode(QProcess::ForwardedChannels);
    const Clock::time_point started = Clock::now();
    tray.start(bareTray);
    if (!tray.waitForStarted(30000))
        fail(QStringLiteral("the bare tray did not start"));
    TreeCpu cpu(tray.processId());
    waitUntil(started, measuredAfter);
    const std::pair<ProcessTreeUse, double> use{processTreeUse(tray.processId()), cpu.seconds()};
    stop(tray);
    return use;
}

// One human-paced capture of the known text: the times from the shortcut to
// the region tool on screen, and from the mouse release to the window on
// screen and to the request's arrival.
CaptureTimes capture(MapWatcher& watcher, test::MockAIServer& mock, QPoint from, QPoint to)
{
    // The mock stays up across all of a run's captures, so this capture's request is found by
    // index: it is the first one after those already counted.
    const qsizetype requestsBefore = mock.requests().size();
    const auto [pressed, toolShown] = openRegionTool(watcher);
    // A human pause between seeing the tool and pressing the button.
    pause(std::chrono::seconds(1));

    // A half-second drag in 10 steps; released is the moment the button-up request went to the X
    // server.
    const Clock::time_point released = dragRegion(watcher, from, to, std::chrono::milliseconds(500), 10);
    const std::optional<Clock::time_point> shown = watcher.waitForMap(resultWindowTitle, std::chrono::seconds(60));
    if (!shown)
        fail(QStringLiteral("no result window"));
    // Fails unless a new request arrives within 120 s.
    if (!waitFor([&] { return mock.requests().size() > requestsBefore; }, std::chrono::seconds(120)))
        fail(QStringLiteral("no request reached the model service"));
    const test::RecordedRequest request = mock.requests().at(requestsBefore);
    // The request must carry the text shown by showKnownText, which proves the capture really read
    // the window.
    if (!request.body.contains("Invoice 2024"))
        fail(QStringLiteral("the request does not carry the captured text: ") + QString::fromUtf8(request.body.left(400)));
    // The request time subtracts secondsOf(released) from request.arrival, so the two must share a
    // time base. For example, an arrival at 12.350 with a release at 12.100 gives 0.250 s.
    return {seconds(toolShown - pressed), seconds(*shown - released), request.arrival - secondsOf(released)};
}

Run measureProgram(const QString& program, const Options& options, MapWatcher& watcher, QWidget& text)
{
    Run run;
    test::MockAIServer mock;
    QList<test::MockResponse> answers;
    // captures + 1 answers are scripted: one for each paced capture and one for the capture from
    // idle.
    for (int i = 0; i <= options.captures; ++i) {
        answers.append(test::MockResponse::eventStream(
            {test::wire::sse(test::wire::chatChunk(QStringLiteral("A short summary."))), test::wire::sse("[DONE]")}));
    }
    mock.script(answers);
    // The short idle release delay is written into the account's settings, so the program releases
    // its resources within the benchmark's wait.
    const ProgramAccount account(mock.hostSetting(),
                                 {{QStringLiteral("capture.idleReleaseDelay"), options.idleDelaySeconds}});

    QProcess orvantix;
    orvantix.setProcessEnvironment(account.environment());
    orvantix.setProcessChannelMode(QProcess::ForwardedChannels);
    const Clock::time_point started = Clock::now();
    orvantix.start(program);
    if (!orvantix.waitForStarted(30000))
        fail(QStringLiteral("the program did not start"));
    TreeCpu cpu(orvantix.processId());
    // The instance socket appears only once launching has finished; waitUntil then holds the
    // measurement to the full 15 s.
    if (!waitFor([&] { return QFile::exists(account.instanceSocket()); }, std::chrono::seconds(60)))
        fail(QStringLiteral("the program did not finish launching"));
    waitUntil(started, measuredAfter);
    run.atStart = processTreeUse(orvantix.processId());
    run.startCpu = cpu.seconds();

    // The drag starts 8 px inside the text window and spans 480 × 90 px. The window is 520 × 220,
    // so the region stays within the known text.
    const QPoint from = text.mapToGlobal(QPoint(8, 8));
    const QPoint to = from + QPoint(480, 90);
    for (int i = 0; i < options.captures; ++i) {
        const CaptureTimes times = capture(watcher, mock, from, to);
        run.toolTimes.push_back(times.tool);
        run.windowTimes.push_back(times.window);
        run.requestTimes.push_back(times.request);
        // The window is closed a second after the request arrived, at a human pace.
        pause(std::chrono::seconds(1));
        closeResultWindows();
    }
    run.afterCaptures = processTreeUse(orvantix.processId());
    // TreeCpu keeps accumulating. The idle CPU is the difference between two readings taken around
    // the wait.
    const double cpuBeforeIdle = cpu.seconds();
    // The idle release delay plus a 5 s margin. With the default 20 s, this is 25 s.
    pause(std::chrono::seconds(options.idleDelaySeconds) + releaseMargin);
    run.afterIdle = processTreeUse(orvantix.processId());
    run.idleCpu = cpu.seconds() - cpuBeforeIdle;

    // This capture starts from the released state, which gives the latency from idle.
    const CaptureTimes fromIdle = capture(watcher, mock, from, to);
    run.idleToolTime = fromIdle.tool;
    run.idleWindowTime = fromIdle.window;
    run.idleRequestTime = fromIdle.request;
    closeResultWindows();
    stop(orvantix);
    return run;
}

// Scanning starts at index 1 to skip the program name and stops one short of the end, so a flag
// counts only when a value follows it. Unknown arguments are ignored. A non-numeric value reads as
// 0 and is raised to the minimum.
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
        if (arguments[i] == QLatin1String("--before"))
            options.before = arguments[i + 1];
    }
    return options;
}

void printRound(const char* name, const Run& run)
{
    // Per-round detail on stderr; the Markdown table goes to stdout.
    std::fprintf(stderr,
                 "  %s: %.1f MiB (PSS %.1f), %.2f s CPU, %d / %d; after captures %.1f MiB, %d / %d; after idle %.1f "
                 "MiB (PSS %.1f), %d / %d, %.2f s CPU while idle; first capture %.0f / %.0f ms, from idle %.0f / %.0f "
                 "ms\n    after captures: %s\n    after idle: %s\n",
                 name, run.atStart.anonMiB, run.atStart.anonPssMiB, run.startCpu, run.atStart.threads,
                 run.atStart.processes, run.afterCaptures.anonMiB, run.afterCaptures.threads,
                 run.afterCaptures.processes, run.afterIdle.anonMiB, run.afterIdle.anonPssMiB, run.afterIdle.threads,
                 run.afterIdle.processes, run.idleCpu, run.windowTimes.front() * 1000, run.requestTimes.front() * 1000,
                 run.idleWindowTime * 1000, run.idleRequestTime * 1000, qPrintable(run.afterCaptures.detail),
                 qPrintable(run.afterIdle.detail));
}

// Collects one value per run through field and returns their median.
template<typename Field>
double medianOf(const std::vector<Run>& runs, Field field)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(field(run));
    return median(values);
}

// The medians of one program's runs, as the table shows them.
struct Summary {
    // Times are in milliseconds; memory is in MiB.
    double startAnon, startPss, startCpu, capturesAnon, capturesPss, idleAnon, idlePss, idleCpu;
    int startThreads, startProcesses, capturesThreads, capturesProcesses, idleThreads, idleProcesses;
    double firstWindow, firstRequest, nextWindow, nextRequest, idleWindow, idleRequest;
    double firstTool, nextTool, idleTool;
    size_t nextCount;
};

Summary summarise(const std::vector<Run>& runs)
{
    const auto med = [&](auto field) { return medianOf(runs, field); };
    Summary s{};
    s.startAnon = med([](const Run& r) { return r.atStart.anonMiB; });
    s.startPss = med([](const Run& r) { return r.atStart.anonPssMiB; });
    s.startCpu = med([](const Run& r) { return r.startCpu; });
    s.capturesAnon = med([](const Run& r) { return r.afterCaptures.anonMiB; });
    s.capturesPss = med([](const Run& r) { return r.afterCaptures.anonPssMiB; });
    s.idleAnon = med([](const Run& r) { return r.afterIdle.anonMiB; });
    s.idlePss = med([](const Run& r) { return r.afterIdle.anonPssMiB; });
    s.idleCpu = med([](const Run& r) { return r.idleCpu; });
    // Thread and process counts come from the first run, not from a median.
    s.startThreads = runs.front().atStart.threads;
    s.startProcesses = runs.front().atStart.processes;
    s.capturesThreads = runs.front().afterCaptures.threads;
    s.capturesProcesses = runs.front().afterCaptures.processes;
    s.idleThreads = runs.front().afterIdle.threads;
    s.idleProcesses = runs.front().afterIdle.processes;
    std::vector<double> firstWindows, firstRequests, firstTools, nextWindows, nextRequests, nextTools, idleWindows,
        idleRequests, idleTools;
    for (const Run& run : runs) {
        firstWindows.push_back(run.windowTimes.front());
        firstRequests.push_back(run.requestTimes.front());
        firstTools.push_back(run.toolTimes.front());
        // Skipping the front element requires at least one capture per run, which parse
        // guarantees.
        nextWindows.insert(nextWindows.end(), run.windowTimes.begin() + 1, run.windowTimes.end());
        nextRequests.insert(nextRequests.end(), run.requestTimes.begin() + 1, run.requestTimes.end());
        nextTools.insert(nextTools.end(), run.toolTimes.begin() + 1, run.toolTimes.end());
        idleWindows.push_back(run.idleWindowTime);
        idleRequests.push_back(run.idleRequestTime);
        idleTools.push_back(run.idleToolTime);
    }
    s.firstWindow = median(firstWindows) * 1000;
    s.firstRequest = median(firstRequests) * 1000;
    s.firstTool = median(firstTools) * 1000;
    s.nextWindow = median(nextWindows) * 1000;
    s.nextRequest = median(nextRequests) * 1000;
    s.nextTool = median(nextTools) * 1000;
    s.idleWindow = median(idleWindows) * 1000;
    s.idleRequest = median(idleRequests) * 1000;
    s.idleTool = median(idleTools) * 1000;
    // The number of next captures pooled for the median: rounds × (captures − 1), for example 3 ×
    // 9 = 27.
    s.nextCount = nextWindows.size();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is created, so Qt uses the X11 platform that MapWatcher, XTEST and
    // xdotool talk to.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    QStringList programs{programPath(), bareTray};
    if (!options.before.isEmpty())
        programs << options.before;
    // Checks every program up front, so a missing build fails before any round runs.
    for (const QString& path : programs) {
        if (!QFile::exists(path))
            fail(path + QStringLiteral(" is not built"));
    }

    MapWatcher watcher;
    // The known text stays on screen for every round and program; the drag coordinates are taken
    // from it.
    const std::unique_ptr<QWidget> text = showKnownText(watcher, QRect(200, 150, 520, 220));
    const QString loadBefore = loadAverage();
    std::vector<Round> rounds;
    for (int r = 0; r < options.rounds; ++r) {
        Round round;
        // Each round runs the bare tray, then the earlier build, then the current one, so a drift
        // in machine load affects all of them alike.
        std::tie(round.bare, round.bareCpu) = measureBareTray();
        if (!options.before.isEmpty())
            round.before = measureProgram(options.before, options, watcher, *text);
        round.after = measureProgram(programPath(), options, watcher, *text);
        std::fprintf(stderr, "round %d (load %s): bare %.1f MiB (PSS %.1f), %.2f s CPU, %d threads / %d processes\n",
                     r + 1, qPrintable(loadAverage()), round.bare.anonMiB, round.bare.anonPssMiB, round.bareCpu,
                     round.bare.threads, round.bare.processes);
        if (round.before)
            printRound("before", *round.before);
        printRound("after", round.after);
        rounds.push_back(std::move(round));
    }
    const QString loadAfter = loadAverage();

    std::vector<double> bareAnons, barePsses, bareCpus;
    std::vector<Run> afterRuns, beforeRuns;
    for (const Round& round : rounds) {
        bareAnons.push_back(round.bare.anonMiB);
        barePsses.push_back(round.bare.anonPssMiB);
        bareCpus.push_back(round.bareCpu);
        afterRuns.push_back(round.after);
        if (round.before)
            beforeRuns.push_back(*round.before);
    }
    // The bare tray's medians; the memory and CPU ratios below divide by these.
    const double bareAnon = median(bareAnons), barePss = median(barePsses), bareCpu = median(bareCpus);
    std::vector<std::pair<const char*, Summary>> columns;
    if (!beforeRuns.empty())
        columns.emplace_back("before", summarise(beforeRuns));
    // The earlier build's column, when present, is added first, so it comes before the current
    // one.
    columns.emplace_back("after", summarise(afterRuns));

    std::printf("Idle footprint against a bare QtWebEngine-linked tray: %d interleaved rounds (medians), %d captures, "
                "idle release delay %d s; load average %s before, %s after.\n\n",
                options.rounds, options.captures, options.idleDelaySeconds, qPrintable(loadBefore),
                qPrintable(loadAfter));
    std::printf("Bare tray, 15 s after start: %.1f MiB anonymous memory (PSS %.1f MiB), %.2f s CPU, %d threads / %d "
                "processes.\n\n",
                bareAnon, barePss, bareCpu, rounds.front().bare.threads, rounds.front().bare.processes);
    // Prints one table row: the label, then one cell per column, each produced by cell from that
    // column's Summary.
    const auto row = [&](const char* name, auto cell) {
        std::printf("| %s |", name);
        for (const auto& [column, summary] : columns)
            std::printf(" %s |", qPrintable(cell(summary)));
        std::printf("\n");
    };
    // For example, 300 MiB against a bare median of 150 MiB prints as 300.0 MiB (2.00x).
    const auto memory = [&](double anon, double pss) {
        return QString::asprintf("%.1f MiB (%.2fx), PSS %.1f MiB (%.2fx)", anon, anon / bareAnon, pss, pss / barePss);
    };
    const auto times = [](double window, double request) { return QString::asprintf("%.0f / %.0f ms", window, request); };
    std::printf("| |");
    for (const auto& column : columns)
        std::printf(" %s |", column.first);
    // The Markdown separator row: one cell for the label column, then one per program.
    std::printf("\n|---|");
    for (size_t i = 0; i < columns.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    row("15 s after start: memory", [&](const Summary& s) { return memory(s.startAnon, s.startPss); });
    row("the same: CPU used", [&](const Summary& s) { return QString::asprintf("%.2f s (%.2fx)", s.startCpu, s.startCpu / bareCpu); });
    row("the same: threads / processes",
        [](const Summary& s) { return QString::asprintf("%d / %d", s.startThreads, s.startProcesses); });
    row("after the captures, the last window just closed", [&](const Summary& s) {
        return memory(s.capturesAnon, s.capturesPss)
            + QString::asprintf(", %d / %d", s.capturesThreads, s.capturesProcesses);
    });
    row("after the captures and the idle delay", [&](const Summary& s) {
        return memory(s.idleAnon, s.idlePss) + QString::asprintf(", %d / %d", s.idleThreads, s.idleProcesses);
    });
    row("CPU used while idle", [](const Summary& s) { return QString::asprintf("%.2f s", s.idleCpu); });
    row("mouse released to window / request: the first after start",
        [&](const Summary& s) { return times(s.firstWindow, s.firstRequest); });
    row("the next ones", [&](const Summary& s) {
        return times(s.nextWindow, s.nextRequest) + QString::asprintf(" (median of %zu)", s.nextCount);
    });
    row("the first after the idle delay", [&](const Summary& s) { return times(s.idleWindow, s.idleRequest); });
    row("shortcut to region tool on screen: first / next / from idle", [](const Summary& s) {
        return QString::asprintf("%.0f / %.0f / %.0f ms", s.firstTool, s.nextTool, s.idleTool);
    });
    return 0;
}
