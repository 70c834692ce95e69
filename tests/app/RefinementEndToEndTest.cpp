// Refining an answer end to end: a result window's refinement menu asks the
// capture controller again, the real AI service sends the refined prompt to
// the mock model service, and the answer goes back into the window that
// asked, even while a newer window is open.
#include "CaptureTestSupport.h"
#include "fakes/FakeWorkspace.h"
#include "windows/ToolbarView.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// The text of the answer page's content, once the page shows `expected`.
bool pageShows(FloatWindow& window, const QString& expected)
{
    return processEventsUntil(
        [&] {
            auto result = std::make_shared<std::optional<QString>>();
            window.resultView()->webView()->page()->runJavaScript(
                QStringLiteral("document.getElementById('content') ? document.getElementById('content').textContent : ''"),
                [result](const QVariant& value) { *result = value.toString(); });
            processEventsUntil([&] { return result->has_value(); }, std::chrono::seconds(10));
            return result->value_or(QString()).trimmed() == expected;
        },
        std::chrono::seconds(60));
}

MockResponse streamedAnswer(const QString& text)
{
    return MockResponse::eventStream({wire::sse(wire::chatChunk(text)), wire::sse("[DONE]")});
}

// A plain capture controller with the real AI service over the mock, the
// recognition faked, and screenshots in a private folder.
class RefinementEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        recognizer->answer = std::optional(FakeTextRecognizer::lines({QStringLiteral("Meeting at noon")}));
        platform::TextRecognizer::setInstance(std::make_unique<FakeTextRecognizer>(recognizer));
        controller = std::make_unique<ViewController>();
        gateway = std::make_unique<GatewayModelService>(*controller);
        controller->viewDidLoad();
        QObject::connect(controller.get(), &ViewController::captureTaskEnded, controller.get(),
                         [this] { ++tasksEnded; });
        QCursor::setPos(400, 300);
    }

    void TearDown() override
    {
        processEventsUntil([&] { return tasksEnded >= tasksStarted; }, std::chrono::seconds(60));
        controller.reset();
        gateway.reset();
        platform::TextRecognizer::setInstance(nullptr);
    }

    // A Summary capture whose answer is `answer`; returns its window once
    // the answer is in.
    FloatWindow* captureSummary(const QString& name, const QString& answer)
    {
        gateway->mock.script(streamedAnswer(answer));
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        controller->handleCaptureResult(QUrl::fromLocalFile(path), QRectF(100, 50, 300, 200),
                                        ViewCEvent::captureSummary);
        ++tasksStarted;
        if (!processEventsUntil([&] { return tasksEnded >= tasksStarted; }, std::chrono::seconds(60))) {
            ADD_FAILURE() << "the capture did not end";
            return nullptr;
        }
        FloatWindow* window = controller->windowControllers().back();
        EXPECT_EQ(window->resultView()->accumulatedMarkdown(), answer);
        return window;
    }

    TestSettings settings;
    FakeWindowDesktops::Guard desktops = FakeWindowDesktops::install();
    FakeWorkspace::Guard workspace = FakeWorkspace::install();
    std::shared_ptr<FakeTextRecognizer::State> recognizer = std::make_shared<FakeTextRecognizer::State>();
    QTemporaryDir files;
    std::unique_ptr<ViewController> controller;
    std::unique_ptr<GatewayModelService> gateway;
    int tasksStarted = 0;
    int tasksEnded = 0;
};

} // namespace

TEST_F(RefinementEndToEnd, RefiningAnOlderWindowReplacesItsAnswerAndLeavesTheNewerOne)
{
    FloatWindow* older = captureSummary(QStringLiteral("older.png"), QStringLiteral("The older summary"));
    FloatWindow* newer = captureSummary(QStringLiteral("newer.png"), QStringLiteral("The newer summary"));
    ASSERT_TRUE(older && newer && older != newer);
    ASSERT_TRUE(pageShows(*newer, QStringLiteral("The newer summary")));

    // The user picks "make summary shorter" in the older window's menu.
    gateway->mock.script(streamedAnswer(QStringLiteral("Noon meeting")));
    older->toolbarView()->moreOptionsButton()->click();
    QMenu* menu = older->toolbarView()->refinementMenu();
    ASSERT_TRUE(menu && QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
    QAction* shorter = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->text() == u"make summary shorter")
            shorter = item;
    }
    ASSERT_NE(shorter, nullptr);
    ++tasksStarted;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(shorter).center());
    ASSERT_TRUE(processEventsUntil([&] { return tasksEnded >= tasksStarted; }, std::chrono::seconds(60)));

    // The model was asked for the refinement of the recognised text.
    const QList<RecordedRequest> requests = gateway->mock.requests();
    ASSERT_EQ(requests.size(), 3);
    const QJsonArray messages = requests.back().jsonBody().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("As a user, I want make summary shorter\n\nTask text: \"Meeting at noon\""));

    // The older window shows the refined answer; the newer keeps its own.
    EXPECT_EQ(older->resultView()->accumulatedMarkdown(), QStringLiteral("Noon meeting"));
    EXPECT_EQ(newer->resultView()->accumulatedMarkdown(), QStringLiteral("The newer summary"));
    EXPECT_TRUE(pageShows(*older, QStringLiteral("Noon meeting")));
    EXPECT_TRUE(pageShows(*newer, QStringLiteral("The newer summary")));
    EXPECT_EQ(controller->windowControllers(), (std::vector<FloatWindow*>{older, newer}));
}
