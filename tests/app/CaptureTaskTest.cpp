// The capture task over a scripted model: what it shows in which window, in
// which order, how it fails, and that its screenshot file goes every time.
#include "CaptureTestSupport.h"

#include "ai/GeminiClient.h"
#include "support/AnimationClock.h"
#include "support/OutputCapture.h"
#include "todo/editor/TODOEventView.h"
#include "windows/PageTestSupport.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// Matches a recorded toast that shows the elapsed time, such as "toast:3.14 seconds". It is
// anchored at both ends, so it matches only unprefixed steps; steps get a window index prefix once
// two or more windows are tracked.
const QRegularExpression timeToast(QStringLiteral(R"(^toast:\d+\.\d\d seconds$)"));

// Reads the text last set on the window's toolbar pop-up label, which is where the task's toasts
// appear; tests use it to see which window a toast reached.
QString toastText(const FloatWindow* window)
{
    return window->toolbarView()->popUpLabel()->text();
}

// Adds to the shared capture fixture a check that the task has deleted the screenshot file the
// fixture wrote for it.
class CaptureTask : public CaptureFixture {
protected:
    // The default name is the one capture() uses by default, so a test that captures under another
    // name must pass that name here.
    bool fileGone(const QString& name = QStringLiteral("capture.png")) const
    {
        return !QFileInfo::exists(files.filePath(name));
    }
};

// The elapsed time is rounded to two decimals and always shows both of them. So 12.005 becomes
// "12.01" and 0 becomes "0.00".
TEST(CaptureTaskTime, TwoDecimalsThenSeconds)
{
    EXPECT_EQ(ViewController::timeText(3.14159), "3.14 seconds");
    EXPECT_EQ(ViewController::timeText(0), "0.00 seconds");
    EXPECT_EQ(ViewController::timeText(12.005), "12.01 seconds");
}

TEST_F(CaptureTask, AWholeAnswerClearsRendersAppendsRendersThenToastsAndFocuses)
{
    // The same flow runs for a markdown answer and for an empty one. Clearing `tracked` at the end
    // of each pass keeps it under two windows, so the second pass still records unprefixed steps.
    for (const QString& answer : {QStringLiteral("**Noon** it is."), QString()}) {
        SCOPED_TRACE(answer.toStdString());
        controller->steps.clear();
        controller->answers.push_back(ScriptedController::whole(answer));
        FloatWindow* window = capture(ViewCEvent::captureSummary);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitForTasks());

        // A whole answer renders twice: first with nothing accumulated, then with the answer. Only
        // after that come the time toast and the focus on the action button.
        ASSERT_EQ(controller->steps.size(), 4) << controller->steps.join(" | ").toStdString();
        EXPECT_EQ(controller->steps[0], "render:");
        EXPECT_EQ(controller->steps[1], "render:" + answer);
        EXPECT_TRUE(timeToast.match(controller->steps[2]).hasMatch()) << controller->steps[2].toStdString();
        EXPECT_EQ(controller->steps[3], "focus");
        EXPECT_FALSE(spinning(window));
        EXPECT_EQ(window->resultView()->accumulatedMarkdown(), answer);
        EXPECT_TRUE(fileGone());
        controller->tracked.clear();
    }
}

// A stream reverses the order of a whole answer. The time toast comes first, then one render per
// piece, each render showing everything accumulated so far, and nothing is focused at the end.
TEST_F(CaptureTask, AStreamRendersOncePerPieceAfterOneToastAndFocusesNothing)
{
    AsyncStream<QString> stream;
    controller->answers.push_back(ScriptedController::stream(stream));
    FloatWindow* window = capture(ViewCEvent::captureExplain);
    ASSERT_TRUE(window);
    // Waits until the request is made before looking at the spinner, so the spinner check does not
    // race the task's start.
    ASSERT_TRUE(processEventsUntil([&] { return controller->requests.size() == 1; }));
    // Spinning until the first piece.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(spinning(window));
    EXPECT_TRUE(controller->steps.isEmpty());

    auto writer = stream.writer();
    writer.push(QStringLiteral("One, "));
    // The first piece gives three steps at once: the time toast, an empty render, and the render
    // of "One, ". The spinner stops with it.
    ASSERT_TRUE(processEventsUntil([&] { return controller->steps.size() == 3; }));
    EXPECT_FALSE(spinning(window));
    writer.push(QStringLiteral("two, "));
    writer.push(QStringLiteral("three."));
    writer.finish();
    ASSERT_TRUE(waitForTasks());

    ASSERT_EQ(controller->steps.size(), 5) << controller->steps.join(" | ").toStdString();
    EXPECT_TRUE(timeToast.match(controller->steps[0]).hasMatch());
    EXPECT_EQ(controller->steps.mid(1), (QStringList{"render:", "render:One, ", "render:One, two, ",
                                                     "render:One, two, three."}));
    EXPECT_TRUE(fileGone());
}

