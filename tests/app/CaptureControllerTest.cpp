// The capture controller: where a region's window goes, the capture
// notifications, the result windows' lifetime and the application in front.
#include "CaptureTestSupport.h"

#include "app/ScreenshotManager.h"
#include "fakes/FakeWindowList.h"
#include "windows/WindowPlacement.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace orvantix;
using namespace orvantix::test;
using platform::RunningApplication;
using platform::ScreenFrame;

namespace {

inline void PrintTo(const QRectF& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

TEST(CaptureContentRect, FollowsTheRegionOrCentresTheImageOnTheMouse)
{
    struct Case {
        const char* what;
        std::optional<QRectF> rect;
        std::optional<QRectF> primary;
        double scale;
        QPointF mouse;
        QSize pixels;
        QRectF expected;
    };
    const QRectF primary900(0, 0, 1440, 900);
    const Case cases[] = {
        {"a region is flipped at the primary screen's height", QRectF(100, 50, 300, 200), primary900, 2,
         QPointF(5, 5), QSize(600, 400), QRectF(100, 650, 300, 200)},
        {"without a primary screen the region stays as delivered", QRectF(100, 50, 300, 200), std::nullopt, 1,
         QPointF(5, 5), QSize(300, 200), QRectF(100, 50, 300, 200)},
        {"no region, scale 2", std::nullopt, primary900, 2, QPointF(1000.7, 700.2), QSize(1200, 800),
         QRectF(700, 500, 600, 400)},
        {"no region, scale 1, odd sizes", std::nullopt, primary900, 1, QPointF(500, 400), QSize(301, 201),
         QRectF(350, 300, 301, 201)},
        {"no region, left of the primary screen: toward zero", std::nullopt, primary900, 1, QPointF(-100.7, 300.5),
         QSize(400, 300), QRectF(-300, 150, 400, 300)},
        // 2 x 0.4 is below one: the half-size division still divides by one.
        {"no region, a scale below one half", std::nullopt, primary900, 0.4, QPointF(500, 400), QSize(100, 60),
         QRectF(400, 340, 250, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ViewController::captureContentRect(c.rect, c.primary, c.scale, c.mouse, c.pixels), c.expected);
    }
}

TEST(CaptureMouseScreen, TheFirstScreenHoldingTheMouseFromItsTopEdgeDown)
{
    // A primary screen 1440 x 900 and a secondary one of scale 2 to its right,
    // its top 100 points lower (bottom-left coordinates).
    const std::vector<ScreenFrame> screens = {{QRectF(0, 0, 1440, 900), 1}, {QRectF(1440, -200, 1280, 1000), 2}};
    struct Case {
        QPointF mouse;
        std::optional<qreal> scale; // of the screen found; none: no screen
    };
    const Case cases[] = {
        {QPointF(700, 450), 1},
        {QPointF(2000, 0), 2},
        {QPointF(0, 900), 1},          // the top row of the primary screen
        {QPointF(0, 0), std::nullopt}, // below its bottom row, left of the other
        {QPointF(1440, 800), 2},       // the secondary's left column
        {QPointF(1439.5, 900), 1},
        {QPointF(3000, 10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse.x() << ", " << c.mouse.y());
        const auto screen = ViewController::mouseScreen(screens, c.mouse);
        ASSERT_EQ(screen.has_value(), c.scale.has_value());
        if (screen) {
            EXPECT_EQ(screen->scale, *c.scale);
        }
    }
}

class CaptureController : public CaptureFixture {
protected:
    QStringList filesLeft() const { return QDir(files.path()).entryList(QDir::Files); }
};

TEST_F(CaptureController, WithItsRelayObservesTheThirteenEventsAndKeepsTheApplicationInFront)
{
    // The relay the seven captures, the controller the six regenerations.
    for (ViewCEvent event : allViewCEvents())
        EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(rawValue(event)), 1)
            << rawValue(event).toStdString();
    relay.reset();
    for (ViewCEvent event : captureEvents())
        EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(rawValue(event)), 0);
    // The application in front at start was noted (and kept in front) by the
    // relay, and handed to the controller.
    EXPECT_EQ(controller->oldApp(), RunningApplication{0x2a00007});
    ASSERT_EQ(workspace->activations.size(), 1u);
    EXPECT_EQ(workspace->activations.front(), RunningApplication{0x2a00007});

    // Released, it observes nothing.
    controller.reset();
    for (ViewCEvent event : allViewCEvents())
        EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(rawValue(event)), 0);
    controller = std::make_unique<ScriptedController>();
}

TEST_F(CaptureController, WithoutAnApplicationInFrontNothingIsActivated)
{
    workspace->frontmost.reset();
    workspace->activations.clear();
    ScriptedController another;
    another.viewDidLoad();
    const auto anotherRelay = relayTo(another);
    EXPECT_FALSE(anotherRelay->frontApplication());
    EXPECT_FALSE(another.oldApp());
    EXPECT_TRUE(workspace->activations.empty());
}

TEST_F(CaptureController, ACaptureNameRunsTheRegionToolForItsEvent)
{
    const auto started = [&] {
        QMutexLocker lock(&launcher->mutex);
        return launcher->starts.size();
    };
    // A dictionary with a new capture is ignored; names that are no event, or
    // a regeneration without its dictionary, start nothing.
    NotificationCenter::defaultCenter().post(QStringLiteral("Capture Explain"),
                                             QVariantMap{{QStringLiteral("ignored"), 1}});
    ASSERT_EQ(started(), 1u);
    NotificationCenter::defaultCenter().post(QStringLiteral("capture explain"));
    NotificationCenter::defaultCenter().post(QStringLiteral("Capture Explain "));
    NotificationCenter::defaultCenter().post(QStringLiteral("reCaptureSummary"));
    EXPECT_EQ(started(), 1u);
    EXPECT_TRUE(controller->windowControllers().empty());

    // The tool's delivery reaches the controller through the shared manager,
    // with the event it was started for.
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("ok")));
    const QUrl file = screenshot(300, 200);
    ScreenshotManager::shared().deliverCapture(file, QRectF(100, 50, 300, 200), ViewCEvent::captureExplain);
    ++tasksStarted;
    ASSERT_EQ(controller->windowControllers().size(), 1u);
    EXPECT_EQ(controller->windowControllers().front()->menuEventType(), ViewCEvent::captureExplain);
}

