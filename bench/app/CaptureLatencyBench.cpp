// How long a capture takes from the moment the mouse button is released over
// the region: until its result window is on the screen, and until the model's
// request leaves (arrives at the local mock server). The first capture after
// the program has started is measured apart from the ones after it.
//
// The real program runs on the test display with an account of its own, the
// real region tool is dragged with xdotool, the mock AI server notes when
// each request arrives and the X server reports when each window is mapped.
// Run it inside the test session, after a build:
//
//     scripts/test-session.sh build/bin/capture_latency_bench [--captures N] [--screenshot first.png]
//
// The program is left to settle after it starts (until its processor time
// stands still), as it would be between logging in and a first capture.
#include "support/MockAIServer.h"
#include "support/VisibleWindows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace orvantix;
using Clock = std::chrono::steady_clock;

namespace {

const QString program = QStringLiteral(ORVANTIX_BINARY_DIR "/bin/orvantix");
const QString resultWindowTitle = QStringLiteral("Orvantix");
const QString regionToolTitle = QStringLiteral("Orvantix screen capture");

// Control-Alt-S in the stored form of a shortcut (the key code of S, the
// control and option flags).
const QByteArray summaryShortcut = R"({"carbonKeyCode":1,"carbonModifiers":6144})";

double secondsOf(Clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "capture_latency_bench: %s\n%s\n", qPrintable(message),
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
    waitFor([] { return false; }, time);
}

// The moments the X server maps top-level windows, as they happen.
class MapWatcher {
public:
    MapWatcher()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            fail(QStringLiteral("no X display"));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~MapWatcher() { xcb_disconnect(m_connection); }

    // Releases the left mouse button, as the user's hand does, and returns
    // when the request has gone to the X server.
    Clock::time_point releaseButton()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, screen->root, 0, 0, 0);
        xcb_flush(m_connection);
        return Clock::now();
    }

    // Waits for a top-level window titled `title` to be mapped; returns when
    // the server reported it.
    std::optional<Clock::time_point> waitForMap(const QString& title, std::chrono::milliseconds timeout)
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const Clock::time_point when = Clock::now();
                const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owner(event, &std::free);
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

private:
    // The title of a window or, inside a window manager's frame, of its client.
    QString titleOf(xcb_window_t window)
    {
        QString title = test::detail::windowTitle(m_connection, window);
        if (!title.isEmpty())
            return title;
        auto* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> owner(tree, &std::free);
        const int count = tree ? xcb_query_tree_children_length(tree) : 0;
        for (int i = 0; i < count && title.isEmpty(); ++i)
            title = test::detail::windowTitle(m_connection, xcb_query_tree_children(tree)[i]);
        return title;
    }

    xcb_connection_t* m_connection;
};

// The processor time a process has used so far, in clock ticks.
long long processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QString line = QString::fromUtf8(stat.readAll());
    const QStringList fields = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return fields.size() > 13 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Waits until `pid` has used less than 20 ms of processor time in half a