// The stream is fully written, including its failure, before the capture starts. So the task reads
// both pieces and then meets the error.
TEST_F(CaptureTask, AStreamThatFailsKeepsItsPiecesAndShowsTheErrorOnItsWindow)
{
    LogCapture log;
    AsyncStream<QString> stream;
    auto writer = stream.writer();
    writer.push(QStringLiteral("First "));
    writer.push(QStringLiteral("second"));
    // Judging by the checks below, the third argument is the text shown in the toast and on the
    // page, and the fourth is what goes into the log.
    writer.fail(std::make_exception_ptr(Error("NSURLErrorDomain", -1005, "The network connection was lost.",
                                              "connection lost after 2 pieces")));
    controller->answers.push_back(ScriptedController::stream(stream));
    FloatWindow* window = capture(ViewCEvent::captureTranslate);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTasks());

    const QStringList& steps = controller->steps;
    // The first step, the time toast that comes before the pieces, is not checked here. The error
    // toast follows the last render, and the rendered pieces stay on the page.
    ASSERT_EQ(steps.size(), 5) << steps.join(" | ").toStdString();
    EXPECT_EQ(steps.mid(1, 3), (QStringList{"render:", "render:First ", "render:First second"}));
    EXPECT_EQ(steps[4], "toast:The network connection was lost.");
    EXPECT_EQ(window->resultView()->accumulatedMarkdown(), "First second");
    EXPECT_EQ(toastText(window), "The network connection was lost.");
    EXPECT_FALSE(spinning(window));
    EXPECT_TRUE(log.lines().contains("error: Failed to call AI service: connection lost after 2 pieces"));
    EXPECT_TRUE(fileGone());
}

// A stream that ends without any piece gives the time toast and one empty render. No focus
// follows, just as for other streams.
TEST_F(CaptureTask, AStreamWithoutAnyPieceEndsLikeAnEmptyAnswer)
{
    AsyncStream<QString> stream;
    stream.writer().finish();
    controller->answers.push_back(ScriptedController::stream(stream));
    FloatWindow* window = capture(ViewCEvent::capturePrompt);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTasks());

    ASSERT_EQ(controller->steps.size(), 2) << controller->steps.join(" | ").toStdString();
    EXPECT_TRUE(timeToast.match(controller->steps[0]).hasMatch());
    EXPECT_EQ(controller->steps[1], "render:");
    EXPECT_FALSE(spinning(window));
    EXPECT_TRUE(fileGone());
}

TEST_F(CaptureTask, ANewCaptureAsksTheSettingsModelWithTheScenesPrompt)
{
    struct Case {
        std::optional<QString> setting;
        ModelName expected;
    };
    // The setting is written only when a case has one, and the unset case comes first, so each
    // later case starts from the value the case before it set. "gpt-4" names no known model and
    // falls back to gpt-4o, like the unset case.
    const Case cases[] = {
        {std::nullopt, ModelName::gpt4o},
        {QStringLiteral("gpt-4"), ModelName::gpt4o},
        {QStringLiteral("qwen-plus"), ModelName::qwen},
        {QStringLiteral("gemini-1.5-flash"), ModelName::gemini},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.value_or("unset").toStdString());
        if (c.setting)
            sharedDefaults().setValue(SettingsKey::modelName, *c.setting);
        controller->requests.clear();
        controller->answers.push_back(ScriptedController::whole(QStringLiteral("ok")));
        FloatWindow* window = capture(ViewCEvent::captureRephrase);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitForTasks());
        ASSERT_EQ(controller->requests.size(), 1u);
        const ModelRequest& request = controller->requests.front();
        EXPECT_EQ(request.model, c.expected);
        EXPECT_EQ(request.event, ViewCEvent::captureRephrase);
        // The window keeps the raw name of the model it asked, which later regenerations reuse.
        EXPECT_EQ(window->modelName(), rawValue(c.expected));
        // The prompt is the scene's, of the recognised text and the context
        // the window keeps.
        ASSERT_TRUE(window->promptCtx());
        EXPECT_FALSE(window->promptCtx()->chooseInfo);
        // The expected prompt is built from the recognizer's scripted line and from the context
        // the window itself stores, so the two must match exactly.
        EXPECT_EQ(request.prompt, PromptService::shared().rephrasePrompt("Meeting at noon", *window->promptCtx()));
        // One recognition per capture: `&c - cases + 1` is the 1-based position of the case, so
        // the third case expects 3 images.
        EXPECT_EQ(recognizer->images.size(), size_t(&c - cases + 1));
    }
}

