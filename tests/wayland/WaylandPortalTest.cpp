// The program on a Wayland session whose portal is the tests' fake: a
// refusing portal and a missing one reach the user as a readable message in
// a window, and the permission follows; the capture shortcuts are bound
// through the portal's GlobalShortcuts and a press starts a capture. A
// screenshot that is all black is refused and nothing is sent.
#include "WaylandSession.h"
#include "ai/AITestSupport.h"
#include "app/AppDelegate.h"
#include "app/ScreenshotManager.h"
#include "app/ViewController.h"
#include "core/AppLog.h"
#include "core/NotificationCenter.h"
#include "platform/capture/ScreenCaptureAccess.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/portal/PortalGlobalShortcuts.h"
#include "support/FakePortal.h"
#include "support/TestSettings.h"

#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::test;
using namespace orvantix::test::wayland;
using Status = platform::ScreenCaptureAccess::Status;

namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");

class WaylandPortal : public AIServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "run under scripts/wayland-test-session.sh --no-portal";
        AIServiceTest::SetUp();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        appLog().setSink([this](AppLog::Level level, const QString& message) {
            (level == AppLog::Level::error ? errors : infos) << message;
        });
        platform::ScreenCaptureAccess::setInstance(nullptr);
        platform::GlobalShortcuts::setInstance(nullptr);
    }
    void TearDown() override
    {
        // Never leave a region tool's overlay for the next test.
        if (!regionToolGone()) {
            processEventsUntil(
                [] {
                    if (regionToolGone())
                        return true;
                    pressKey(QStringLiteral("Escape"));
                    return false;
                },
                std::chrono::seconds(60));
        }
        platform::GlobalShortcuts::setInstance(nullptr);
        platform::ScreenCaptureAccess::setInstance(nullptr);
        appLog().setSink({});
    }

    // The message window's text once it shows, on screen as sway has it.
    static QString failureShown(ViewController& controller)
    {
        if (!processEventsUntil([&] { return controller.captureFailureWindow() != nullptr; }, std::chrono::seconds(60)))
            return {};
        auto* box = qobject_cast<QMessageBox*>(controller.captureFailureWindow());
        if (!processEventsUntil(
                [&] {
                    const auto window = swayWindow(box->windowTitle());
                    return window && window->visible;
                },
                std::chrono::seconds(60)))
            return QStringLiteral("(not on screen: %1)").arg(describeWindows());
        return box->text() + QLatin1Char(' ') + box->informativeText();
    }

    // A desktop-sized picture in a file the fake portal hands out.
    QString desktopPicture(const QString& name, const std::function<void(QPainter&)>& paint)
    {
        QImage image(QGuiApplication::primaryScreen()->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        paint(painter);
        painter.end();
        const QString path = pictures.filePath(name);
        image.save(path);
        return path;
    }

    QTemporaryDir runtime, pictures;
    QStringList errors, infos;
};

TEST_F(WaylandPortal, AShortcutBoundThroughThePortalStartsACaptureAndARefusalIsShownInAWindow)
{
    FakePortal portal(portalName, QStringLiteral("refuse:2"));
    ASSERT_TRUE(portal.ready());
    // The platform's choice under Wayland: the portal, since it offers them.
    auto* shortcuts = qobject_cast<platform::PortalGlobalShortcuts*>(&platform::GlobalShortcuts::instance());
    ASSERT_NE(shortcuts, nullptr) << "global shortcuts do not go through the portal";

    ViewController controller;
    controller.viewDidLoad();
    AppDelegate delegate(AppComponents{});
    delegate.registerHotKeys();
    QSignalSpy bound(shortcuts, &platform::PortalGlobalShortcuts::bound);
    shortcuts->setShortcut(QStringLiteral("Capture Explain"),
                           platform::Shortcut{0x11, platform::CarbonModifier::control | platform::CarbonModifier::option});
    ASSERT_TRUE(processEventsUntil([&] { return bound.size() >= 1; }, std::chrono::seconds(30)));

    ASSERT_TRUE(portal.press(QStringLiteral("capture-explain")));
    const QString shown = failureShown(controller);
    EXPECT_TRUE(shown.contains(QStringLiteral("could not capture the screen")))
        << shown.toStdString() << " log: " << (infos + errors).join("; ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("refused the screenshot"))) << shown.toStdString();
    EXPECT_TRUE(regionToolGone()) << describeWindows().toStdString();
    EXPECT_TRUE(portal.callNames().contains(QStringLiteral("Screenshot")));
    // The user learns it once more from the permission, and the log has it.
    EXPECT_TRUE(processEventsUntil([] { return platform::ScreenCaptureAccess::instance().preflight() == Status::refused; }));
    EXPECT_TRUE(errors.filter(QStringLiteral("Screen capture failed: The desktop refused")).size() == 1)
        << errors.join("; ").toStdString();
}

TEST_F(WaylandPortal, WithoutAPortalTheUserReadsWhatToInstall)
{
    // No portal on the bus: shortcuts fall back, captures say why they fail.
    EXPECT_EQ(qobject_cast<platform::PortalGlobalShortcuts*>(&platform::GlobalShortcuts::instance()), nullptr);

    ViewController controller;
    controller.viewDidLoad();
    ScreenshotManager::shared().runCaptureTool(ViewCEvent::captureSummary);
    const QString shown = failureShown(controller);
    EXPECT_TRUE(shown.contains(QStringLiteral("No desktop portal offers screenshots"))) << shown.toStdString();
    EXPECT_TRUE(processEventsUntil(
        [] { return platform::ScreenCaptureAccess::instance().preflight() == Status::unavailable; }));
}

TEST_F(WaylandPortal, AnAllBlackScreenshotIsAFailedCaptureAndNothingIsSent)
{
    const QString black = desktopPicture(QStringLiteral("black.png"), [](QPainter&) {});
    FakePortal portal(portalName, QStringLiteral("grant:") + black);
    ASSERT_TRUE(portal.ready());
    Pointer pointer; // for a region, should one be offered
    ASSERT_TRUE(pointer.ready());
    auto service = makeService();
    ViewController controller;
    controller.setAIService(service.get());
    controller.viewDidLoad();
    int tasksEnded = 0;
    QObject::connect(&controller, &ViewController::captureTaskEnded, &controller, [&] { ++tasksEnded; });

    NotificationCenter::defaultCenter().post(rawValue(ViewCEvent::captureSummary));
    ASSERT_TRUE(processEventsUntil([&] { return controller.captureFailureWindow() || regionToolFullScreen(); },
                                   std::chrono::seconds(60)))
        << describeWindows().toStdString();
    if (!controller.captureFailureWindow()) {
        // The black picture was offered for a region: take one, as a user
        // would, and see what is sent.
        pointer.drag(QPoint(300, 200), QPoint(699, 499));
        processEventsUntil([&] { return tasksEnded == 1; }, std::chrono::seconds(120));
        FAIL() << "the black screen was offered for a region; requests sent: " << mock.requests().size();
    }
    const QString shown = failureShown(controller);
    EXPECT_TRUE(shown.contains(QStringLiteral("all black"))) << shown.toStdString();
    EXPECT_EQ(errors.filter(QStringLiteral("all black")).size(), 1) << errors.join("; ").toStdString();
    EXPECT_TRUE(controller.windowControllers().empty());
    EXPECT_TRUE(mock.requests().isEmpty());
    EXPECT_TRUE(QDir(runtime.path() + "/orvantix").entryList({"*.png"}, QDir::Files).isEmpty());
}

} // namespace
