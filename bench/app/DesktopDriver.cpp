/*
 * Drives the real program on the X test display for the benchmarks and measures what it uses.
 * ProgramAccount gives it a home of its own (XDG folders, a settings file, its key in the session
 * keyring) whose environment() the program is started with; showKnownText puts text on screen,
 * openRegionTool and dragRegion select it, and closeResultWindows clears the result before the
 * next round. MapWatcher must exist before any window it is to time is shown, since it only sees
 * maps reported after it subscribed. processTree, processTreeUse and TreeCpu read /proc for the
 * program and all its descendants.
 */
#include "DesktopDriver.h"

#include "support/VisibleWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <xcb/xtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace orvantix::bench {

namespace {

// Control-Alt-S in the stored form of a shortcut (the key code of S, the
// control and option flags).
const QByteArray summaryShortcut = R"({"carbonKeyCode":1,"carbonModifiers":6144})";

// Each XDG variable with its folder under the temporary home; the constructor creates the folders
// and environment() points the variables at them, so both follow this one list.
const std::vector<std::pair<const char*, const char*>> accountFolders{{"XDG_RUNTIME_DIR", "runtime"},
                                                                       {"XDG_CONFIG_HOME", "config"},
                                                                       {"XDG_DATA_HOME", "data"},
                                                                       {"XDG_STATE_HOME", "state"},
                                                                       {"XDG_CACHE_HOME", "cache"}};

// Empty when the file cannot be opened, as for a process that has already exited; callers then see
// no fields and skip it.
QByteArray readProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The fields of /proc/<pid>/stat after the command's name (the first is the state).
QList<QByteArray> statFields(qint64 pid)
{
    // The name is in parentheses and may hold spaces or ')', so the split starts after the last
    // ')'; "1234 (my prog) S 1 ..." gives "S", "1", ..., making index 1 the parent and index 11
    // utime.
    const QByteArray line = readProcFile(pid, "stat");
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    return line.mid(nameEnd + 2).split(' ');
}

// The value of a "Name:   1234 kB" line.
double kibibytesOf(const QByteArray& text, const QByteArray& name)
{
    // Callers put "\n" before the text so a first-line name matches too, and the newline keeps
    // "Anon" from matching inside "RssAnon". "RssAnon:\t 5120 kB" gives 5120; a missing name gives
    // 0.
    const qsizetype at = text.indexOf("\n" + name + ':');
    if (at < 0)
        return 0;
    const qsizetype start = at + name.size() + 2;
    const qsizetype end = text.indexOf('\n', start);
    return text.mid(start, end - start).replace("kB", "").trimmed().toDouble();
}

} // namespace

QString programPath()
{
    // Another build of the program (an earlier version, to compare) may be
    // named; its region tool is the one beside it.
    const QString other = qEnvironmentVariable("ORVANTIX_BENCH_PROGRAM");
    // With no ORVANTIX_BENCH_PROGRAM set, the build's own program.
    return other.isEmpty() ? QStringLiteral(ORVANTIX_BINARY_DIR "/bin/orvantix") : other;
}

double secondsOf(Clock::time_point time)
{
    // A plain number of seconds on the steady clock, so two moments can be subtracted as doubles.
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

void fail(const QString& message)
{
    // The report of visible windows shows what the display held when things went wrong. std::exit
    // runs no destructors of local objects.
    std::fprintf(stderr, "%s: %s\n%s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message),
                 qPrintable(test::visibleWindowsReport()));
    std::exit(1);
}

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeout.count()))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

void pause(std::chrono::milliseconds time)
{
    // The condition is never true, so this always lasts the full time while still handling events,
    // unlike a plain sleep.
    waitFor([] { return false; }, time);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The 1, 5 and 15 minute averages; "?" when the file cannot be read.
    return QString::fromUtf8(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

ProgramAccount::ProgramAccount(const QString& gatewayHost, const std::map<QString, QVariant>& settings)
{
    for (const auto& [variable, folder] : accountFolders)
        QDir().mkpath(m_home.filePath(QString::fromLatin1(folder)));
    QDir().mkpath(m_home.filePath(QStringLiteral("config/orvantix")));
    // The runtime folder is made owner-only, as an XDG runtime directory must be.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        // Written in its own block so QSettings writes the file when it is destroyed, before the
        // program reads it.
        QSettings file(m_home.filePath(QStringLiteral("config/orvantix/orvantix.conf")), QSettings::IniFormat);
        file.setValue(QStringLiteral("hasShownOnboarding"), true);
        file.setValue(QStringLiteral("model.name"), QStringLiteral("gpt-4o"));
        file.setValue(QStringLiteral("gatewayHost"), gatewayHost);
        file.setValue(QStringLiteral("gatewayAccountId"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        file.setValue(QStringLiteral("shortcuts/Capture Summary"), QString::fromLatin1(summaryShortcut));
        // Applied after the defaults, so a caller's value for the same key replaces it.
        for (const auto& [key, value] : settings)
            file.setValue(key, value);
    }
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--collection=session"), QStringLiteral("--label=bench"),
                 QStringLiteral("xdg:schema"), QStringLiteral("ai.kavreth.orvantix.ApiKey"), QStringLiteral("key"),
                 QStringLiteral("openAIKey")});
    // secret-tool reads the secret from standard input; closing the channel ends that input so it
    // can finish.
    store.write("bench-key");
    store.closeWriteChannel();
    if (!store.waitForFinished(30000) || store.exitCode() != 0)
        fail(QStringLiteral("secret-tool could not store the key (is this the test session?)"));
}

QProcessEnvironment ProgramAccount::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [variable, folder] : accountFolders)
        environment.insert(QString::fromLatin1(variable), m_home.filePath(QString::fromLatin1(folder)));
    return environment;
}