TEST_F(CaptureTask, ARegenerationAnswersIntoTheWindowThatAskedWithItsModel)
{
    // Holding requests lets both windows exist before either answer arrives. Answers are taken
    // when a request is made, so "first" goes to the older window and "second" to the newer.
    controller->holdRequests = true;
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("first")));
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("second")));
    FloatWindow* older = capture(ViewCEvent::captureChat, "older.png");
    // Answers are taken in the order the requests come: let the first come first.
    ASSERT_TRUE(processEventsUntil([&] { return controller->requests.size() == 1; }));
    FloatWindow* newer = capture(ViewCEvent::captureSummary, "newer.png");
    ASSERT_TRUE(older && newer);
    controller->holdRequests = false;
    ASSERT_TRUE(waitForTasks());
    // Recorded so the regeneration can be shown to reuse the OCR text it carries instead of
    // recognising again.
    const int recognitions = int(recognizer->images.size());
    controller->steps.clear();
    controller->requests.clear();

    // The setting names another model: the window's earlier one holds.
    sharedDefaults().setValue(SettingsKey::modelName, QStringLiteral("gemini-1.5-flash"));
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("Shorter reply")));
    // Regenerates as the older window with the model "qwen-max", an instruction "Shorter" and new
    // OCR text. The model setting written just above must not win over the model the regeneration
    // names.
    regenerate(ViewCEvent::reCaptureChat, older, QStringLiteral("qwen-max"), QStringLiteral("Shorter"),
               QStringLiteral("See you at noon?"));
    ASSERT_TRUE(waitForTasks());

    ASSERT_EQ(controller->requests.size(), 1u);
    const ModelRequest& request = controller->requests.front();
    EXPECT_EQ(request.event, ViewCEvent::reCaptureChat);
    EXPECT_EQ(request.model, ModelName::qwenmax);
    // The image is the 40x30 one regenerate() encodes, not the 300x200 screenshot of the capture.
    EXPECT_EQ(request.image.size(), QSize(40, 30));
    EXPECT_TRUE(request.prompt.user.startsWith("As a user, I want Shorter\n\n")) << request.prompt.user.toStdString();
    EXPECT_TRUE(request.prompt.user.contains("See you at noon?"));
    // The application that regenerate() passes (Mail, Inbox) reaches the system prompt.
    EXPECT_TRUE(request.prompt.system.contains("(ownerName: Mail, windowName: Inbox)"));
    EXPECT_EQ(int(recognizer->images.size()), recognitions); // nothing recognised again

    EXPECT_EQ(older->resultView()->accumulatedMarkdown(), "Shorter reply");
    EXPECT_EQ(older->modelName(), "qwen-max");
    EXPECT_EQ(older->ocrText(), "See you at noon?");
    EXPECT_EQ(newer->resultView()->accumulatedMarkdown(), "second");
    // With two windows tracked, each step carries the index of its window. The "0:" prefix shows
    // every write went to the older window.
    for (const QString& step : controller->steps)
        EXPECT_TRUE(step.startsWith("0:")) << step.toStdString();

    // A model name that is no model falls back to gpt-4o.
    controller->requests.clear();
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("again")));
    // Like the capture setting, a regeneration's unknown model name "gpt-4" resolves to gpt-4o.
    regenerate(ViewCEvent::reCaptureSummary, newer, QStringLiteral("gpt-4"));
    ASSERT_TRUE(waitForTasks());
    ASSERT_EQ(controller->requests.size(), 1u);
    EXPECT_EQ(controller->requests.front().model, ModelName::gpt4o);
    EXPECT_EQ(newer->resultView()->accumulatedMarkdown(), "again");
}

