#pragma once

// The Wayland session as the tests see it (scripts/wayland-test-session.sh):
// sway's windows, grim's screenshots, the virtual pointer, keys through wtype
// and the tests' helper services on the session bus.

#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "core/NotificationCenter.h"
#include "platform/tray/StatusItem.h"
#include "platform/tray/TrayMenuWindow.h"
#include "results/ViewController.h"
#include "support/HelperService.h"
#include "support/InProcessResults.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "windows/FloatWindow.h"

#include <QDBusInterface>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QtMessageHandler>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

namespace orvantix::test::wayland {

// Qt's own messages (warnings of its platform plugin among them) while it
// lives; they still reach the previous handler.
class QtMessages {
public:
    QtMessages()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    QStringList containing(const QString& text) const { return m_lines.filter(text, Qt::CaseInsensitive); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        s_current->m_lines << message;
        if (s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    static inline QtMessages* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

// The tests' tray panel (sni_watcher.py) for a test suite: started before
// its first test (a panel with a tray must be there before the first tray
// item asks) and stopped after its last.
class TrayPanel {
public:
    static void start() { panel() = new HelperService(QStringLiteral("wayland/sni_watcher.py")); }
    static void stop() { delete std::exchange(panel(), nullptr); }
    static bool ready() { return panel() && panel()->ready(); }

private:
    static HelperService*& panel()
    {
        static HelperService* running = nullptr;
        return running;
    }
};

// Something to capture: a window of coloured stripes with a black square,
// which sway tiles over the whole output.
class PatternWindow : public QLabel {
public:
    static constexpr QRect square{420, 262, 64, 64};

    PatternWindow()
    {
        setWindowTitle(QStringLiteral("Orvantix test pattern"));
        QImage image(QGuiApplication::primaryScreen()->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        for (int x = 0; x < image.width(); x += 16)
            painter.fillRect(x, 0, 16, image.height(), QColor::fromHsv((x / 16 * 37) % 360, 180, 230));
        for (int y = 0; y < image.height(); y += 90)
            painter.fillRect(0, y, image.width(), 8, Qt::black);
        painter.fillRect(square, Qt::black);
        painter.end();
        setPixmap(QPixmap::fromImage(image));
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
};

// The capture controller as the program has it (its view loaded), behind the
// tray program's capture relay, asking `service` for answers, with the number
// of its capture tasks that ended.
class RunningController : public ViewController {
public:
    explicit RunningController(AIService* service = nullptr)
    {
        setAIService(service);
        viewDidLoad();
        m_relay = relayTo(*this);
        connect(this, &ViewController::captureTaskEnded, this, [this] { ++m_tasksEnded; });
    }
    ~RunningController() override { m_relay.reset(); }
    int tasksEnded() const { return m_tasksEnded; }
    CaptureRelay& relay() const { return *m_relay; }

private:
    std::unique_ptr<CaptureRelay> m_relay;
    int m_tasksEnded = 0;
};

// One window as sway shows it.
struct SwayWindow {
    QString name;
    QString appId;
    QRect rect;
    bool visible = false;
    bool fullscreen = false;
    // Floating over the workspace, not tiled into it.
    bool floating = false;
};

inline void collectWindows(const QJsonObject& node, QList<SwayWindow>& windows, bool floating = false)
{
    // A Wayland window has its app_id; an X11 one (through XWayland) its
    // class.
    QString appId = node.value(QStringLiteral("app_id")).toString();
    if (node.value(QStringLiteral("shell")) == QLatin1String("xwayland"))
        appId = node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
    if (!appId.isEmpty()) {
        const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
        windows.append({node.value(QStringLiteral("name")).toString(), appId,
                        QRect(r[QStringLiteral("x")].toInt(), r[QStringLiteral("y")].toInt(),
                              r[QStringLiteral("width")].toInt(), r[QStringLiteral("height")].toInt()),
                        node.value(QStringLiteral("visible")).toBool(),
                        node.value(QStringLiteral("fullscreen_mode")).toInt() != 0, floating});
    }
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray())
        collectWindows(child.toObject(), windows, floating);
    for (const QJsonValue& child : node.value(QStringLiteral("floating_nodes")).toArray())
        collectWindows(child.toObject(), windows, true);
}

// Every application window in sway's tree.
inline QList<SwayWindow> swayWindows()
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")});
    if (!swaymsg.waitForFinished(30000))
        return {};
    QList<SwayWindow> windows;
    collectWindows(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object(), windows);
    return windows;
}

inline std::optional<SwayWindow> swayWindow(const QString& name)
{
    for (const SwayWindow& window : swayWindows()) {
        if (window.name == name)
            return window;
    }
    return std::nullopt;
}

// What sway shows, for failure messages.
inline QString describeWindows()
{
    QStringList lines;
    for (const SwayWindow& w : swayWindows()) {
        lines << QStringLiteral("\"%1\" (%2) %3,%4 %5x%6%7%8%9")
                     .arg(w.name, w.appId)
                     .arg(w.rect.x())
                     .arg(w.rect.y())
                     .arg(w.rect.width())
                     .arg(w.rect.height())
                     .arg(w.visible ? QStringLiteral(" visible") : QString())
                     .arg(w.fullscreen ? QStringLiteral(" fullscreen") : QString())
                     .arg(w.floating ? QStringLiteral(" floating") : QStringLiteral(" tiled"));
    }
    return lines.isEmpty() ? QStringLiteral("no windows") : lines.join(QStringLiteral("; "));
}

// The region tool's overlay covers the whole output: only then does a
// position on it mean the same position on the screen (it maps small first).
inline bool regionToolFullScreen()
{
    const auto window = swayWindow(QStringLiteral("Orvantix screen capture"));
    return window && window->visible && window->fullscreen
        && window->rect == QGuiApplication::primaryScreen()->geometry();
}

inline bool regionToolGone()
{
    return !swayWindow(QStringLiteral("Orvantix screen capture"));
}

// The region tool's notice that it waits for the desktop portal.
inline const QString waitingNoticeTitle = QStringLiteral("Orvantix is waiting for the desktop");

inline qsizetype waitingNotices()
{
    const QList<SwayWindow> windows = swayWindows();
    return std::count_if(windows.begin(), windows.end(),
                         [](const SwayWindow& w) { return w.name == waitingNoticeTitle && w.visible; });
}

// The whole output now, as grim takes it.
inline QImage grimScreenshot()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("grim.png"));
    if (QProcess::execute(QStringLiteral("grim"), {path}) != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The compositor's portal back end writes every screenshot to one fixed file;
// one left by an earlier run makes it refuse the next screenshot.
inline void removeStalePortalFile()
{
    QFile::remove(QStringLiteral("/tmp/out.png"));
}

// Presses and releases a key through a virtual keyboard. The delay lets the
// focused client bind the keyboard that appears before the key comes.
inline bool pressKey(const QString& key)
{
    return QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300"),
                                                       QStringLiteral("-k"), key})
        == 0;
}

// The tests' pointer (orvantix-test-pointer serve): one virtual pointer for
// the life of the object, so that clients that start meanwhile find a pointer
// on the seat.
class Pointer {
public:
    Pointer()
    {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        m_process.start(QStringLiteral(ORVANTIX_BINARY_DIR "/bin/orvantix-test-pointer"),
                        {QStringLiteral("%1x%2").arg(desktop.width()).arg(desktop.height()), QStringLiteral("serve")});
        m_ready = m_process.waitForStarted(30000) && readLine() == "ready";
    }
    ~Pointer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    bool ready() const { return m_ready; }
    bool drag(QPoint from, QPoint to)
    {
        return command(QStringLiteral("drag %1 %2 %3 %4").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()));
    }
    bool move(QPoint to) { return command(QStringLiteral("move %1 %2").arg(to.x()).arg(to.y())); }
    // A left click at `at`.
    bool click(QPoint at) { return command(QStringLiteral("click %1 %2").arg(at.x()).arg(at.y())); }

private:
    bool command(const QString& line)
    {
        m_process.write(line.toUtf8() + '\n');
        return readLine() == "ok";
    }
    QByteArray readLine()
    {
        processEventsUntil(
            [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
            std::chrono::seconds(60));
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    bool m_ready = false;
};

// The pattern window on the screen as grim sees it once it shows, with the
// pointer moved out of the way first (sway draws it into every screenshot);
// null when it never shows.
inline QImage patternOnScreen(Pointer& pointer)
{
    if (!pointer.move(QPoint(1900, 1060)))
        return {};
    QImage screen;
    const bool shown = processEventsUntil(
        [&] {
            screen = grimScreenshot();
            return !screen.isNull() && screen.pixelColor(PatternWindow::square.center()) == QColor(Qt::black)
                && screen.pixelColor(PatternWindow::square.topLeft() - QPoint(2, 2)) != QColor(Qt::black);
        },
        std::chrono::seconds(60));
    return shown ? screen : QImage();
}

// `window` as sway shows it, once it is mapped at the window's size.
inline std::optional<SwayWindow> shownAtItsSize(const QWidget& window)
{
    std::optional<SwayWindow> found;
    processEventsUntil(
        [&] {
            found = swayWindow(window.windowTitle());
            return found && found->visible && found->rect.size() == window.size();
        },
        std::chrono::seconds(30));
    return found;
}

// The tests' panel activates the newest tray item as swaybar does on a click
// at `point`: with the left button (Activate) or the right (ContextMenu),
// showing no menu itself. False when it found no item.
inline bool activateTrayItem(QPoint point, bool contextMenu = false)
{
    QDBusInterface host(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                        QStringLiteral("org.orvantix.test.TrayHost"));
    QDBusPendingReply<bool> reply = host.asyncCall(
        contextMenu ? QStringLiteral("ContextMenu") : QStringLiteral("Activate"), point.x(), point.y());
    processEventsUntil([&] { return reply.isFinished(); }, std::chrono::seconds(30));
    return reply.isValid() && reply.value();
}

// A result window of a 1200 x 800 capture (600 x 548) floats at its own
// size, and so it does zoomed in (750 x 685).
inline void expectFloatsAtItsOwnSize(FloatWindow& window)
{
    ASSERT_EQ(window.size(), QSize(600, 548));
    const auto placed = shownAtItsSize(window);
    ASSERT_TRUE(placed) << describeWindows().toStdString();
    EXPECT_TRUE(placed->floating) << describeWindows().toStdString();
    EXPECT_EQ(placed->rect.size(), QSize(600, 548)) << describeWindows().toStdString();

    window.zoomInWindow();
    ASSERT_EQ(window.size(), QSize(750, 685));
    const auto zoomed = shownAtItsSize(window);
    ASSERT_TRUE(zoomed) << describeWindows().toStdString();
    EXPECT_TRUE(zoomed->floating) << describeWindows().toStdString();
    EXPECT_EQ(zoomed->rect.size(), QSize(750, 685)) << describeWindows().toStdString();
}

// The program's tray item with its menu, on the tests' panel (started for
// the test suite), and the number of "Capture Explain" events it posted.
class TrayItemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrayPanel::start(); }
    static void TearDownTestSuite() { TrayPanel::stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(TrayPanel::ready());
        ASSERT_TRUE(pointer.ready());
        NotificationCenter::defaultCenter().addObserver(QStringLiteral("Capture Explain"), &observer,
                                                        [this](const Notification&) { ++captures; });
        // The pointer lies over the screen's windows, never over a panel:
        // the menu waits for where it is however busy the machine.
        previousPointerWait = platform::TrayMenuWindow::pointerWait();
        platform::TrayMenuWindow::setPointerWait(30000);
        // The menu exported to the panel.
        menu.setupMenu(delegate);
        ASSERT_TRUE(processEventsUntil([&] { return tray.isTrayAvailable(); }, std::chrono::seconds(30)));
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObservers(&observer);
        platform::TrayMenuWindow::setPointerWait(previousPointerWait);
    }

    int previousPointerWait = 0;
    TestSettings settings;
    Pointer pointer;
    QObject observer;
    int captures = 0;
    platform::TrayStatusItem tray;
    AppDelegate delegate{AppComponents{}};
    MenuManager menu{&tray, nullptr};
};

} // namespace orvantix::test::wayland