QString ProgramAccount::instanceSocket() const
{
    // Under the account's runtime folder.
    return m_home.filePath(QStringLiteral("runtime/orvantix/ai.kavreth.orvantix.socket"));
}

MapWatcher::MapWatcher()
    : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        fail(QStringLiteral("no X display"));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // SubstructureNotify on the root reports maps of its children: top-level windows, or the
    // frames a window manager puts around them.
    xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

MapWatcher::~MapWatcher()
{
    xcb_disconnect(m_connection);
}

Clock::time_point MapWatcher::releaseButton()
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    // Button 1 released through XTest at the pointer's current place; the time is taken only after
    // the flush has sent the request.
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, screen->root, 0, 0, 0);
    xcb_flush(m_connection);
    return Clock::now();
}

std::optional<Clock::time_point> MapWatcher::waitForMap(const QString& title, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The moment is taken as the event is read, before the title lookup, whose server
            // round trips would otherwise add to it.
            const Clock::time_point when = Clock::now();
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owner(event, &std::free);
            // The mask drops the bit that marks events sent by another client, so those count as
            // map notifications too. Events for other windows are consumed and lost.
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (titleOf(map->window) == title)
                return when;
        }
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&descriptor, 1, 5);
        QCoreApplication::processEvents();
    }
    return std::nullopt;
}

// The title of a window or, inside a window manager's frame, of its client.
QString MapWatcher::titleOf(xcb_window_t window)
{
    QString title = test::detail::windowTitle(m_connection, window);
    if (!title.isEmpty())
        return title;
    // No title of its own: it may be a frame, so its children are tried in order and the first
    // non-empty title wins. A failed reply gives no children and an empty title.
    auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> owner(tree, &std::free);
    const int count = tree ? xcb_query_tree_children_length(tree) : 0;
    for (int i = 0; i < count && title.isEmpty(); ++i)
        title = test::detail::windowTitle(m_connection, xcb_query_tree_children(tree)[i]);
    return title;
}

std::unique_ptr<QWidget> showKnownText(MapWatcher& watcher, QRect geometry)
{
    auto text = std::make_unique<QLabel>();
    text->setWindowTitle(QStringLiteral("Known text"));
    text->setText(QStringLiteral("Invoice 2024\nTotal due: 42 EUR\nPayable within 30 days to account 1234 5678."));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("background: white; color: black; padding: 20px;"));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(geometry);
    text->show();
    // The caller keeps the returned widget; destroying it removes the window. The half-second
    // pause lets it paint before anything captures it.
    if (!watcher.waitForMap(text->windowTitle(), std::chrono::seconds(30)))
        fail(QStringLiteral("the text window did not show"));
    pause(std::chrono::milliseconds(500));
    return text;
}

std::pair<Clock::time_point, Clock::time_point> openRegionTool(MapWatcher& watcher)
{
    // The program may not hold its shortcut at once, so the key is pressed up to 10 times, waiting
    // 30 s for the region tool each time. The first time returned is just before the press that
    // worked.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const Clock::time_point pressed = Clock::now();
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
        if (const std::optional<Clock::time_point> shown = watcher.waitForMap(regionToolTitle, std::chrono::seconds(30)))
            return {pressed, *shown};
    }
    fail(QStringLiteral("the region tool did not show"));
}

Clock::time_point dragRegion(MapWatcher& watcher, QPoint from, QPoint to, std::chrono::milliseconds duration,
                             int steps)
{
    // One xdotool run, pausing between its moves, as a hand moves.
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("mousedown"), QStringLiteral("1")};
    // Seconds per move with three decimals: 600 ms over 4 steps gives "0.150". std::max keeps a
    // zero step count from dividing by zero; the loop then adds no moves.
    const QString step = QString::number(double(duration.count()) / 1000 / std::max(steps, 1), 'f', 3);
    for (int i = 1; i <= steps; ++i) {
        // Evenly spaced points ending exactly at `to`: from (100,100) to (580,190) in 3 steps, the
        // first is (260,130).
        const QPoint at = from + (to - from) * i / steps;
        arguments << QStringLiteral("sleep") << step << QStringLiteral("mousemove") << QString::number(at.x())
                  << QString::number(at.y());
    }
    xdotool(arguments);
    // The release is sent here rather than by xdotool, so the returned moment is exactly when it
    // went to the server.
    return watcher.releaseButton();
}