TEST_F(CaptureTask, ARegenerationWhoseWindowHasGoneAnswersIntoTheNewestWithAPage)
{
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("summary")));
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("{}")));
    FloatWindow* summary = capture(ViewCEvent::captureSummary, "summary.png");
    ASSERT_TRUE(waitForTasks()); // so that the answers go in order
    FloatWindow* todo = capture(ViewCEvent::captureTODO, "todo.png");
    ASSERT_TRUE(summary && todo);
    ASSERT_TRUE(waitForTasks());

    // The asking window was closed (here: never named one).
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("regenerated")));
    regenerate(ViewCEvent::reCaptureSummary, nullptr);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(summary->resultView()->accumulatedMarkdown(), "regenerated");
}

// A failure is also printed on standard output, as logged.
TEST_F(CaptureTask, ARegenerationWithoutAnyWindowOnlyLogsAndPrints)
{
    LogCapture log;
    OutputCapture output;
    // A plain QObject matches no result window, so the regeneration finds no target. It ends
    // before any request, and its failure is both logged and printed.
    QObject gone;
    regenerate(ViewCEvent::reCapturePrompt, &gone);
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(controller->requests.empty());
    EXPECT_EQ(log.lines(), QStringList{"error: Failed to call AI service: Float window not found"});
    EXPECT_EQ(output.standardOutput().toStdString(), "Failed to call AI service: Float window not found\n");
}

TEST_F(CaptureTask, AFailureIsShownOnTheTasksOwnWindowAndStopsOnlyItsSpinner)
{
    LogCapture log;
    // The older capture's request fails once the newer window exists.
    controller->holdRequests = true;
    // The first scripted answer fails, and it goes to the first request, the failing window's.
    controller->answers.push_back(ScriptedController::failure(
        Error("AIServiceError", 2, "No API key for the model.", "missing key openAIKey")));
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("fine")));
    FloatWindow* failing = capture(ViewCEvent::captureSummary, "failing.png");
    // Answers are taken in the order the requests come: let the first come first.
    ASSERT_TRUE(processEventsUntil([&] { return controller->requests.size() == 1; }));
    FloatWindow* waiting = capture(ViewCEvent::captureExplain, "waiting.png");
    ASSERT_TRUE(failing && waiting);
    // Both requests are waiting before either is released. So the failure arrives while the second
    // window exists and must still reach its own window.
    ASSERT_TRUE(processEventsUntil([&] { return controller->requests.size() == 2; }));
    controller->holdRequests = false;
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(toastText(failing), "No API key for the model.");
    EXPECT_FALSE(spinning(failing));
    // The error toast appears exactly once, on window 0. The waiting window is not toasted and
    // still gets its answer.
    EXPECT_EQ(controller->steps.filter("toast:No API key").size(), 1);
    EXPECT_TRUE(controller->steps.contains("0:toast:No API key for the model."));
    EXPECT_EQ(waiting->resultView()->accumulatedMarkdown(), "fine");
    EXPECT_TRUE(log.lines().contains("error: Failed to call AI service: missing key openAIKey"));
    // The screenshot goes even when the task fails.
    EXPECT_TRUE(fileGone("failing.png"));
    EXPECT_TRUE(fileGone("waiting.png"));
}

TEST_F(CaptureTask, AWindowWithoutAnAnswerKeepsItsErrorUntilAnAnswerComes)
{
    // The animation clock lets the test move the toast's fade forward without real waiting.
    AnimationClock clock;
    const QString error = QStringLiteral("The request timed out.");
    controller->answers.push_back(ScriptedController::failure(Error("NSURLErrorDomain", -1001, error, "timed out")));
    FloatWindow* window = capture(ViewCEvent::captureSummary);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTasks());
    ToastLabel* toast = window->toolbarView()->popUpLabel();
    EXPECT_EQ(toast->text(), error);

    // The toast has faded: the page says what happened.
    clock.advanceBy(10600);
    EXPECT_EQ(toast->opacity(), 0.0);
    EXPECT_EQ(window->resultView()->errorMessage(), error);
    EXPECT_TRUE(waitForContentText(*window->resultView(), error));

    // A regeneration that fails too shows its own error; one that succeeds
    // shows its answer instead.
    controller->answers.push_back(ScriptedController::failure(
        Error("AIServiceError", 2, "No API key for the model.", "missing key openAIKey")));
    regenerate(ViewCEvent::reCaptureSummary, window);
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(waitForContentText(*window->resultView(), QStringLiteral("No API key for the model.")));
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("Noon, *room 4*.")));
    regenerate(ViewCEvent::reCaptureSummary, window);
    ASSERT_TRUE(waitForTasks());
    // The markdown answer is rendered, so the emphasis marks are gone from the shown text. A
    // successful answer also clears the error the page kept.
    EXPECT_TRUE(waitForContentText(*window->resultView(), QStringLiteral("Noon, room 4.")));
    EXPECT_TRUE(window->resultView()->errorMessage().isEmpty());

    // A TODO window without an item shows the error in the editor's place.
    controller->answers.push_back(ScriptedController::failure(Error("NSURLErrorDomain", -1001, error, "timed out")));
    FloatWindow* todo = capture(ViewCEvent::captureTODO, "todo.png");
    ASSERT_TRUE(todo);
    ASSERT_TRUE(waitForTasks());
    clock.advanceBy(10600);
    ASSERT_TRUE(todo->todoEventView()->errorLabel());
    EXPECT_TRUE(todo->todoEventView()->errorLabel()->isVisible());
    EXPECT_EQ(todo->todoEventView()->errorLabel()->text(), error);
}

