#pragma once

// What idle_footprint_bench uses to drive the real program on the test display:
// a private account for it (the mock server as its model service, a key in the
// session's keyring, Control-Alt-S for a summary), a window of known text to
// capture, the mouse and keys (xdotool and XTEST), the moments the X server
// maps windows, and what /proc tells about a process and its children.

#include "Median.h"

#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace orvantix::bench {

using Clock = std::chrono::steady_clock;

// The program, as built with the benchmarks, or the one the environment
// variable ORVANTIX_BENCH_PROGRAM names.
QString programPath();
inline const QString resultWindowTitle = QStringLiteral("Orvantix");
inline const QString regionToolTitle = QStringLiteral("Orvantix screen capture");

double secondsOf(Clock::time_point time);
// Prints the message and the windows on the screen, and ends the benchmark.
[[noreturn]] void fail(const QString& message);
bool xdotool(const QStringList& arguments);
// Runs the event loop until `done` or the timeout; whether `done` came true.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void pause(std::chrono::milliseconds time);
QString loadAverage();

// An account of the program's own in a temporary folder: its XDG folders,
// settings file and the model key in the session's keyring.
class ProgramAccount {
public:
    // `settings` are written to the settings file besides the account's own.
    ProgramAccount(const QString& gatewayHost, const std::map<QString, QVariant>& settings = {});
    // The environment the program runs in with this account.
    QProcessEnvironment environment() const;
    // The instance socket: it exists once launching has finished.
    QString instanceSocket() const;

private:
    QTemporaryDir m_home;
};

// The moments the X server maps top-level windows, as they happen.
class MapWatcher {
public:
    MapWatcher();
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    // Releases the left mouse button, as the user's hand does, and returns
    // when the request has gone to the X server.
    Clock::time_point releaseButton();
    // Waits for a top-level window titled `title` to be mapped; returns when
    // the server reported it.
    std::optional<Clock::time_point> waitForMap(const QString& title, std::chrono::milliseconds timeout);

private:
    QString titleOf(xcb_window_t window);
    xcb_connection_t* m_connection;
};

// A window of three lines of 15 px text, on white, shown at `geometry`.
std::unique_ptr<QWidget> showKnownText(MapWatcher& watcher, QRect geometry);

// Starts a capture with the summary shortcut and waits until the region tool
// shows (the program may not hold its shortcut at once: it presses again);
// returns the moments of the last press (xdotool started) and of the tool
// on screen.
std::pair<Clock::time_point, Clock::time_point> openRegionTool(MapWatcher& watcher);
// Drags from `from` to `to` with the left button, moving in `steps` steps
// over `duration`, and releases it; returns the moment of the release.
Clock::time_point dragRegion(MapWatcher& watcher, QPoint from, QPoint to, std::chrono::milliseconds duration,
                             int steps);
// Closes every result window with its close button and waits until none is
// left.
void closeResultWindows();

// What /proc tells about a process and all its descendants together.
struct ProcessTreeUse {
    // Anonymous memory resident in each process, added up (memory a forked
    // child still shares with its parent counted in both), and the same
    // split between the processes that share it (proportional set size).
    double anonMiB = 0;
    double anonPssMiB = 0;
    // Processor time of the processes, and of the children they waited for.
    double cpuSeconds = 0;
    int threads = 0;
    int processes = 0;
    // Each process: its name and anonymous memory in MiB.
    QString detail;
};
ProcessTreeUse processTreeUse(qint64 pid);
// A process and its descendants, the process first.
std::vector<qint64> processTree(qint64 pid);

// The processor time of a process and of every descendant it has had,
// those that have ended included: the tree is sampled every 200 ms while the
// event loop runs, and a process that has ended counts with its last sample.
// (Processes that end without being waited for, as the web engine's do when
// the result process ends, never reach anyone's children's time.)
class TreeCpu {
public:
    explicit TreeCpu(qint64 root);
    // Samples the tree now and returns the seconds used so far.
    double seconds();

private:
    void sample();

    qint64 m_root;
    QTimer m_timer;
    // Each process (its id and start time, as ids come back) and its
    // clock ticks at its last sample.
    std::map<std::pair<qint64, long long>, long long> m_ticks;
};
// The processor time a process has used so far, in clock ticks.
long long processorTicks(qint64 pid);
// Waits until `pid` has used less than 20 ms of processor time in half a
// second.
void waitUntilIdle(qint64 pid);

} // namespace orvantix::bench
