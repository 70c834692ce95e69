// Whole captures on the X display: a capture event runs the real region tool,
// xdotool drags over a window showing known text, Tesseract reads it, the
// mock server answers as the model service would, and the result window
// shows the answer (or the TODO editor the item, which saving writes to a
// vdir calendar).
#include "KnownTextWindow.h"
#include "ai/AITestSupport.h"
#include "app/ScreenshotManager.h"
#include "results/ViewController.h"
#include "support/InProcessResults.h"
#include "core/NotificationCenter.h"
#include "fakes/FakeTextRecognizer.h"
#include "recognition/TextRecognizer.h"
#include "todo/editor/TODOEventView.h"
#include "todo/store/VdirCalendarStore.h"
#include "windows/FloatWindow.h"
#include "windows/ProgressIndicator.h"
#include "windows/ResultView.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// The text of the answer page's content, once the page has it.
QString pageText(FloatWindow& window)
{
    // Uses a shared pointer because the callback may still run after a timed-out wait has
    // returned; the lambda's own copy keeps the slot alive.
    auto result = std::make_shared<std::optional<QVariant>>();
    window.resultView()->webView()->page()->runJavaScript(
        QStringLiteral("document.getElementById('content') ? document.getElementById('content').textContent : ''"),
        [result](const QVariant& value) { *result = value; });
    // After 30 seconds without an answer, the function yields an empty string through value_or.
    processEventsUntil([&] { return result->has_value(); }, std::chrono::seconds(30));
    return result->value_or(QVariant()).toString();
}

class CaptureEndToEnd : public AIServiceTest {
protected:
    void SetUp() override
    {
        // The region tool and xdotool drive a real X display, so any other platform skips the
        // whole fixture.
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
        AIServiceTest::SetUp();
        // Screenshots then land under this temporary directory, where screenshotsLeft looks for
        // them.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // Points the vdir calendar root at a temporary directory, so the saving test can count the
        // .ics files written there.
        sharedDefaults().setValue(platform::VdirSettingsKey::root, calendars.path());
        // Clears any installed recognizer instance; only the pixels test installs a fake, after
        // this point.
        platform::TextRecognizer::setInstance(nullptr);
        service = makeService();

        controller = std::make_unique<ViewController>();
        // The service is attached before viewDidLoad, and the relay is made only once the
        // controller is set up.
        controller->setAIService(service.get());
        controller->viewDidLoad();
        relay = relayTo(*controller);
        // Counts ended tasks, so that tests and TearDown can wait until they catch up with
        // tasksStarted.
        QObject::connect(controller.get(), &ViewController::captureTaskEnded, controller.get(),
                         [this] { ++tasksEnded; });

        showKnownTextWindow(label);
    }

    void TearDown() override
    {
        // Waits for every started task before destroying the controller, so that no task ends on a
        // destroyed controller. The relay made for the controller is released first.
        endRegionTools();
        if (controller)
            processEventsUntil([&] { return tasksEnded >= tasksStarted; }, std::chrono::seconds(60));
        relay.reset();
        controller.reset();
    }

    // The device pixels of 420 by 120 points of the text, starting at a
    // pixel that no whole point names on a scaled screen.
    QRect textPixels() const
    {
        const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        // Starts 10 points into the label. At a ratio of 1.5 the size is 630 by 180 device pixels.
        return {pixelOffWholePoints(devicePixel(label.mapToGlobal(QPointF(10, 10))), ratio),
                QSize(int(std::lround(420 * ratio)), int(std::lround(120 * ratio)))};
    }

    // Posts `event`, drags over the text and returns the capture's window.
    FloatWindow* captureText(ViewCEvent event)
    {
        NotificationCenter::defaultCenter().post(rawValue(event));
        // Posting the event name starts the region tool; the drag is pointless until its overlay
        // is up.
        if (!processEventsUntil(regionToolShown, std::chrono::seconds(60))) {
            ADD_FAILURE() << "the region tool did not show its overlay";
            return nullptr;
        }
        const QRect pixels = textPixels();
        if (!dragWithMouse(pixels.topLeft(), pixels.bottomRight())) {
            ADD_FAILURE() << "xdotool failed";
            return nullptr;
        }
        if (!processEventsUntil([&] { return !controller->windowControllers().empty(); }, std::chrono::seconds(60))) {
            ADD_FAILURE() << "no result window";
            return nullptr;
        }
        // Counted only once a window exists, so a failed capture leaves no task for TearDown to
        // wait on.
        ++tasksStarted;
        // Takes the last window, which is the newest one.
        return controller->windowControllers().back();
    }

    // Recognition alone may take minutes on a busy machine.
    bool waitForTask()
    {
        return processEventsUntil([&] { return tasksEnded >= tasksStarted; }, std::chrono::seconds(300));
    }