TEST_F(CaptureTask, ARecognitionFailureEndsTheTaskBeforeAnyRequest)
{
    LogCapture log;
    OutputCapture output;
    // The recognizer fails, so the task ends before any model request. Only the error toast is
    // recorded.
    recognizer->answer = Error("TextRecognitionError", -1, "No text observations found.");
    FloatWindow* window = capture(ViewCEvent::captureSummary);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTasks());
    EXPECT_TRUE(controller->requests.empty());
    EXPECT_EQ(controller->steps, QStringList{"toast:No text observations found."});
    EXPECT_FALSE(spinning(window));
    EXPECT_EQ(log.lines(), QStringList{"error: Failed to call AI service: No text observations found."});
    EXPECT_EQ(output.standardOutput().toStdString(), "Failed to call AI service: No text observations found.\n");
    EXPECT_TRUE(fileGone());
}

TEST_F(CaptureTask, ErrorsOfTheGeminiClientReadAsTheirKind)
{
    struct Case {
        Error error;
        QString toast;
    };
    const Case cases[] = {
        {geminiError(GeminiError::promptBlocked, {}, "SAFETY"), "Prompt Blocked"},
        {geminiError(GeminiError::responseStoppedEarly, "MAX_TOKENS"), "Response Stopped Early: MAX_TOKENS"},
        {geminiError(GeminiError::invalidAPIKey), "Invalid API Key"},
        {geminiError(GeminiError::unsupportedUserLocation), "Unsupported User Location"},
        {geminiError(GeminiError::internal, "The request timed out."), "The request timed out."},
        {geminiError(GeminiError::promptImageContent, "The image could not be encoded."),
         "The image could not be encoded."},
    };
    // The first case creates the window, and each later case regenerates into that same window
    // with a Gemini model. Every toast can then be read from one window.
    FloatWindow* window = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        // A fresh log capture per case keeps the expected log to this case's single line.
        LogCapture log;
        controller->answers.push_back(ScriptedController::failure(c.error));
        if (!window) {
            window = capture(ViewCEvent::captureSummary);
            ASSERT_TRUE(window);
        } else {
            regenerate(ViewCEvent::reCaptureSummary, window, "gemini-1.5-flash");
        }
        ASSERT_TRUE(waitForTasks());
        EXPECT_EQ(toastText(window), c.toast);
        // The log has the client's own description of the error.
        EXPECT_EQ(log.lines(), QStringList{"error: Failed to call AI service: " + c.error.debugDescription()});
    }
}