TEST_F(CaptureController, ARegionBecomesAWindowOverItWhoseTaskDeletesTheFile)
{
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("Noon it is.")));
    // Held, so that the task is still running when the window is looked at:
    // with fast fakes it may otherwise end before handleCaptureResult returns.
    controller->holdRequests = true;
    auto list = FakeWindowList::install({{QRectF(0, 0, 800, 600), QStringLiteral("Mail"), QStringLiteral("Inbox")}});
    const QUrl file = screenshot(300, 200);
    controller->handleCaptureResult(file, QRectF(100, 50, 300, 200), ViewCEvent::captureSummary);
    ++tasksStarted;

    ASSERT_EQ(controller->windowControllers().size(), 1u);
    FloatWindow* window = controller->windowControllers().front();
    EXPECT_EQ(window->floatDelegate(), controller.get());
    EXPECT_TRUE(window->isVisible());
    // Centred over the region, flipped at the primary screen's height.
    const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    const QRectF region(100, primaryHeight - 250, 300, 200);
    const QRectF expected = placeFloatWindow(QSizeF(300, 200), false, region, FloatWindow::visibleFrame(),
                                             window->minimumSizeHint());
    EXPECT_EQ(window->originalRect(), expected);
    EXPECT_TRUE(spinning(window));

    controller->holdRequests = false;
    ASSERT_TRUE(waitForTasks());
    EXPECT_FALSE(spinning(window));
    EXPECT_EQ(window->ocrText(), "Meeting at noon");
    ASSERT_TRUE(window->promptCtx());
    EXPECT_EQ(window->promptCtx()->appInfo, (ApplicationInfo{"Mail", "Inbox"}));
    EXPECT_FALSE(QFileInfo::exists(file.toLocalFile()));
}

