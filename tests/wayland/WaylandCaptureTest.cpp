// Captures on the private Wayland session, through the real desktop portal:
// a capture chosen from the tray menu (a StatusNotifierItem, clicked as a
// panel does), the region tool's overlay driven by the virtual pointer, the
// region checked against grim's screenshot, and the result window that
// follows; Escape; and the screen capture permission the portal's answer sets.
#include "WaylandSession.h"
#include "ai/AITestSupport.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "app/ScreenshotManager.h"
#include "results/ViewController.h"
#include "core/AppLog.h"
#include "platform/capture/ScreenCaptureAccess.h"
#include "platform/tray/StatusItem.h"
#include "platform/windowing/WindowList.h"
#include "recognition/TextRecognizer.h"
#include "windows/FloatWindow.h"

#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

#include <sys/stat.h>

using namespace orvantix;
using namespace orvantix::test;
using namespace orvantix::test::wayland;

namespace {

class WaylandCapture : public AIServiceTest {
protected:
    static void SetUpTestSuite() { TrayPanel::start(); }
    static void TearDownTestSuite() { TrayPanel::stop(); }

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "run under scripts/wayland-test-session.sh";
        ASSERT_TRUE(TrayPanel::ready());
        AIServiceTest::SetUp();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        platform::TextRecognizer::setInstance(nullptr);
        appLog().setSink([this](AppLog::Level level, const QString& message) {
            (level == AppLog::Level::error ? errors : infos) << message;
        });
        removeStalePortalFile();
        ASSERT_TRUE(pointer.ready());

        pattern.show();
        ASSERT_TRUE(processEventsUntil(
            [] {
                const auto window = swayWindow(QStringLiteral("Orvantix test pattern"));
                return window && window->visible;
            },
            std::chrono::seconds(60)))
            << describeWindows().toStdString();
    }

    void TearDown() override
    {
        // Never leave an overlay over the output for the next test.
        if (!regionToolGone()) {
            pressKey(QStringLiteral("Escape"));
            processEventsUntil(regionToolGone, std::chrono::seconds(30));
        }
        appLog().setSink({});
    }

    QStringList capturesLeft() const
    {
        return QDir(runtime.path() + "/orvantix").entryList({"*.png"}, QDir::Files);
    }

    QTemporaryDir runtime;
    Pointer pointer;
    PatternWindow pattern;
    QStringList errors, infos;
};

