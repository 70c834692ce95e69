// The program on a Wayland session whose portal is the tests' fake: a
// refusing portal and a missing one reach the user as a readable message in
// a window, and the permission follows; the capture shortcuts are bound
// through the portal's GlobalShortcuts and a press starts a capture. A
// portal that keeps the user waiting gets a notice that can cancel, one that
// leaves the bus ends the capture at once, and one capture runs at a time; a
// screenshot that is all black is refused and nothing is sent.
#include "WaylandSession.h"
#include "ai/AITestSupport.h"
#include "app/AppDelegate.h"
#include "app/ScreenshotManager.h"
#include "platform/capture/ScreenshotTurn.h"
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
#include <QTest>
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
        // Never leave a region tool (its notice or overlay) for the next test.
        if (!regionToolGone() || waitingNotices() > 0) {
            processEventsUntil(
                [] {
                    if (regionToolGone() && waitingNotices() == 0)
                        return true;
                    pressKey(QStringLiteral("Escape"));
                    return false;
                },
                std::chrono::seconds(60));
        }
        ScreenshotManager::shared().setEventHandler({});
        platform::GlobalShortcuts::setInstance(nullptr);
        platform::ScreenCaptureAccess::setInstance(nullptr);
        appLog().setSink({});
    }

    // The message window's text once it shows, on screen as sway has it.
    static QString failureShown(RunningController& controller)
    {
        const CaptureRelay& relay = controller.relay();
        if (!processEventsUntil([&] { return relay.captureFailureWindow() != nullptr; }, std::chrono::seconds(60)))
            return {};
        auto* box = qobject_cast<QMessageBox*>(relay.captureFailureWindow());
        if (!processEventsUntil(
                [&] {
                    const auto window = swayWindow(box->windowTitle());
                    return window && window->visible;
                },
                std::chrono::seconds(60)))
            return QStringLiteral("(not on screen: %1)").arg(describeWindows());
        return box->text() + QLatin1Char(' ') + box->informativeText();
    }

    // Escape until the region tool's notice has gone: a key that comes
    // before the notice has the keyboard goes elsewhere.
    static bool cancelNotice()
    {
        return processEventsUntil(
            [] {
                if (waitingNotices() == 0)
                    return true;
                pressKey(QStringLiteral("Escape"));
                return waitingNotices() == 0;
            },
            std::chrono::seconds(60));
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

    RunningController controller;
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

    RunningController controller;
    ScreenshotManager::shared().runCaptureTool(ViewCEvent::captureSummary);
    const QString shown = failureShown(controller);
    EXPECT_TRUE(shown.contains(QStringLiteral("No desktop portal offers screenshots"))) << shown.toStdString();
    EXPECT_TRUE(processEventsUntil(
        [] { return platform::ScreenCaptureAccess::instance().preflight() == Status::unavailable; }));
}

