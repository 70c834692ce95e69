// The TODO scene through the capture task: its prompt reads the user's lists,
// its answer becomes the item the editor shows with the lists of its kind,
// and refused access ends it as the scene says.
#include "CaptureTestSupport.h"

#include "fakes/FakeCalendarStore.h"
#include "todo/editor/TODOEventView.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace orvantix;
using namespace orvantix::test;
using platform::CalendarEntity;

namespace {

// The scripted model answer; when it parses as an item, the editor's title is "Dentist".
const QString dentist = QStringLiteral(R"({"title": "Dentist", "startDate": "2024-05-01 10:00"})");

// Keeps the lists' order, so the check covers order as well as membership: the event lists set as
// work then home give {"work", "home"}.
QStringList listIds(const TODOsData& data)
{
    QStringList ids;
    for (const TodoCalendarItem& item : data.items)
        ids << item.id;
    return ids;
}

class CaptureTodo : public CaptureFixture {
protected:
    void SetUp() override
    {
        // Two event lists and one reminder list. The expected event ids follow the order set here,
        // not the default "home" first.
        CaptureFixture::SetUp();
        store.setCalendars(CalendarEntity::event,
                           {{"work", "Work", "Local", {}, true}, {"home", "Home", "Local", {}, true}});
        store.setCalendars(CalendarEntity::reminder, {{"todo", "Todo", "Local", {}, true}});
        store.setDefault(CalendarEntity::event, "home");
        store.setDefault(CalendarEntity::reminder, "todo");
    }
    void TearDown() override
    {
        CaptureFixture::TearDown();
        FakeCalendarStore::uninstall();
    }

    // Installed while the fixture is constructed, before SetUp runs, so SetUp can fill it.
    FakeCalendarStore& store = FakeCalendarStore::install();
};

TEST_F(CaptureTodo, TheItemIsShownWithTheListsOfItsKind)
{
    struct Case {
        QString option;
        QString answer;
        QString title;
        quint64 listType;
        QStringList lists;
    };
    const Case cases[] = {
        {"Always To Apple Calendar", dentist, "Dentist", TodoType::event, {"work", "home"}},
        {"Always To Apple Reminders", dentist, "Dentist", TodoType::reminder, {"todo"}},
        // An answer that is no item gives the item of the recognised text.
        {"Always To Apple Reminders", "Sorry, I cannot help.", "Meeting at noon", TodoType::reminder, {"todo"}},
    };
    // One capture per case. Clearing steps, requests and tracked first makes the counts of one
    // request and two steps refer to this case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.option + " / " + c.answer).toStdString());
        sharedDefaults().setValue(SettingsKey::todoSaveOption, c.option);
        controller->steps.clear();
        controller->requests.clear();
        controller->tracked.clear();
        // One scripted answer per case, since exactly one request is expected.
        controller->answers.push_back(ScriptedController::whole(c.answer));
        FloatWindow* window = capture(ViewCEvent::captureTODO);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitForTasks());

        ASSERT_EQ(controller->requests.size(), 1u);
        EXPECT_EQ(controller->requests.front().event, ViewCEvent::captureTODO);
        // The recognised text is the same in every case. The third case shows it becomes the title
        // when the answer is no item.
        EXPECT_EQ(window->ocrText(), "Meeting at noon");
        const TODOEventView* editor = window->todoEventView();
        ASSERT_TRUE(editor->eventResponse());
        EXPECT_EQ(editor->eventResponse()->title, c.title);
        ASSERT_TRUE(editor->calendarData());
        EXPECT_EQ(editor->calendarData()->todotype, c.listType);
        EXPECT_EQ(listIds(*editor->calendarData()), c.lists);

        ASSERT_EQ(controller->steps.size(), 2) << controller->steps.join(" | ").toStdString();
        // The first step is a toast with the elapsed time to two decimals, e.g. "toast:1.23
        // seconds".
        EXPECT_TRUE(QRegularExpression(R"(^toast:\d+\.\d\d seconds$)").match(controller->steps[0]).hasMatch());
        EXPECT_EQ(controller->steps[1], "focus");
        EXPECT_FALSE(spinning(window));
        // The captured image must not stay on disk once the scene ends.
        EXPECT_FALSE(QFileInfo::exists(files.filePath("capture.png")));
    }
}

TEST_F(CaptureTodo, RefusedAccessWhileThePromptIsBuiltEndsWithTheErrorAndNoRequest)
{
    LogCapture log;
    // Only event access is refused, yet building the prompt fails and no request is sent.
    store.setAccess(CalendarEntity::event, false);
    FloatWindow* window = capture(ViewCEvent::captureTODO);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTasks());

    EXPECT_TRUE(controller->requests.empty());
    ASSERT_EQ(controller->steps.size(), 1);
    EXPECT_TRUE(controller->steps[0].startsWith("toast:"));
    // mid(6) drops the six characters of "toast:", so the toolbar label must show the same text
    // the toast step carried.
    EXPECT_EQ(window->toolbarView()->popUpLabel()->text(), controller->steps[0].mid(6));
    EXPECT_FALSE(spinning(window));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("error: Failed to call AI service: ")) << log.lines()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(files.filePath("capture.png")));
}

TEST_F(CaptureTodo, RefusedAccessWhileTheListsAreFetchedLeavesTheEditorEmptyAndSilent)
{
    // Access is withdrawn while the model answers.
    controller->answers.push_back([this] {
        // Access is withdrawn inside the answer, so the prompt is built with access and only the
        // list fetch after it is refused.
        store.setAccess(CalendarEntity::event, false);
        store.setAccess(CalendarEntity::reminder, false);
        return AIResult::stringResult(dentist);
    });
    FloatWindow* window = capture(ViewCEvent::captureTODO);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTasks());

    EXPECT_FALSE(window->todoEventView()->eventResponse());
    EXPECT_FALSE(window->todoEventView()->calendarData());
    // No toast and no focus step: this failure ends without a message.
    EXPECT_TRUE(controller->steps.isEmpty()) << controller->steps.join(" | ").toStdString();
    EXPECT_FALSE(spinning(window));
    EXPECT_FALSE(QFileInfo::exists(files.filePath("capture.png")));
}

TEST_F(CaptureTodo, TheRequestAsksForOneWholeJsonAnswer)
{
    // The real request of the scene, against the mock server.
    GatewayModelService gateway(*controller);
    MockAIServer& mock = gateway.mock;
    mock.script(MockResponse::json(200, wire::chatCompletion(dentist)));

    // The qualified call bypasses virtual dispatch, so the base class's real request reaches the
    // mock server rather than the scripted answers.
    const AIResult result = runTask(controller->ViewController::requestAIResult(
        ViewCEvent::captureTODO, {"system", "user"}, QImage(), ModelName::gpt4o));
    ASSERT_TRUE(result.isString());
    EXPECT_EQ(result.text(), dentist);
    const QList<RecordedRequest> requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, gatewayPath("/openai/chat/completions"));
    // A missing "stream" key reads as false too, so either an absent or a false value passes.
    EXPECT_FALSE(requests[0].jsonBody().value("stream").toBool());
    EXPECT_TRUE(requests[0].jsonBody().contains("response_format"));
}

} // namespace