    QStringList screenshotsLeft() const
    {
        // An empty result means the finished task deleted its screenshot file.
        return QDir(runtime.path() + "/orvantix").entryList({"*.png"}, QDir::Files);
    }

    // The answer page's text, trimmed, once it reads `expected` (or what it
    // reads then).
    static QString pageTextBecoming(FloatWindow& window, const QString& expected)
    {
        // Polls for up to 60 seconds and returns the last text read even when it never matches, so
        // the caller's EXPECT_EQ shows what the page held.
        QString text;
        processEventsUntil(
            [&] {
                text = pageText(window).trimmed();
                return text == expected;
            },
            std::chrono::seconds(60));
        return text;
    }

    QTemporaryDir runtime;
    QTemporaryDir calendars;
    std::unique_ptr<AIService> service;
    std::unique_ptr<ViewController> controller;
    std::unique_ptr<CaptureRelay> relay;
    QLabel label;
    int tasksStarted = 0;
    int tasksEnded = 0;
};

} // namespace

TEST_F(CaptureEndToEnd, ASummaryStreamsIntoTheWindowOverTheRecognisedText)
{
    // The first chunk carries no content and must add nothing; the markdown then reads "**Total:**
    // 42 EUR".
    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk(std::nullopt)),
                                           wire::sse(wire::chatChunk("**Total:** ")),
                                           wire::sse(wire::chatChunk("42 EUR")), wire::sse("[DONE]")}));
    FloatWindow* window = captureText(ViewCEvent::captureSummary);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTask());

    EXPECT_EQ(window->ocrText(), knownText);
    EXPECT_EQ(window->modelName(), "gpt-4o");
    EXPECT_EQ(window->resultView()->accumulatedMarkdown(), "**Total:** 42 EUR");
    // The page's textContent drops the bold markup of the rendered markdown.
    EXPECT_EQ(pageTextBecoming(*window, "Total: 42 EUR"), "Total: 42 EUR");
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    // The toolbar label reports the elapsed time in seconds once the stream ends.
    EXPECT_TRUE(window->toolbarView()->popUpLabel()->text().endsWith(" seconds"));

    const QList<RecordedRequest> requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, gatewayPath("/openai/chat/completions"));
    const QJsonArray messages = requests[0].jsonBody().value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    // The user message quotes the recognised text as "Task text: " followed by the text in double
    // quotes.
    EXPECT_EQ(messages[1].toObject().value("content").toString(), "Task text: \"" + knownText + "\"");
    EXPECT_EQ(screenshotsLeft(), QStringList());
}

TEST_F(CaptureEndToEnd, ATodoIsShownInTheEditorAndSavingWritesItsCalendarFile)
{
    const QString answer = QStringLiteral(R"({"title": "Pay invoice 2024", )"
                                          R"("startDate": "2030-05-02T08:00:00.000Z", )"
                                          R"("endDate": "2030-05-02T09:00:00.000Z"})");
    // A plain JSON completion is used here rather than a stream, and the request asks for a
    // response_format.
    mock.script(MockResponse::json(200, wire::chatCompletion(answer)));
    FloatWindow* window = captureText(ViewCEvent::captureTODO);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTask());
    EXPECT_EQ(screenshotsLeft(), QStringList());

    EXPECT_EQ(window->ocrText(), knownText);
    TODOEventView* editor = window->todoEventView();
    ASSERT_TRUE(editor->eventResponse());
    EXPECT_EQ(editor->titleLabel()->text(), "Pay invoice 2024");
    ASSERT_TRUE(editor->calendarData());
    EXPECT_EQ(editor->calendarData()->todotype, TodoType::event);
    ASSERT_EQ(mock.requests().size(), 1);
    EXPECT_TRUE(mock.requests()[0].jsonBody().contains("response_format"));

    // "Add & Close": the event is written and the window goes.
    const QPointer<FloatWindow> alive(window);
    // The action button saves the event and closes the window; QPointer then sees the window
    // deleted.
    window->toolbarView()->actionButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return alive.isNull(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(controller->windowControllers().empty());

    QStringList saved;
    // Searches subdirectories, since the store may file the event below the root; exactly one file
    // must be there.
    for (QDirIterator it(calendars.path(), {"*.ics"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        saved << it.next();
    ASSERT_EQ(saved.size(), 1);
    QFile file(saved.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ics = file.readAll();
    EXPECT_TRUE(ics.contains("BEGIN:VEVENT"));
    EXPECT_TRUE(ics.contains("SUMMARY:Pay invoice 2024"));
}

TEST_F(CaptureEndToEnd, AStreamCutOffMidwayKeepsItsPiecesAndShowsTheError)
{
    // The third event breaks off mid-JSON and the connection closes. The two whole chunks must
    // survive as "First second".
    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("First ")), wire::sse(wire::chatChunk("second")),
                                           "data: {\"choices\":[{\"del"})
                    .closeAbruptly());
    FloatWindow* window = captureText(ViewCEvent::captureRephrase);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTask());

    EXPECT_EQ(window->resultView()->accumulatedMarkdown(), "First second");
    EXPECT_EQ(pageTextBecoming(*window, "First second"), "First second");
    EXPECT_TRUE(window->toolbarView()->popUpLabel()->text().startsWith("The request to 127.0.0.1 failed"))
        << window->toolbarView()->popUpLabel()->text().toStdString();
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    EXPECT_EQ(screenshotsLeft(), QStringList());
}

