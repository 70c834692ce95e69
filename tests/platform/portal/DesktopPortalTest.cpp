// The desktop portal's requests against the tests' fake portal on the test
// session's bus: screenshots with every answer the portal may give, the
// screen capture permission that follows them, and global shortcuts bound
// and fired through the portal.
#include "core/SettingsStore.h"
#include "platform/capture/ScreenCaptureAccess.h"
#include "platform/capture/screencapture/DesktopPicture.h"
#include "platform/portal/ScreenshotPortal.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/portal/PortalGlobalShortcuts.h"
#include "support/FakePortal.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvantix;
using platform::PortalAnswer;
using platform::ScreenshotPortal;
using Status = platform::ScreenCaptureAccess::Status;

namespace {

// Vertical bands of hue every 10 pixels, plus a black 20-pixel square at a third of the width and
// height, (106, 66) for 320 by 200. A shifted, scaled or recoloured copy would therefore not
// compare equal.
QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 10)
        painter.fillRect(x, 0, 10, size.height(), QColor::fromHsv((x * 7) % 360, 200, 220));
    painter.fillRect(size.width() / 3, size.height() / 3, 20, 20, Qt::black);
    return image;
}

class DesktopPortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake portal and every client here use the session bus, so no test can run without
        // one.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests need a session bus";
        picture = pattern(QSize(320, 200));
        // The fake is told to hand out this file when it grants a screenshot.
        ASSERT_TRUE(picture.save(folder.filePath("desktop.png")));
    }

    // A copy the fake hands out and the client must delete.
    QStringList portalFilesLeft() const
    {
        // Comparing this list before and after a screenshot shows whether the client deleted the
        // copy it was given.
        return QDir(QDir::tempPath()).entryList({QStringLiteral("fake-portal-*.png")});
    }

    test::TestSettings settings;
    QTemporaryDir folder;
    QImage picture;
};

TEST_F(DesktopPortalTest, AScreenshotComesBackAsTheImageAndThePortalsFileIsDeleted)
{
    const QStringList before = portalFilesLeft();
    // The second argument is the screenshot mode; grant: followed by a path makes the fake answer
    // with that picture.
    test::FakePortal portal({}, "grant:" + folder.filePath("desktop.png"));
    ASSERT_TRUE(portal.ready());

    ScreenshotPortal client(QDBusConnection::sessionBus(), portal.name());
    const ScreenshotPortal::Result result = client.takeAndWait(30000);
    EXPECT_EQ(result.answer, PortalAnswer::granted) << result.message.toStdString();
    // Converted to RGB32 because the loaded PNG may be in another format; every pixel must match
    // the pattern.
    EXPECT_EQ(result.image.convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_EQ(portalFilesLeft(), before);

    // Without the portal's own dialog, and with a handle token of its own.
    const QJsonArray call = portal.calls().first().toArray();
    EXPECT_EQ(call[0].toString(), "Screenshot");
    const QJsonObject options = call[2].toObject();
    // interactive false asks for no dialog of the portal's own; the handle_token lets the client
    // choose its request object's path.
    EXPECT_EQ(options["interactive"], QJsonValue(false));
    EXPECT_FALSE(options["handle_token"].toString().isEmpty());
}

TEST_F(DesktopPortalTest, EveryOtherAnswerIsAReadableRefusalOrFailure)
{
    struct Case {
        const char* mode;
        PortalAnswer answer;
        const char* words; // in the message
    };
    // Both refusal codes map to refused. None gives unavailable. An https URI and a file URI that
    // does not exist both give failed. Each message must contain the listed words.
    const Case cases[] = {
        {"refuse:1", PortalAnswer::refused, "refused the screenshot"},
        {"refuse:2", PortalAnswer::refused, "refused the screenshot"},
        {"none", PortalAnswer::unavailable, "No desktop portal offers screenshots"},
        {"uri:https://example.invalid/shot.png", PortalAnswer::failed, "not a local file"},
        {"uri:file:///nonexistent/orvantix/shot.png", PortalAnswer::failed, "could not read"},
    };
    test::FakePortal portal;
    ASSERT_TRUE(portal.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        portal.setScreenshotMode(QString::fromUtf8(c.mode));
        // A new client for each case, so nothing carries over from the previous mode.
        ScreenshotPortal client(QDBusConnection::sessionBus(), portal.name());
        const ScreenshotPortal::Result result = client.takeAndWait(30000);
        EXPECT_EQ(result.answer, c.answer);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.words))) << result.message.toStdString();
    }
}