TEST_F(CaptureTask, AWindowClosedWhileItsTaskRunsIsNeverTouchedAgain)
{
    LogCapture log;
    // Closed while its request runs: the answer is dropped.
    controller->holdRequests = true;
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("too late")));
    FloatWindow* window = capture(ViewCEvent::captureSummary);
    ASSERT_TRUE(window);
    // The QPointer turns null once the window is deleted, which shows the close has taken effect.
    QPointer<FloatWindow> alive(window);
    ASSERT_TRUE(processEventsUntil([&] { return controller->requests.size() == 1; }));
    controller->closeFloatWindow(window);
    ASSERT_TRUE(processEventsUntil([&] { return alive.isNull(); }));
    controller->holdRequests = false;
    ASSERT_TRUE(waitForTasks());
    // Nothing was recorded, so the late answer touched no window. The screenshot is still deleted.
    EXPECT_TRUE(controller->steps.isEmpty());
    EXPECT_TRUE(fileGone());

    // Closed while its stream runs: the later pieces are dropped.
    controller->tracked.clear();
    AsyncStream<QString> stream;
    auto writer = stream.writer();
    controller->answers.push_back(ScriptedController::stream(stream));
    window = capture(ViewCEvent::captureTranslate, "stream.png");
    ASSERT_TRUE(window);
    alive = window;
    writer.push(QStringLiteral("Hola"));
    ASSERT_TRUE(processEventsUntil([&] { return controller->steps.contains("render:Hola"); }));
    controller->closeFloatWindow(window);
    ASSERT_TRUE(processEventsUntil([&] { return alive.isNull(); }));
    writer.push(QStringLiteral(" y adiós"));
    writer.finish();
    ASSERT_TRUE(waitForTasks());
    EXPECT_FALSE(controller->steps.contains("render:Hola y adiós"));
    EXPECT_TRUE(fileGone("stream.png"));
    // Dropping answers for a closed window is not an error: nothing is logged.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(CaptureTask, AFailureAfterItsWindowHasGoneIsShownOnTheNewest)
{
    AsyncStream<QString> pending;
    controller->holdRequests = true;
    controller->answers.push_back(ScriptedController::failure(Error("test", 7, "Service unavailable")));
    controller->answers.push_back(ScriptedController::stream(pending));
    FloatWindow* closing = capture(ViewCEvent::captureSummary, "closing.png");
    // Answers are taken in the order the requests come: let the first come first.
    ASSERT_TRUE(processEventsUntil([&] { return controller->requests.size() == 1; }));
    FloatWindow* newest = capture(ViewCEvent::captureExplain, "newest.png");
    ASSERT_TRUE(closing && newest);
    ASSERT_TRUE(processEventsUntil([&] { return controller->requests.size() == 2; }));
    QPointer<FloatWindow> alive(closing);
    controller->closeFloatWindow(closing);
    ASSERT_TRUE(processEventsUntil([&] { return alive.isNull(); }));
    controller->holdRequests = false;

    // The newest window's own task still waits for its stream: its spinner
    // keeps going under the other task's error.
    ASSERT_TRUE(processEventsUntil([&] { return controller->tasksEnded == 1; }));
    EXPECT_EQ(toastText(newest), "Service unavailable");
    // The error is not that window's: its page does not keep it.
    EXPECT_TRUE(newest->resultView()->errorMessage().isEmpty());
    EXPECT_TRUE(spinning(newest));
    EXPECT_TRUE(fileGone("closing.png"));

    pending.writer().push(QStringLiteral("done"));
    pending.writer().finish();
    ASSERT_TRUE(waitForTasks());
    EXPECT_FALSE(spinning(newest));
    EXPECT_EQ(newest->resultView()->accumulatedMarkdown(), "done");
}

TEST_F(CaptureTask, OnlyExplainAndChatSendTheImage)
{
    // Routes the controller's real requests to a mock gateway. Only the base request method called
    // below uses it; the scripted override does not.
    GatewayModelService gateway(*controller);
    MockAIServer& mock = gateway.mock;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::yellow);

    const std::pair<ViewCEvent, bool> cases[] = {
        {ViewCEvent::captureExplain, true},   {ViewCEvent::captureChat, true},
        {ViewCEvent::reCaptureExplain, true}, {ViewCEvent::reCaptureChat, true},
        {ViewCEvent::captureSummary, false},  {ViewCEvent::reCaptureSummary, false},
        {ViewCEvent::captureRephrase, false}, {ViewCEvent::reCaptureTranslate, false},
        {ViewCEvent::capturePrompt, false},   {ViewCEvent::reCapturePrompt, false},
    };
    for (const auto& [event, sendsImage] : cases) {
        SCOPED_TRACE(rawValue(event).toStdString());
        // One event-stream reply is scripted per case. The count is taken before the call because
        // the mock keeps every earlier request.
        mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk(QStringLiteral("Hi"))), wire::sse("[DONE]")}));
        const int before = int(mock.requests().size());
        const AIResult result = runTask(
            controller->ViewController::requestAIResult(event, {"system", "user"}, image, ModelName::gpt4o));
        ASSERT_TRUE(result.isStream());
        EXPECT_EQ(readStream(result.stream()).pieces, QStringList{"Hi"});
        const QList<RecordedRequest> requests = mock.requests();
        ASSERT_EQ(requests.size(), before + 1);
        // Only explain and chat, including their regenerations, put the image into the request
        // body.
        EXPECT_EQ(requests.back().body.contains("image_url"), sendsImage);
    }
}

} // namespace