TEST_F(CaptureEndToEnd, TheWindowLandsOverTheRegionAndHoldsExactlyItsPixels)
{
    // On a scaled screen too: the region tool and this program count the
    // region in the same points, and the image is the screen's own pixels.
    // What the text reads is not at stake here, and recognising the larger
    // images of a scaled screen takes minutes on a loaded machine: a stand-in
    // reads it.
    auto recognizer = std::make_shared<FakeTextRecognizer::State>();
    recognizer->answer = FakeTextRecognizer::lines({knownText});
    // Installed after SetUp cleared the instance, so this test alone reads through the fake and
    // can inspect the images it received.
    platform::TextRecognizer::setInstance(std::make_unique<FakeTextRecognizer>(recognizer));
    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("Noted.")), wire::sse("[DONE]")}));
    // The display is captured before the drag, so the reference pixels show the text window
    // without the overlay.
    const QImage display = displayScreenshot();
    ASSERT_FALSE(display.isNull()) << "import could not take the display";
    const QRect pixels = textPixels();
    FloatWindow* window = captureText(ViewCEvent::captureExplain);
    ASSERT_TRUE(window);

    EXPECT_TRUE(window->image().convertToFormat(QImage::Format_RGB32) == display.copy(pixels))
        << "the captured image is not what the screen showed at " << pixels.x() << "," << pixels.y() << " "
        << pixels.width() << "x" << pixels.height() << " (got " << window->image().width() << "x"
        << window->image().height() << ")";

    // Centred over the region, as far as the screen lets it.
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // Turns the device-pixel region back into points to find where the window should centre.
    const QPointF regionCentre = QRectF(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio,
                                        pixels.height() / ratio)
                                     .center();
    const QRectF frame(window->geometry());
    const QRectF screen(QGuiApplication::primaryScreen()->availableGeometry());
    // The window centres on the region but is clamped so the whole frame stays within the
    // available geometry; 1.5 points of slack absorb rounding.
    const QPointF expected(
        std::clamp(regionCentre.x(), screen.left() + frame.width() / 2, screen.right() - frame.width() / 2),
        std::clamp(regionCentre.y(), screen.top() + frame.height() / 2, screen.bottom() - frame.height() / 2));
    EXPECT_NEAR(frame.center().x(), expected.x(), 1.5) << "region centre " << regionCentre.x();
    EXPECT_NEAR(frame.center().y(), expected.y(), 1.5) << "region centre " << regionCentre.y();
    EXPECT_TRUE(frame.contains(regionCentre));
    ASSERT_TRUE(waitForTask());
    // The recognizer got exactly one image, made of the same screen pixels as the window's image.
    ASSERT_EQ(recognizer->images.size(), 1);
    EXPECT_TRUE(recognizer->images.front().convertToFormat(QImage::Format_RGB32) == display.copy(pixels));
    EXPECT_EQ(window->resultView()->accumulatedMarkdown(), "Noted.");
}

TEST_F(CaptureEndToEnd, AFailedRequestKeepsItsErrorInTheWindowAfterTheToastFades)
{
    // A 503 status whose error message must reach the toast.
    mock.script(MockResponse::json(503, R"({"error":{"message":"The model is overloaded, try again later."}})"));
    FloatWindow* window = captureText(ViewCEvent::captureSummary);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTask());

    ToastLabel* toast = window->toolbarView()->popUpLabel();
    const QString error = toast->text();
    EXPECT_TRUE(error.contains("The model is overloaded")) << error.toStdString();
    // The toast fades out after its time...
    ASSERT_TRUE(processEventsUntil([&] { return !toast->isToastRunning(); }, std::chrono::seconds(30)));
    // Once the toast has finished its run, its opacity is zero.
    EXPECT_EQ(toast->opacity(), 0.0);
    // ...and the window still says what happened.
    EXPECT_EQ(pageTextBecoming(*window, error), error);
    // No markdown arrived, so the page shows the error text and nothing else.
    EXPECT_EQ(window->resultView()->accumulatedMarkdown(), QString());
}