TEST_F(DesktopPortalTest, NoPortalOnTheBusAndAPortalThatNeverAnswers)
{
    // A bus name nobody owns: the call cannot be delivered, and the answer is unavailable.
    ScreenshotPortal nobody(QDBusConnection::sessionBus(), QStringLiteral("org.orvantix.test.NobodyHere"));
    const ScreenshotPortal::Result missing = nobody.takeAndWait(30000);
    EXPECT_EQ(missing.answer, PortalAnswer::unavailable);
    EXPECT_TRUE(missing.message.contains("No desktop portal")) << missing.message.toStdString();

    test::FakePortal portal({}, "silent");
    ASSERT_TRUE(portal.ready());
    ScreenshotPortal client(QDBusConnection::sessionBus(), portal.name());
    // A 500 ms limit keeps the wait short against a fake set to silent, which does not reply.
    const ScreenshotPortal::Result silent = client.takeAndWait(500);
    EXPECT_EQ(silent.answer, PortalAnswer::failed);
    EXPECT_TRUE(silent.message.contains("did not answer")) << silent.message.toStdString();
}

TEST_F(DesktopPortalTest, APortalThatLeavesTheBusMidRequestFailsThenAndThere)
{
    // Held by pointer so the fake can be destroyed partway through the request.
    auto portal = std::make_unique<test::FakePortal>(QString(), "silent");
    ASSERT_TRUE(portal->ready());
    ScreenshotPortal client(QDBusConnection::sessionBus(), portal->name());
    std::vector<ScreenshotPortal::Result> finished;
    QObject::connect(&client, &ScreenshotPortal::finished,
                     [&](const ScreenshotPortal::Result& result) { finished.push_back(result); });
    // take() returns at once; the answer comes later through the finished signal.
    client.take();
    ASSERT_TRUE(test::processEventsUntil([&] { return portal->callNames().contains("Screenshot"); }));

    // Destroying the fake drops its bus name; the client must notice the owner leaving instead of
    // waiting out its limit.
    portal.reset(); // crashed, or restarted: the request is lost with it
    ASSERT_TRUE(test::processEventsUntil([&] { return !finished.empty(); }, std::chrono::seconds(30)))
        << "nobody noticed that the portal went";
    EXPECT_EQ(finished.front().answer, PortalAnswer::failed);
    EXPECT_TRUE(finished.front().message.contains("left the session bus")) << finished.front().message.toStdString();
    // One more pass of events confirms no second finished signal follows the first.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(DesktopPortalTest, ACancelledScreenshotIsWithdrawnFromThePortalAndReportsNothing)
{
    test::FakePortal portal({}, "silent");
    ASSERT_TRUE(portal.ready());
    ScreenshotPortal client(QDBusConnection::sessionBus(), portal.name());
    int finished = 0;
    QObject::connect(&client, &ScreenshotPortal::finished, [&] { ++finished; });
    client.take();
    ASSERT_TRUE(test::processEventsUntil([&] { return portal.callNames().contains("Screenshot"); }));

    // cancel() must close the request on the portal through Request.Close and emit nothing.
    client.cancel();
    ASSERT_TRUE(test::processEventsUntil([&] { return portal.callNames().contains("Request.Close"); }))
        << "the request was left open on the portal";
    // After a round trip to the fake, finished must still not have been emitted.
    ASSERT_TRUE(portal.sync());
    EXPECT_EQ(finished, 0);
}

TEST_F(DesktopPortalTest, ThePermissionIsWhatThePortalLastAnswered)
{
    // On X11 nothing is asked.
    platform::LinuxScreenCaptureAccess x11(false);
    // With the first argument false, preflight reports granted before anything is asked.
    EXPECT_EQ(x11.preflight(), Status::granted);
    x11.request();

    test::FakePortal portal({}, "refuse:2");
    ASSERT_TRUE(portal.ready());
    platform::LinuxScreenCaptureAccess access(true, QDBusConnection::sessionBus(), portal.name());
    QSignalSpy changes(&access, &platform::ScreenCaptureAccess::statusChanged);
    // Before any request, with no stored answer, the status is notYetAsked.
    EXPECT_EQ(access.preflight(), Status::notYetAsked);

    // request() takes a screenshot through the portal, and the answer arrives as one statusChanged
    // signal.
    access.request();
    ASSERT_TRUE(test::processEventsUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(changes.takeFirst().at(0).value<Status>(), Status::refused);
    EXPECT_EQ(access.preflight(), Status::refused);

    portal.setScreenshotMode("grant:" + folder.filePath("desktop.png"));
    access.request();
    // The size is back to 1 because takeFirst removed the earlier signal.
    ASSERT_TRUE(test::processEventsUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(access.preflight(), Status::granted);
    // Each request makes one Screenshot call, two in all.
    EXPECT_EQ(portal.callNames(), QStringList({"Screenshot", "Screenshot"}));

    // What the region tool reports of its captures counts the same; a
    // failure says nothing about the permission.
    access.notePortalAnswer(PortalAnswer::failed);
    EXPECT_EQ(access.preflight(), Status::granted);
    access.notePortalAnswer(PortalAnswer::unavailable);
    EXPECT_EQ(access.preflight(), Status::unavailable);

    // Kept in the settings: a new process starts from the last answer.
    EXPECT_EQ(platform::LinuxScreenCaptureAccess(true).preflight(), Status::unavailable);
}

class PortalShortcutsTest : public DesktopPortalTest {
protected:
    // 0x11 with control and option is stored in settings as carbonKeyCode 17 and carbonModifiers
    // 6144, as checked below.
    static platform::Shortcut controlAltT() { return {0x11, platform::CarbonModifier::control | platform::CarbonModifier::option}; }
    static platform::Shortcut superF5() { return {0x60, platform::CarbonModifier::command}; }
};

TEST_F(PortalShortcutsTest, TriggersAndIdentifiersAsThePortalNamesThem)
{
    // Modifier names come before the key's name; CTRL comes before ALT and before SHIFT, and
    // command becomes LOGO.
    EXPECT_EQ(platform::PortalGlobalShortcuts::triggerFor(controlAltT()), "CTRL+ALT+t");
    EXPECT_EQ(platform::PortalGlobalShortcuts::triggerFor(superF5()), "LOGO+F5");
    EXPECT_EQ(platform::PortalGlobalShortcuts::triggerFor({0x24, platform::CarbonModifier::shift | platform::CarbonModifier::control}),
              "CTRL+SHIFT+Return");
    // A key code with no known name gives an empty trigger.
    EXPECT_EQ(platform::PortalGlobalShortcuts::triggerFor({0x7fff, 0}), "");
    // The identifier is the name lowercased, with its blank turned into a hyphen.
    EXPECT_EQ(platform::PortalGlobalShortcuts::shortcutId("Capture TODO"), "capture-todo");
}

TEST_F(PortalShortcutsTest, StoredShortcutsAreBoundThroughThePortalAndFireOnRelease)
{
    test::FakePortal portal;
    ASSERT_TRUE(portal.ready());
    // available() checks that the portal under that name offers global shortcuts.
    EXPECT_TRUE(platform::PortalGlobalShortcuts::available(QDBusConnection::sessionBus(), portal.name()));

    platform::PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.name());
    QSignalSpy bound(&shortcuts, &platform::PortalGlobalShortcuts::bound);
    shortcuts.setShortcut("Capture TODO", controlAltT());
    shortcuts.setShortcut("Capture Explain", superF5());
    // The stored form is the one every desktop shares.
    EXPECT_EQ(sharedDefaults().string("shortcuts/Capture TODO"),
              QStringLiteral("{\"carbonKeyCode\":17,\"carbonModifiers\":6144}"));

    QObject owner;
    int todo = 0, explain = 0;
    shortcuts.onKeyUp("Capture TODO", &owner, [&] { ++todo; });
    shortcuts.onKeyUp("Capture Explain", &owner, [&] { ++explain; });
    // Binding waits for the event loop, so both setShortcut calls and both handlers still give a
    // single bound signal.
    ASSERT_TRUE(test::processEventsUntil([&] { return bound.size() == 1; }));
    // One session, bound once, with both shortcuts.
    EXPECT_EQ(portal.callNames(), QStringList({"CreateSession", "BindShortcuts"}));
    const QJsonObject sessions = portal.boundShortcuts();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.keys().first(), shortcuts.sessionHandle());
    QMap<QString, QJsonObject> offered;
    // Each offered shortcut is an array of its id and its options; they are collected by id so the
    // check does not depend on order.
    for (const QJsonValue& each : sessions.begin()->toArray())
        offered.insert(each.toArray()[0].toString(), each.toArray()[1].toObject());
    EXPECT_EQ(offered.keys(), QStringList({"capture-explain", "capture-todo"}));
    EXPECT_EQ(offered["capture-todo"]["preferred_trigger"].toString(), "CTRL+ALT+t");
    EXPECT_EQ(offered["capture-todo"]["description"].toString(), "Capture TODO");

    // Pressed and released: the handler runs once, on the main thread.
    ASSERT_TRUE(portal.press("capture-todo"));
    ASSERT_TRUE(test::processEventsUntil([&] { return todo == 1; }));
    EXPECT_EQ(explain, 0);

    // While a recorder listens nothing fires, and nothing is bound anew.
    shortcuts.setPaused(true);
    ASSERT_TRUE(portal.press("capture-explain"));
    // A round trip to the fake makes sure the paused press was handled before unpausing, so it
    // cannot count as a later press.
    ASSERT_TRUE(portal.sync());
    shortcuts.setPaused(false);
    ASSERT_TRUE(portal.press("capture-todo"));
    ASSERT_TRUE(test::processEventsUntil([&] { return todo == 2; }));
    EXPECT_EQ(explain, 0);
    EXPECT_EQ(portal.callNames(), QStringList({"CreateSession", "BindShortcuts"}));

    // Clearing one binds the rest in a new session; the old one is closed.
    const QString first = shortcuts.sessionHandle();
    // nullopt clears the shortcut.
    shortcuts.setShortcut("Capture TODO", std::nullopt);
    ASSERT_TRUE(test::processEventsUntil([&] { return bound.size() == 2; }));
    // The remaining shortcut is bound under a new session handle.
    EXPECT_NE(shortcuts.sessionHandle(), first);
    EXPECT_EQ(portal.callNames(),
              QStringList({"CreateSession", "BindShortcuts", "Session.Close", "CreateSession", "BindShortcuts"}));
    EXPECT_FALSE(portal.press("capture-todo"));
    ASSERT_TRUE(portal.press("capture-explain"));
    ASSERT_TRUE(test::processEventsUntil([&] { return explain == 1; }));
    EXPECT_EQ(todo, 2);
}

TEST_F(PortalShortcutsTest, ThePortalsOwnChoiceOfKeysIsReportedAndTheStoredFormKept)
{
    test::FakePortal portal;
    ASSERT_TRUE(portal.ready());
    portal.setTrigger("capture-todo", "CTRL+SHIFT+F9");
    platform::PortalGlobalShortcuts shortcuts(QDBusConnection::sessionBus(), portal.name());
    QSignalSpy bound(&shortcuts, &platform::PortalGlobalShortcuts::bound);
    shortcuts.setShortcut("Capture TODO", controlAltT());
    QObject owner;
    int fired = 0;
    shortcuts.onKeyUp("Capture TODO", &owner, [&] { ++fired; });
    ASSERT_TRUE(test::processEventsUntil([&] { return bound.size() == 1; }));
    // boundTriggers reports the portal's choice, while shortcut() still returns the stored key, so
    // the settings are left as they were.
    EXPECT_EQ(shortcuts.boundTriggers().value("Capture TODO"), "CTRL+SHIFT+F9");
    EXPECT_EQ(shortcuts.shortcut("Capture TODO"), controlAltT());
    ASSERT_TRUE(portal.press("capture-todo"));
    EXPECT_TRUE(test::processEventsUntil([&] { return fired == 1; }));
}

TEST_F(PortalShortcutsTest, WithoutThePortalsShortcutsNothingIsOffered)
{
    // The third argument false makes a fake without the global shortcuts interface.
    test::FakePortal portal({}, "refuse:2", false);
    ASSERT_TRUE(portal.ready());
    EXPECT_FALSE(platform::PortalGlobalShortcuts::available(QDBusConnection::sessionBus(), portal.name()));
    // A name nobody owns also reports unavailable.
    EXPECT_FALSE(platform::PortalGlobalShortcuts::available(QDBusConnection::sessionBus(),
                                                            QStringLiteral("org.orvantix.test.NobodyHere")));
}

TEST(DesktopPicture, EachScreenGetsItsPartAtThePicturesResolution)
{
    // Two screens side by side, the second lower, taken at twice their size.
    QImage desktop(2 * 3000, 2 * 1200, QImage::Format_RGB32);
    desktop.fill(Qt::white);
    QPainter painter(&desktop);
    painter.fillRect(0, 0, 2 * 1920, 2 * 1080, Qt::red);
    painter.fillRect(2 * 1920, 2 * 120, 2 * 1080, 2 * 1080, Qt::blue);
    painter.end();
    // Geometries are logical. The picture is 6000 by 2400 while the screens span 3000 by 1200, so
    // each part doubles: the screen at (1920, 120) becomes a 2160 by 2160 crop from (3840, 240).
    const auto pictures = screencapture::splitDesktopPicture(desktop, {QRect(0, 0, 1920, 1080), QRect(1920, 120, 1080, 1080)});
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].size(), QSize(3840, 2160));
    EXPECT_EQ(pictures[1].size(), QSize(2160, 2160));
    // (3839, 2159) is the last red pixel, the first screen's bottom right corner.
    EXPECT_EQ(pictures[0].pixelColor(3839, 2159), QColor(Qt::red));
    EXPECT_EQ(pictures[1].pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(pictures[1].pixelColor(2159, 2159), QColor(Qt::blue));

    // A screen left of the primary one (negative coordinates), one to one.
    QImage two(200, 100, QImage::Format_RGB32);
    two.fill(Qt::green);
    QPainter(&two).fillRect(0, 0, 100, 100, Qt::black);
    // The screens span x from -100 to 100, so the screen at -100 takes the black left half and the
    // one at 0 takes the green right half.
    const auto sides = screencapture::splitDesktopPicture(two, {QRect(0, 0, 100, 100), QRect(-100, 0, 100, 100)});
    ASSERT_EQ(sides.size(), 2u);
    EXPECT_EQ(sides[0].pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(sides[1].pixelColor(99, 99), QColor(Qt::black));

    // A null picture, or no screens, gives no pictures at all.
    EXPECT_TRUE(screencapture::splitDesktopPicture(QImage(), {QRect(0, 0, 10, 10)}).empty());
    EXPECT_TRUE(screencapture::splitDesktopPicture(two, {}).empty());
}

TEST(DesktopPicture, OnlyAPictureWithNothingButBlackIsAllBlack)
{
    const auto filled = [](QImage::Format format, QColor colour) {
        QImage image(64, 48, format);
        image.fill(colour);
        return image;
    };
    // Takes the image by value, so black itself stays unchanged for the later cases.
    const auto withPixel = [](QImage image, QPoint at, QColor colour) {
        image.setPixelColor(at, colour);
        return image;
    };
    const QImage black = filled(QImage::Format_RGB32, Qt::black);
    struct Case {
        const char* name;
        QImage picture;
        bool allBlack;
    };
    // Transparent black counts as black, and so do the 24-bit and grey formats. A single pixel one
    // step off black in either corner does not count, and neither does a very dark desktop or a
    // null image.
    const Case cases[] = {
        {"black", black, true},
        {"black and transparent, as XWayland hands it out", filled(QImage::Format_ARGB32_Premultiplied, Qt::transparent),
         true},
        {"black in 24 bits", filled(QImage::Format_RGB888, Qt::black), true},
        {"black in grey levels", filled(QImage::Format_Grayscale8, Qt::black), true},
        {"one dark pixel in the last corner", withPixel(black, QPoint(63, 47), QColor(0, 0, 1)), false},
        {"one dark pixel in the first corner", withPixel(black, QPoint(0, 0), QColor(1, 0, 0)), false},
        {"a dark desktop", filled(QImage::Format_RGB32, QColor(12, 12, 14)), false},
        {"a white one", filled(QImage::Format_RGB32, Qt::white), false},
        {"no picture at all", QImage(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screencapture::isAllBlack(c.picture), c.allBlack);
    }
}

} // namespace