void closeResultWindows()
{
    // The close button in the top-left corner, shown while the mouse is over
    // the window.
    const QPoint closeButton(12, 12);
    const bool closed = waitFor(
        [&] {
            const QList<test::VisibleWindow> windows = test::visibleWindows();
            const auto open = std::find_if(windows.begin(), windows.end(), [](const test::VisibleWindow& w) {
                // Windows that bypass the window manager are passed over even with this title.
                return w.title == resultWindowTitle && !w.overrideRedirect;
            });
            if (open == windows.end())
                return true;
            // Each round moves over the first open result window, waits 0.3 s for its close button
            // to appear, clicks it, then gives it half a second before looking again, for up to 30
            // s.
            const QPoint at = open->geometry.topLeft() + closeButton;
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("1")});
            pause(std::chrono::milliseconds(500));
            return false;
        },
        std::chrono::seconds(30));
    if (!closed)
        fail(QStringLiteral("a result window did not close"));
}

std::vector<qint64> processTree(qint64 pid)
{
    // Every process's parent, to find the descendants.
    std::multimap<qint64, qint64> children;
    // Every numeric entry of /proc, with the parent from index 1 of its stat fields; processes
    // that vanish during the scan give no fields and are left out.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 process = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = statFields(process);
        if (fields.size() > 1)
            children.emplace(fields[1].toLongLong(), process);
    }
    // Breadth-first from `pid`: the vector grows while it is walked, so each child found is itself
    // searched later. `pid` itself comes first.
    std::vector<qint64> tree{pid};
    for (size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

ProcessTreeUse processTreeUse(qint64 pid)
{
    const std::vector<qint64> tree = processTree(pid);
    const double ticksPerSecond = double(::sysconf(_SC_CLK_TCK));
    ProcessTreeUse use;
    for (const qint64 process : tree) {
        const QList<QByteArray> fields = statFields(process);
        // Only processes whose stat still shows every needed field are counted.
        if (fields.size() < 18)
            continue;
        ++use.processes;
        // utime, stime, cutime and cstime: fields 14 to 17 of the line.
        use.cpuSeconds
            += (fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong() + fields[14].toLongLong())
            / ticksPerSecond;
        const QByteArray status = "\n" + readProcFile(process, "status");
        const double anon = kibibytesOf(status, "RssAnon") / 1024;
        use.anonMiB += anon;
        QByteArray command = readProcFile(process, "cmdline").replace('\0', ' ').trimmed();
        // The program's file name and its arguments, cut to 60 characters: "/usr/lib/x/helper
        // --type=renderer" becomes "helper --type=renderer".
        command = command.mid(command.lastIndexOf('/', command.indexOf(' ')) + 1).left(60);
        use.detail += QStringLiteral("%1%2 %3 MiB").arg(use.detail.isEmpty() ? "" : ", ")
                          .arg(QString::fromUtf8(command))
                          .arg(anon, 0, 'f', 1);
        // The Threads line has no "kB"; kibibytesOf just reads the number.
        use.threads += int(kibibytesOf(status, "Threads"));
        // 0 when smaps_rollup cannot be read.
        use.anonPssMiB += kibibytesOf("\n" + readProcFile(process, "smaps_rollup"), "Pss_Anon") / 1024;
    }
    return use;
}

long long processorTicks(qint64 pid)
{
    // -1 once the process is gone.
    const QList<QByteArray> fields = statFields(pid);
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return fields.size() > 13 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

void waitUntilIdle(qint64 pid)
{
    const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    long long before = processorTicks(pid);
    const bool idle = waitFor(
        [&] {
            pause(std::chrono::milliseconds(500));
            const long long now = processorTicks(pid);
            // Quiet means under 20 ms in the half second: at 100 ticks a second, fewer than 2
            // ticks. A process that has gone reads -1 both times and so counts as quiet.
            const bool quiet = (now - before) * 1000 < 20 * ticksPerSecond;
            before = now;
            return quiet;
        },
        std::chrono::seconds(120));
    if (!idle)
        fail(QStringLiteral("the program never settled"));
}

TreeCpu::TreeCpu(qint64 root)
    : m_root(root)
{
    m_timer.setInterval(200);
    // Samples only while the Qt event loop runs, as it does inside waitFor and pause.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
    sample();
    m_timer.start();
}

void TreeCpu::sample()
{
    // Keyed by process and start time, so a reused process number becomes a new entry. Each entry
    // is replaced by the latest total and never removed, so an exited process keeps its last
    // sample.
    for (const qint64 process : processTree(m_root)) {
        const QList<QByteArray> fields = statFields(process);
        // utime, stime and starttime: fields 14, 15 and 22 of the line. A
        // process's own time only: what its children used is counted with
        // them.
        if (fields.size() > 19)
            m_ticks[{process, fields[19].toLongLong()}] = fields[11].toLongLong() + fields[12].toLongLong();
    }
}

double TreeCpu::seconds()
{
    // One fresh sample, then the sum of every process's total since it started, including time
    // used before this object was made.
    sample();
    long long ticks = 0;
    for (const auto& [process, used] : m_ticks)
        ticks += used;
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace orvantix::bench