TEST_F(CaptureController, WithoutARegionTheWindowIsCentredOnTheMouse)
{
    controller->answers.push_back(ScriptedController::whole(QString()));
    QCursor::setPos(400, 300);
    controller->handleCaptureResult(screenshot(200, 100), std::nullopt, ViewCEvent::captureRephrase);
    ++tasksStarted;
    ASSERT_EQ(controller->windowControllers().size(), 1u);
    const QPointF mouse = platform::ScreenCoordinates::mouseLocation();
    const QRectF region = ViewController::captureContentRect(std::nullopt, QRectF(), 1, mouse, QSize(200, 100));
    const FloatWindow* window = controller->windowControllers().front();
    EXPECT_EQ(window->originalRect(), placeFloatWindow(QSizeF(200, 100), false, region, FloatWindow::visibleFrame(),
                                                       window->minimumSizeHint()));
}

TEST_F(CaptureController, AFileThatIsNoImageEndsTheCaptureSilentlyAndStays)
{
    LogCapture log;
    const QString path = files.filePath(QStringLiteral("broken.png"));
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    controller->handleCaptureResult(QUrl::fromLocalFile(path), QRectF(100, 50, 300, 200), ViewCEvent::captureTODO);
    controller->handleCaptureResult(QUrl::fromLocalFile(files.filePath("missing.png")), std::nullopt,
                                    ViewCEvent::captureTODO);
    EXPECT_TRUE(controller->windowControllers().empty());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(controller->tasksEnded, 0);
}

TEST_F(CaptureController, ClosingFadesOutDropsAndHandsTheKeyboardOn)
{
    controller->holdRequests = true; // the windows keep spinning meanwhile
    FloatWindow* older = capture(ViewCEvent::captureSummary, "older.png");
    FloatWindow* newer = capture(ViewCEvent::captureTranslate, "newer.png");
    ASSERT_TRUE(older && newer);
    const QPointer<FloatWindow> olderAlive(older);
    const QPointer<FloatWindow> newerAlive(newer);
    workspace->activations.clear();

    // A window the controller does not hold is left alone.
    FloatWindow stranger(QRectF(10, 10, 100, 80), QImage(100, 80, QImage::Format_RGB32), ViewCEvent::captureExplain);
    controller->closeFloatWindow(&stranger);
    controller->removeFloatWindow(&stranger);
    EXPECT_TRUE(stranger.isVisible());
    EXPECT_EQ(controller->windowControllers().size(), 2u);

    // The older one: until its fade ends it stays in the list.
    controller->closeFloatWindow(older);
    controller->closeFloatWindow(older); // a second close before the fade ends
    EXPECT_EQ(controller->windowControllers().size(), 2u);
    ASSERT_TRUE(processEventsUntil([&] { return olderAlive.isNull(); }));
    EXPECT_EQ(controller->windowControllers(), std::vector<FloatWindow*>{newer});
    EXPECT_TRUE(processEventsUntil([&] { return newer->isActiveWindow(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(workspace->activations.empty());

    // The last one: the application in front at start comes back, once.
    controller->closeFloatWindow(newer);
    ASSERT_TRUE(processEventsUntil([&] { return newerAlive.isNull(); }));
    EXPECT_TRUE(controller->windowControllers().empty());
    EXPECT_EQ(workspace->activations, std::vector<RunningApplication>{RunningApplication{0x2a00007}});

    controller->holdRequests = false;
}

TEST_F(CaptureController, AResizeOfAnyWindowRescalesTheKeyResultWindow)
{
    controller->holdRequests = true;
    FloatWindow* window = capture(ViewCEvent::captureExplain);
    ASSERT_TRUE(window);
    const QRectF original = window->originalRect();
    QWidget settingsWindow;
    settingsWindow.resize(300, 200);
    settingsWindow.show();
    settingsWindow.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return settingsWindow.isActiveWindow(); }, std::chrono::seconds(5)));

    // Not the key window: its own resize leaves its scale.
    window->resize(int(original.width() * 1.5), int(original.height() * 1.5));
    EXPECT_DOUBLE_EQ(window->windowScale(), 1.0);

    // Key now: a resize of another window recomputes it from its size.
    window->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }, std::chrono::seconds(5)));
    settingsWindow.resize(400, 300);
    EXPECT_DOUBLE_EQ(window->windowScale(), windowScaleFor(QSizeF(window->size()), original.size()));
    EXPECT_GT(window->windowScale(), 1.2);

    controller->holdRequests = false;
}

} // namespace
