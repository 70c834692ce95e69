// The program as an X11 client inside the Wayland session (Qt's xcb platform
// through XWayland, as with QT_QPA_PLATFORM=xcb or a Qt without its Wayland
// plugin): XWayland shows it nothing of the screen, so the region tool must
// take the desktop portal's picture all the same; sway tiles X11 windows as
// it tiles Wayland ones, so the result window must float at its own size and
// the tray's menu be a menu at the pointer.
#include "WaylandSession.h"
#include "app/ScreenshotManager.h"
#include "core/AppLog.h"
#include "core/SettingsKeys.h"
#include "platform/capture/ScreenCaptureAccess.h"
#include "platform/session/DesktopSession.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::test;
using namespace orvantix::test::wayland;

namespace {

TEST(WaylandX11Program, ACaptureTakesThePortalsPictureAsGrimSeesIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "run under scripts/wayland-test-session.sh --xwayland with QT_QPA_PLATFORM=xcb";
    ASSERT_TRUE(platform::DesktopSession::isWayland());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QStringList errors;
    appLog().setSink([&](AppLog::Level level, const QString& message) {
        if (level == AppLog::Level::error)
            errors << message;
    });
    removeStalePortalFile();

    // The screen capture permission is the portal's to give here too.
    EXPECT_TRUE(platform::LinuxScreenCaptureAccess().throughPortal());

    Pointer pointer;
    ASSERT_TRUE(pointer.ready());
    PatternWindow pattern; // an X11 window, which sway tiles over the output
    pattern.show();
    const QImage screen = patternOnScreen(pointer);
    ASSERT_FALSE(screen.isNull()) << describeWindows().toStdString();

    ScreenshotManager manager;
    std::optional<std::pair<QImage, std::optional<QRectF>>> delivery;
    manager.setEventHandler([&](const QUrl& file, std::optional<QRectF> rect, ViewCEvent) {
        delivery.emplace(QImage(file.toLocalFile()).convertToFormat(QImage::Format_RGB32), rect);
    });
    QString failure;
    manager.setFailureHandler([&](const QString& message) { failure = message; });
    manager.runCaptureTool(ViewCEvent::captureExplain);

    ASSERT_TRUE(processEventsUntil([&] { return regionToolFullScreen() || !failure.isEmpty(); },
                                   std::chrono::seconds(60)))
        << "the overlay did not cover the output: " << describeWindows().toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QPoint from(300, 200), to(699, 499);
    ASSERT_TRUE(pointer.drag(from, to));
    ASSERT_TRUE(processEventsUntil([&] { return delivery.has_value() || !failure.isEmpty(); },
                                   std::chrono::seconds(60)))
        << "no region came back";
    ASSERT_TRUE(delivery) << failure.toStdString();

    // The region in this program's points, and its pixels those grim saw.
    EXPECT_EQ(delivery->second, QRectF(300, 200, 400, 300));
    EXPECT_EQ(delivery->first, screen.copy(QRect(from, to)));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    appLog().setSink({});
}

TEST(WaylandX11Program, TheRegionToolOnX11AsksThePortalAllTheSame)
{
    // Where Qt has no Wayland plugin the tool itself falls back to X11: it
    // knows the session from its type alone and still takes the portal's
    // picture rather than XWayland's black one.
    removeStalePortalFile();
    QTemporaryDir folder;
    QProcess tool;
    QProcessEnvironment environment;
    for (const char* name : {"DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(ORVANTIX_BINARY_DIR "/bin/orvantix-screencapture"),
               {QStringLiteral("-x"), QStringLiteral("-i"), QStringLiteral("-o"), folder.filePath("region.png")});
    ASSERT_TRUE(tool.waitForStarted(30000));
    QByteArray said;
    const bool answered = processEventsUntil(
        [&] {
            said += tool.readAllStandardError();
            return said.contains("screenshotPortal = ") || tool.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    tool.kill();
    tool.waitForFinished(30000);
    said += tool.readAllStandardError();
    EXPECT_TRUE(answered) << said.toStdString();
    EXPECT_TRUE(said.contains("screenshotPortal = granted")) << said.toStdString();
    EXPECT_FALSE(said.contains("all black")) << said.toStdString();
}

TEST(WaylandX11Program, AResultWindowFloatsAtItsOwnSize)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    TestSettings testSettings;
    settings::registerDefaults();
    QImage picture(1200, 800, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    FloatWindow window(QRectF(300, 300, 400, 300), picture, ViewCEvent::captureExplain);
    expectFloatsAtItsOwnSize(window);
}

// The tray's menu, opened as swaybar opens it (it shows no menu itself).
class WaylandX11Tray : public TrayItemTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        TrayItemTest::SetUp();
    }
};

TEST_F(WaylandX11Tray, TheMenuIsAMenuAtThePointerAndAChoiceStartsItsCapture)
{
    const struct {
        const char* name;
        bool context;
        QPoint clickedAt;
    } clicks[] = {{"left button", false, {1400, 300}}, {"right button", true, {500, 700}}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        const int before = captures;
        ASSERT_TRUE(pointer.move(click.clickedAt));
        ASSERT_TRUE(processEventsUntil([&] { return activateTrayItem(click.clickedAt, click.context); },
                                       std::chrono::seconds(30)))
            << "the panel found no tray item";
        // XWayland may leave a window that maps under a still pointer
        // without news of it until the pointer moves: the hand moves it a
        // pixel, as a hand does, until the menu shows.
        QMenu* shown = nullptr;
        bool nudged = false;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                if ((shown = tray.shownMenu()) != nullptr)
                    return true;
                nudged = !nudged;
                pointer.move(click.clickedAt + (nudged ? QPoint(1, 1) : QPoint()));
                return false;
            },
            std::chrono::seconds(30)))
            << describeWindows().toStdString();
        QAction* item = nullptr;
        for (QAction* action : shown->actions()) {
            if (action->text() == QStringLiteral("Capture Explain"))
                item = action;
        }
        ASSERT_NE(item, nullptr);
        // Nothing of the program is tiled, and the menu opens where the
        // pointer is.
        ASSERT_TRUE(processEventsUntil(
            [&] { return (shown->mapToGlobal(QPoint(0, 0)) - click.clickedAt).manhattanLength() <= 2; },
            std::chrono::seconds(10)))
            << shown->mapToGlobal(QPoint(0, 0)).x() << ", " << shown->mapToGlobal(QPoint(0, 0)).y();
        for (const SwayWindow& window : swayWindows())
            EXPECT_TRUE(window.floating) << describeWindows().toStdString();

        const QPoint target = shown->mapToGlobal(shown->actionGeometry(item).center());
        ASSERT_TRUE(pointer.move((click.clickedAt + target) / 2));
        ASSERT_TRUE(pointer.move(target));
        ASSERT_TRUE(pointer.click(target));
        EXPECT_TRUE(processEventsUntil([&] { return captures == before + 1; }, std::chrono::seconds(10)))
            << captures - before << " captures started";
        EXPECT_TRUE(processEventsUntil([&] { return tray.shownMenu() == nullptr; }, std::chrono::seconds(10)));
    }
}

} // namespace