// second.
void waitUntilIdle(qint64 pid)
{
    const long long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    long long before = processorTicks(pid);
    const bool idle = waitFor(
        [&] {
            pause(std::chrono::milliseconds(500));
            const long long now = processorTicks(pid);
            const bool quiet = (now - before) * 1000 < 20 * ticksPerSecond;
            before = now;
            return quiet;
        },
        std::chrono::seconds(120));
    if (!idle)
        fail(QStringLiteral("the program never settled"));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromUtf8(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    int captures = 11;
    QString screenshot;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--captures"))
            captures = std::max(2, arguments[i + 1].toInt());
        if (arguments[i] == QLatin1String("--screenshot"))
            screenshot = arguments[i + 1];
    }
    if (!QFile::exists(program))
        fail(program + QStringLiteral(" is not built"));

    test::MockAIServer mock;
    QList<test::MockResponse> answers;
    for (int i = 0; i < captures; ++i) {
        answers.append(test::MockResponse::eventStream(
            {test::wire::sse(test::wire::chatChunk(QStringLiteral("A short summary."))), test::wire::sse("[DONE]")}));
    }
    mock.script(answers);

    // An account of its own, with the mock server as the model service, its
    // key in the session's keyring and Control-Alt-S for a summary.
    QTemporaryDir home;
    for (const char* folder : {"runtime", "config/orvantix", "data", "state", "cache"})
        QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QSettings settings(home.filePath(QStringLiteral("config/orvantix/orvantix.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("hasShownOnboarding"), true);
        settings.setValue(QStringLiteral("model.name"), QStringLiteral("gpt-4o"));
        settings.setValue(QStringLiteral("gatewayHost"), mock.hostSetting());
        settings.setValue(QStringLiteral("gatewayAccountId"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        settings.setValue(QStringLiteral("shortcuts/Capture Summary"), QString::fromLatin1(summaryShortcut));
    }
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--collection=session"), QStringLiteral("--label=bench"),
                 QStringLiteral("xdg:schema"), QStringLiteral("ai.kavreth.orvantix.ApiKey"), QStringLiteral("key"),
                 QStringLiteral("openAIKey")});
    store.write("bench-key");
    store.closeWriteChannel();
    if (!store.waitForFinished(30000) || store.exitCode() != 0)
        fail(QStringLiteral("secret-tool could not store the key (is this the test session?)"));

    // Text to capture.
    QLabel text;
    text.setWindowTitle(QStringLiteral("Known text"));
    text.setText(QStringLiteral("Invoice 2024\nTotal due: 42 EUR\nPayable within 30 days to account 1234 5678."));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    text.setFont(font);
    text.setStyleSheet(QStringLiteral("background: white; color: black; padding: 20px;"));
    text.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text.setGeometry(200, 150, 520, 220);
    MapWatcher watcher;
    text.show();
    if (!watcher.waitForMap(text.windowTitle(), std::chrono::seconds(30)))
        fail(QStringLiteral("the text window did not show"));
    pause(std::chrono::milliseconds(500));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [variable, folder] : std::vector<std::pair<const char*, const char*>>{
             {"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
             {"XDG_STATE_HOME", "state"}, {"XDG_CACHE_HOME", "cache"}})
        environment.insert(QString::fromLatin1(variable), home.filePath(QString::fromLatin1(folder)));
    QProcess orvantix;
    orvantix.setProcessEnvironment(environment);
    orvantix.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString loadBefore = loadAverage();
    orvantix.start(program);
    if (!orvantix.waitForStarted(30000))
        fail(QStringLiteral("the program did not start"));
    const QString socket = home.filePath(QStringLiteral("runtime/orvantix/ai.kavreth.orvantix.socket"));
    if (!waitFor([&] { return QFile::exists(socket); }, std::chrono::seconds(60)))
        fail(QStringLiteral("the program did not finish launching"));

    const QPoint from = text.mapToGlobal(QPoint(8, 8));
    const QPoint to = from + QPoint(480, 90);
    std::vector<double> windowTimes;
    std::vector<double> requestTimes;
    for (int i = 0; i < captures; ++i) {
        waitUntilIdle(orvantix.processId());
        // The program may not hold its shortcut at once: press it until the
        // region tool shows.
        std::optional<Clock::time_point> overlay;
        for (int attempt = 0; attempt < 10 && !overlay; ++attempt) {
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
            overlay = watcher.waitForMap(regionToolTitle, std::chrono::seconds(30));
        }
        if (!overlay)
            fail(QStringLiteral("the region tool did not show"));
        pause(std::chrono::milliseconds(300));
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                 QString::number(from.x() + 100), QString::number(from.y() + 40), QStringLiteral("mousemove"),
                 QString::number(to.x()), QString::number(to.y())});
        const Clock::time_point released = watcher.releaseButton();
        const std::optional<Clock::time_point> shown = watcher.waitForMap(resultWindowTitle, std::chrono::seconds(60));
        if (!shown)
            fail(QStringLiteral("no result window"));
        if (!waitFor([&] { return mock.requests().size() > i; }, std::chrono::seconds(120)))
            fail(QStringLiteral("no request reached the model service"));
        const double arrival = mock.requests().at(i).arrival;
        windowTimes.push_back(std::chrono::duration<double>(*shown - released).count());
        requestTimes.push_back(arrival - secondsOf(released));
        if (i == 0 && !screenshot.isEmpty()) {
            // The first result window with its answer, for a look.
            pause(std::chrono::seconds(2));
            xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});
            QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), screenshot});
        }
        if (i == 0) {
            // What the model was asked about: the region's recognised text.
            const QByteArray body = mock.requests().at(i).body;
            const qsizetype at = body.indexOf("Invoice");
            std::fprintf(stderr, "recognised: %s\n", at < 0 ? "(no text)" : body.mid(at, 110).constData());
        }
        std::fprintf(stderr, "capture %d: window %.0f ms, request %.0f ms\n", i + 1, windowTimes.back() * 1000,
                     requestTimes.back() * 1000);

        // Close the window (Control-W) and wait until it has gone.
        waitFor(
            [&] {
                const QList<test::VisibleWindow> windows = test::visibleWindows();
                const bool open = std::any_of(windows.begin(), windows.end(), [](const test::VisibleWindow& w) {
                    return w.title == resultWindowTitle;
                });
                if (open)
                    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
                return !open;
            },
            std::chrono::seconds(30));
    }
    const QString loadAfter = loadAverage();
    orvantix.terminate();
    if (!orvantix.waitForFinished(10000))
        orvantix.kill();

    const std::vector<double> laterWindows(windowTimes.begin() + 1, windowTimes.end());
    const std::vector<double> laterRequests(requestTimes.begin() + 1, requestTimes.end());
    std::printf("Capture latency, mouse released to: %d captures; load average %s before, %s after.\n\n",
                captures, qPrintable(loadBefore), qPrintable(loadAfter));
    std::printf("| capture | result window on screen | request sent |\n|---|---|---|\n");
    std::printf("| first after start | %.0f ms | %.0f ms |\n", windowTimes.front() * 1000, requestTimes.front() * 1000);
    std::printf("| the next %d (median) | %.0f ms | %.0f ms |\n", captures - 1, median(laterWindows) * 1000,
                median(laterRequests) * 1000);
    return 0;
}