TEST_F(WaylandCapture, ACaptureFromTheTrayMenuTakesTheRegionAsGrimSeesItAndShowsItsWindow)
{
    QtMessages messages;
    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("It is a test pattern.")), wire::sse("[DONE]")}));
    auto service = makeService();
    RunningController controller(service.get());

    // What the controller is handed, before it loads (and later deletes) it.
    struct Delivery {
        QImage image;
        std::optional<QRectF> rect;
        mode_t mode = 0;
    };
    std::optional<Delivery> delivery;
    ScreenshotManager::shared().setEventHandler(
        [&](const QUrl& file, std::optional<QRectF> rect, ViewCEvent event) {
            struct stat info {};
            ::lstat(QFile::encodeName(file.toLocalFile()).constData(), &info);
            delivery = Delivery{QImage(file.toLocalFile()).convertToFormat(QImage::Format_RGB32), rect,
                                info.st_mode & 07777};
            controller.handleCaptureResult(file, rect, event);
        });

    // The tray item, its menu exported to the panel.
    platform::TrayStatusItem tray;
    AppDelegate delegate(AppComponents{});
    MenuManager menu(&tray, nullptr);
    menu.setupMenu(delegate);
    ASSERT_TRUE(tray.isTrayAvailable()) << "the panel's tray is not seen";

    const QImage screen = patternOnScreen(pointer);
    ASSERT_FALSE(screen.isNull()) << "the pattern never showed";

    // The panel clicks "Capture Explain" in the item's menu.
    QDBusInterface host(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                        QStringLiteral("org.orvantix.test.TrayHost"));
    std::optional<bool> clicked;
    bool found = processEventsUntil(
        [&] {
            QDBusPendingReply<bool> reply = host.asyncCall(QStringLiteral("Click"), QStringLiteral("Capture Explain"));
            processEventsUntil([&] { return reply.isFinished(); }, std::chrono::seconds(30));
            clicked = reply.isValid() && reply.value();
            return *clicked;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(found) << "the panel found no \"Capture Explain\" in the tray item's menu";

    ASSERT_TRUE(processEventsUntil(regionToolFullScreen, std::chrono::seconds(60)))
        << "the overlay did not cover the output: " << describeWindows().toStdString();
    // The region holds the pixels under the press and the release.
    const QPoint from(300, 200), to(699, 499);
    ASSERT_TRUE(pointer.drag(from, to));
    ASSERT_TRUE(processEventsUntil([&] { return delivery.has_value(); }, std::chrono::seconds(60)))
        << "no region came back: " << errors.join("; ").toStdString();

    // The region in the program's coordinates, the file private, and its
    // pixels those grim saw there.
    EXPECT_EQ(delivery->rect, QRectF(300, 200, 400, 300));
    EXPECT_EQ(delivery->mode, 0600u);
    EXPECT_EQ(delivery->image, screen.copy(QRect(from, to)));

    // The result window shows, with the region's picture, and the answer.
    ASSERT_TRUE(processEventsUntil([&] { return !controller.windowControllers().empty(); }, std::chrono::seconds(60)));
    FloatWindow* window = controller.windowControllers().back();
    EXPECT_EQ(window->image().convertToFormat(QImage::Format_RGB32), delivery->image);
    const QString ourApp = swayWindow(QStringLiteral("Orvantix test pattern"))->appId;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const QList<SwayWindow> windows = swayWindows();
            return std::any_of(windows.begin(), windows.end(), [&](const SwayWindow& w) {
                return w.appId == ourApp && w.visible && w.name != QStringLiteral("Orvantix test pattern");
            });
        },
        std::chrono::seconds(60)))
        << describeWindows().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return controller.tasksEnded() == 1; }, std::chrono::seconds(120)));
    EXPECT_TRUE(capturesLeft().isEmpty());

    // The window floats at its size, and closes; nothing on the way asked
    // for a window opacity, which Wayland does not have.
    const auto shown = swayWindow(window->windowTitle());
    ASSERT_TRUE(shown) << describeWindows().toStdString();
    EXPECT_TRUE(shown->floating) << describeWindows().toStdString();
    EXPECT_EQ(shown->rect.size(), window->size());
    controller.closeFloatWindow(window);
    ASSERT_TRUE(processEventsUntil([&] { return controller.windowControllers().empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(messages.containing(QStringLiteral("opacity")).isEmpty())
        << messages.containing(QStringLiteral("opacity")).join(QLatin1Char('\n')).toStdString();

    // Without a window list under Wayland the capture went without the
    // window under the mouse, and nothing logged an error for it.
    EXPECT_TRUE(platform::WindowList::instance().onScreenWindows().empty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    // The portal answered, so the permission says granted.
    EXPECT_EQ(platform::ScreenCaptureAccess::instance().preflight(), platform::ScreenCaptureAccess::Status::granted);
    ScreenshotManager::shared().setEventHandler({});
}

TEST_F(WaylandCapture, EscapeEndsTheCaptureWithoutAFileOrADelivery)
{
    ScreenshotManager manager;
    int deliveries = 0, failures = 0;
    manager.setEventHandler([&](const QUrl&, std::optional<QRectF>, ViewCEvent) { ++deliveries; });
    manager.setFailureHandler([&](const QString&) { ++failures; });
    manager.runCaptureTool(ViewCEvent::captureTODO);
    ASSERT_TRUE(processEventsUntil(regionToolFullScreen, std::chrono::seconds(60))) << describeWindows().toStdString();

    // A key that comes before the overlay has the keyboard (and its keymap)
    // goes elsewhere: Escape again until the overlay goes.
    ASSERT_TRUE(processEventsUntil(
        [] {
            if (regionToolGone())
                return true;
            pressKey(QStringLiteral("Escape"));
            return regionToolGone();
        },
        std::chrono::seconds(60)))
        << describeWindows().toStdString();
    QTest::qWait(300); // time for a delivery that should not come
    EXPECT_EQ(deliveries, 0);
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(capturesLeft().isEmpty());
    EXPECT_FALSE(QFile::exists("/tmp/out.png")) << "the portal's file was left behind";
}

} // namespace