TEST_F(WaylandPortal, ASilentPortalGetsAWaitingNoticeUntilItAnswersThenTheRegionIsItsPicture)
{
    FakePortal portal(portalName, QStringLiteral("silent"));
    ASSERT_TRUE(portal.ready());
    Pointer pointer;
    ASSERT_TRUE(pointer.ready());
    ScreenshotManager manager;
    std::optional<QImage> delivered;
    manager.setEventHandler([&](const QUrl& file, std::optional<QRectF>, ViewCEvent) {
        delivered = QImage(file.toLocalFile()).convertToFormat(QImage::Format_RGB32);
    });
    int failures = 0;
    manager.setFailureHandler([&](const QString&) { ++failures; });

    manager.runCaptureTool(ViewCEvent::captureExplain);
    // The portal has not answered, and will not until told: the user reads
    // that Orvantix waits for the desktop.
    ASSERT_TRUE(processEventsUntil([] { return waitingNotices() == 1; }, std::chrono::seconds(60)))
        << "no waiting notice: " << describeWindows().toStdString();
    EXPECT_TRUE(regionToolGone());
    EXPECT_EQ(portal.callNames().count(QStringLiteral("Screenshot")), 1);

    // The desktop answers late: the notice goes and the region comes from
    // the picture it gave.
    const QString picture = desktopPicture(QStringLiteral("late.png"), [](QPainter& painter) {
        for (int x = 0; x < 1920; x += 24)
            painter.fillRect(x, 0, 24, 1080, QColor::fromHsv((x / 24 * 41) % 360, 200, 220));
    });
    portal.setScreenshotMode(QStringLiteral("grant:") + picture);
    ASSERT_EQ(portal.answerPending(), 1u);
    ASSERT_TRUE(processEventsUntil(regionToolFullScreen, std::chrono::seconds(60))) << describeWindows().toStdString();
    EXPECT_EQ(waitingNotices(), 0);
    ASSERT_TRUE(pointer.drag(QPoint(100, 100), QPoint(339, 219)));
    ASSERT_TRUE(processEventsUntil([&] { return delivered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*delivered, QImage(picture).convertToFormat(QImage::Format_RGB32).copy(100, 100, 240, 120));
    EXPECT_EQ(failures, 0);
}

// The desktop answers only once the notice is on the screen (after asking
// the user, say), so its picture shows the notice: that picture is not the
// frozen screen. The notice goes and the portal is asked once more; the
// region is what the screen shows without it.
TEST_F(WaylandPortal, APictureTakenWhileTheNoticeShowsIsTakenAgainWithoutTheNotice)
{
    FakePortal portal(portalName, QStringLiteral("silent"));
    ASSERT_TRUE(portal.ready());
    Pointer pointer;
    ASSERT_TRUE(pointer.ready());
    PatternWindow pattern;
    pattern.show();
    const QImage screen = patternOnScreen(pointer);
    ASSERT_FALSE(screen.isNull()) << "the pattern never showed";
    ScreenshotManager manager;
    std::optional<QImage> delivered;
    manager.setEventHandler([&](const QUrl& file, std::optional<QRectF>, ViewCEvent) {
        delivered = QImage(file.toLocalFile()).convertToFormat(QImage::Format_RGB32);
    });
    QStringList failures;
    manager.setFailureHandler([&](const QString& message) { failures << message; });

    manager.runCaptureTool(ViewCEvent::captureExplain);
    ASSERT_TRUE(processEventsUntil([] { return waitingNotices() == 1; }, std::chrono::seconds(60)))
        << "no waiting notice: " << describeWindows().toStdString();
    const QRect notice = swayWindow(waitingNoticeTitle)->rect;
    // The notice is drawn on the screen.
    ASSERT_TRUE(processEventsUntil([&] { return grimScreenshot().copy(notice) != screen.copy(notice); },
                                   std::chrono::seconds(60)));

    // The desktop takes its picture now, the notice in it.
    portal.setScreenshotMode(QStringLiteral("grim"));
    ASSERT_EQ(portal.answerPending(), 1u);
    ASSERT_TRUE(processEventsUntil(regionToolFullScreen, std::chrono::seconds(60)))
        << describeWindows().toStdString() << " " << failures.join("; ").toStdString();
    EXPECT_EQ(waitingNotices(), 0);
    EXPECT_EQ(portal.callNames().count(QStringLiteral("Screenshot")), 2);

    // A region over where the notice was holds the pattern.
    ASSERT_TRUE(pointer.drag(notice.topLeft(), notice.bottomRight()));
    ASSERT_TRUE(processEventsUntil([&] { return delivered.has_value(); }, std::chrono::seconds(60)))
        << failures.join("; ").toStdString();
    EXPECT_EQ(*delivered, screen.copy(notice));
    EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
}

// A desktop that each time answers only once the notice shows never gives a
// picture without it: after three the capture fails with a message, and
// nothing is delivered.
TEST_F(WaylandPortal, ADesktopThatAlwaysAnswersLateFailsTheCaptureAfterThreePictures)
{
    FakePortal portal(portalName, QStringLiteral("silent"));
    ASSERT_TRUE(portal.ready());
    const QString picture = desktopPicture(QStringLiteral("late.png"), [](QPainter& painter) {
        painter.fillRect(0, 0, 1920, 1080, Qt::darkCyan);
    });
    ScreenshotManager manager;
    int deliveries = 0;
    manager.setEventHandler([&](const QUrl&, std::optional<QRectF>, ViewCEvent) { ++deliveries; });
    QStringList failures;
    manager.setFailureHandler([&](const QString& message) { failures << message; });

    manager.runCaptureTool(ViewCEvent::captureExplain);
    for (int ask = 1; ask <= 3; ++ask) {
        SCOPED_TRACE(ask);
        ASSERT_TRUE(processEventsUntil(
            [&] { return portal.callNames().count(QStringLiteral("Screenshot")) == ask; }, std::chrono::seconds(60)));
        ASSERT_TRUE(processEventsUntil([] { return waitingNotices() == 1; }, std::chrono::seconds(60)))
            << describeWindows().toStdString();
        ASSERT_EQ(portal.answerPendingWith(QStringLiteral("grant:") + picture), 1u);
    }
    ASSERT_TRUE(processEventsUntil([&] { return !failures.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(failures.front().contains(QStringLiteral("waiting notice was on the screen"))) << failures.front().toStdString();
    EXPECT_TRUE(processEventsUntil([] { return regionToolGone() && waitingNotices() == 0; }));
    EXPECT_EQ(portal.callNames().count(QStringLiteral("Screenshot")), 3);
    EXPECT_EQ(deliveries, 0);
}

TEST_F(WaylandPortal, OneCaptureAtATimeAndTheWaitingNoticeCancelsIt)
{
    FakePortal portal(portalName, QStringLiteral("silent"));
    ASSERT_TRUE(portal.ready());
    RunningController controller;
    ScreenshotManager& manager = ScreenshotManager::shared();
    int deliveries = 0;
    manager.setEventHandler([&](const QUrl&, std::optional<QRectF>, ViewCEvent) { ++deliveries; });

    manager.runCaptureTool(ViewCEvent::captureExplain);
    ASSERT_TRUE(processEventsUntil([] { return waitingNotices() == 1; }, std::chrono::seconds(60)))
        << describeWindows().toStdString();

    // A second capture while the first waits starts no second tool: the
    // notice in front stays the only one, and the log says why.
    manager.runCaptureTool(ViewCEvent::captureSummary);
    EXPECT_EQ(infos.filter(QStringLiteral("already under way")).size(), 1) << infos.join("; ").toStdString();
    QTest::qWait(2000); // time for a second tool to ask, which it must not
    EXPECT_EQ(portal.callNames().count(QStringLiteral("Screenshot")), 1);
    EXPECT_EQ(waitingNotices(), 1) << describeWindows().toStdString();

    // Cancelling ends the capture without a word and withdraws the request.
    ASSERT_TRUE(cancelNotice()) << describeWindows().toStdString();
    ASSERT_TRUE(processEventsUntil(
        [&] { return portal.callNames().contains(QStringLiteral("Request.Close")); }, std::chrono::seconds(30)))
        << "the portal's request was left open";
    QTest::qWait(300); // time for a delivery or a message that should not come
    EXPECT_EQ(deliveries, 0);
    EXPECT_EQ(controller.relay().captureFailureWindow(), nullptr);

    // Once it has ended, the next capture starts.
    ASSERT_TRUE(processEventsUntil([] { return platform::ScreenshotTurn::holder().isEmpty(); }))
        << "the cancelled capture never ended";
    manager.runCaptureTool(ViewCEvent::captureSummary);
    ASSERT_TRUE(processEventsUntil(
        [&] { return portal.callNames().count(QStringLiteral("Screenshot")) == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(processEventsUntil([] { return waitingNotices() == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(cancelNotice());
}

TEST_F(WaylandPortal, APortalThatLeavesTheBusEndsTheCaptureWithAMessage)
{
    auto portal = std::make_unique<FakePortal>(portalName, QStringLiteral("silent"));
    ASSERT_TRUE(portal->ready());
    RunningController controller;
    ScreenshotManager::shared().runCaptureTool(ViewCEvent::captureExplain);
    ASSERT_TRUE(processEventsUntil(
        [&] { return portal->callNames().contains(QStringLiteral("Screenshot")); }, std::chrono::seconds(60)));

    // The portal goes (it crashed, or was restarted) with the request open,
    // and stays away: the capture fails now, not when the wait runs out.
    portal.reset();
    const QString shown = failureShown(controller);
    EXPECT_TRUE(shown.contains(QStringLiteral("left the session bus"))) << shown.toStdString();
    EXPECT_EQ(errors.filter(QStringLiteral("Screen capture failed: ")).size(), 1) << errors.join("; ").toStdString();
    EXPECT_TRUE(processEventsUntil([] { return regionToolGone() && waitingNotices() == 0; }));
    // That says nothing about the permission.
    EXPECT_EQ(platform::ScreenCaptureAccess::instance().preflight(), Status::notYetAsked);
}

TEST_F(WaylandPortal, AnAllBlackScreenshotIsAFailedCaptureAndNothingIsSent)
{
    const QString black = desktopPicture(QStringLiteral("black.png"), [](QPainter&) {});
    FakePortal portal(portalName, QStringLiteral("grant:") + black);
    ASSERT_TRUE(portal.ready());
    Pointer pointer; // for a region, should one be offered
    ASSERT_TRUE(pointer.ready());
    auto service = makeService();
    RunningController controller(service.get());

    NotificationCenter::defaultCenter().post(rawValue(ViewCEvent::captureSummary));
    ASSERT_TRUE(processEventsUntil([&] { return controller.relay().captureFailureWindow() || regionToolFullScreen(); },
                                   std::chrono::seconds(60)))
        << describeWindows().toStdString();
    if (!controller.relay().captureFailureWindow()) {
        // The black picture was offered for a region: take one, as a user
        // would, and see what is sent.
        pointer.drag(QPoint(300, 200), QPoint(699, 499));
        processEventsUntil([&] { return controller.tasksEnded() == 1; }, std::chrono::seconds(120));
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
