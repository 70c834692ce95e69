// Streamed answers from the mock model service into real result windows on
// the display: an endless fast answer is cut at the answer size limit with
// a readable error while the main thread keeps answering, a regeneration
// asked for while an answer still streams leaves only the new answer, and
// every request ends with its reason in the window: a huge error page with
// its status, a head trickled without end at the request's limit.
#include "CaptureTestSupport.h"

#include "ai/AnswerLimit.h"
#include "core/SettingsKeys.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <set>

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

namespace {

// A timer on the main thread that notes, at each firing, how much of the
// answer the window holds: a main thread that keeps answering while the
// answer pours in sees it grow piece by piece. (How long it was kept from its
// timer is the benchmark's to measure: on a loaded machine the gaps mostly
// hold the time the thread waited for a processor.)
class MainThreadWatch {
public:
    explicit MainThreadWatch(std::function<qsizetype()> answerSize)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this, answerSize = std::move(answerSize)] { m_sizes.insert(answerSize()); });
        m_timer.start();
    }
    // The sizes seen between the empty answer and `whole`.
    qsizetype partialSizesSeen(qsizetype whole) const
    {
        return std::count_if(m_sizes.begin(), m_sizes.end(), [&](qsizetype size) { return size > 0 && size < whole; });
    }

private:
    QTimer m_timer;
    std::set<qsizetype> m_sizes;
};

QString toastText(const FloatWindow* window)
{
    return window->toolbarView()->popUpLabel()->text();
}

// What a script evaluates to in the window's answer page.
QVariant evaluate(FloatWindow& window, const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    window.resultView()->webView()->page()->runJavaScript(script,
                                                          [result](const QVariant& value) { *result = value; });
    processEventsUntil([&] { return result->has_value(); }, 30s);
    return result->value_or(QVariant());
}

const QString contentText =
    QStringLiteral("(document.getElementById('content') ? document.getElementById('content').textContent : '')");

// Plain paragraphs of 64 KB: the page shows them as written.
QString endlessPiece()
{
    QString text;
    for (int paragraph = 0; text.size() < 64 * 1024; ++paragraph)
        text += QStringLiteral("An endless answer keeps coming, paragraph after paragraph.\n\n");
    return text.left(64 * 1024);
}

QString withoutWhitespace(QString text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.remove(whitespace);
}

MockResponse endless(const QByteArray& event, std::chrono::milliseconds pause = 0ms)
{
    MockResponse response(200);
    response.header(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream")).repeatForever(event, pause);
    return response;
}

// A plain capture controller with the real AI service over the mock, the
// recognition faked, and screenshots in a private folder.
class AnswerStreamEndToEnd : public ::testing::Test {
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
        processEventsUntil([&] { return tasksEnded >= tasksStarted; }, 60s);
        controller.reset();
        gateway.reset();
        platform::TextRecognizer::setInstance(nullptr);
    }

    // Starts a Summary capture; returns its window.
    FloatWindow* captureSummary()
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = files.filePath(QStringLiteral("capture.png"));
        EXPECT_TRUE(image.save(path, "PNG"));
        controller->handleCaptureResult(QUrl::fromLocalFile(path), QRectF(100, 50, 300, 200),
                                        ViewCEvent::captureSummary);
        ++tasksStarted;
        return controller->windowControllers().empty() ? nullptr : controller->windowControllers().back();
    }

    bool waitForTasks() { return processEventsUntil([&] { return tasksEnded >= tasksStarted; }, 120s); }

    // How the mock's answer to a request ended, once it has seen it end (a
    // closed connection shows at its next write).
    QString ended(qsizetype request)
    {
        QString state;
        processEventsUntil(
            [&] {
                state = gateway->mock.requests().value(request).ended;
                return state != QLatin1String("open");
            },
            30s);
        return state;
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

TEST_F(AnswerStreamEndToEnd, AnEndlessFastStreamEndsWithTheSizeErrorWhileTheMainThreadKeepsUp)
{
    // The default limit holds: 4 MB.
    const AnswerLimit limit = AnswerLimit::fromSettings();
    ASSERT_EQ(limit.maximumBytes(), 4 * 1024 * 1024);
    MockResponse answer(200);
    answer.header(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream"))
        .gate(QStringLiteral("go"))
        .repeatForever(wire::sse(wire::chatChunk(endlessPiece())));
    gateway->mock.script(answer);

    // The window and its page are up (the web engine's start is no part of
    // the answer) before the answer pours in.
    FloatWindow* window = captureSummary();
    ASSERT_TRUE(window);
    ASSERT_TRUE(processEventsUntil([&] { return window->resultView()->isPageLoaded(); }, 60s));
    ASSERT_TRUE(processEventsUntil([&] { return gateway->mock.requests().size() == 1; }, 60s));
    MainThreadWatch watch([window] { return window->resultView()->accumulatedMarkdown().size(); });
    gateway->mock.release(QStringLiteral("go"));
    ASSERT_TRUE(waitForTasks());

    // The answer stopped at the limit, with the reason in the toast.
    EXPECT_EQ(toastText(window), limit.tooLargeError().description());
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    const QString markdown = window->resultView()->accumulatedMarkdown();
    EXPECT_LE(utf8Size(markdown), limit.maximumBytes());
    EXPECT_GT(utf8Size(markdown), limit.maximumBytes() - 64 * 1024);
    EXPECT_EQ(ended(0), "disconnected");

    // The text so far stays: the page comes to show all of it.
    const QString expected = withoutWhitespace(markdown);
    const QString measure = QStringLiteral("(() => { const t = %1.replace(/\\s+/g, ''); return [t.length, t.slice(-40)]; })()")
                                .arg(contentText);
    QVariantList shown;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            shown = evaluate(*window, measure).toList();
            return shown.size() == 2 && shown[0].toLongLong() == expected.size();
        },
        120s))
        << "the page shows " << (shown.isEmpty() ? -1 : shown[0].toLongLong()) << " of " << expected.size()
        << " characters";
    if (shown.size() == 2) {
        EXPECT_EQ(shown[1].toString(), expected.right(40));
    }

    // Meanwhile the main thread kept answering: its timer fired while the
    // answer came in and saw it grow.
    EXPECT_GE(watch.partialSizesSeen(markdown.size()), 3);
}

TEST_F(AnswerStreamEndToEnd, ARegenerationDuringAStreamEndsWithOnlyTheNewAnswer)
{
    // The first answer is slow and endless, and keeps coming.
    gateway->mock.script(endless(wire::sse(wire::chatChunk(QStringLiteral("Old "))), 20ms));
    FloatWindow* window = captureSummary();
    ASSERT_TRUE(window);
    ASSERT_TRUE(processEventsUntil([&] { return window->resultView()->accumulatedMarkdown().count("Old") >= 10; },
                                   60s));
    ASSERT_TRUE(processEventsUntil([&] { return evaluate(*window, contentText).toString().startsWith("Old Old"); },
                                   60s));

    // The user asks for the answer again while it still streams.
    gateway->mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk(QStringLiteral("The "))),
                                                    wire::sse(wire::chatChunk(QStringLiteral("new "))),
                                                    wire::sse(wire::chatChunk(QStringLiteral("answer"))),
                                                    wire::sse("[DONE]")}));
    ++tasksStarted;
    window->toolbarView()->regenerateButton()->click();
    // Both tasks end: the first one's endless answer was stopped.
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(window->resultView()->accumulatedMarkdown(), "The new answer");
    EXPECT_TRUE(processEventsUntil([&] { return evaluate(*window, contentText).toString().trimmed() == "The new answer"; },
                                   60s))
        << "the page shows: " << evaluate(*window, contentText).toString().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+\.\d\d seconds$)")).match(toastText(window)).hasMatch())
        << toastText(window).toStdString();
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    // The first answer's connection was closed: nothing of it can come later.
    EXPECT_EQ(gateway->mock.requests().size(), 2);
    EXPECT_EQ(ended(0), "disconnected");
}

TEST_F(AnswerStreamEndToEnd, AStreamAnsweredByABigErrorPageEndsWithItsStatus)
{
    // A proxy's or a gateway's error page, far larger than what is read ahead.
    const QByteArray page = "<html><body>" + QByteArray(3 * 1024 * 1024, 'x') + "</body></html>";
    gateway->mock.script(MockResponse(500).header(QStringLiteral("Content-Type"), QStringLiteral("text/html"))
                             .data(page)
                             .withContentLength());
    FloatWindow* window = captureSummary();
    ASSERT_TRUE(window);
    // It ends within moments; the wait is only generous for a loaded machine.
    ASSERT_TRUE(waitForTasks());

    const QString expected = QStringLiteral("Invalid response with status code: 500. The server at 127.0.0.1 answered "
                                            "with the HTTP status 500 Internal Server Error.");
    EXPECT_EQ(toastText(window), expected);
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    EXPECT_TRUE(window->resultView()->accumulatedMarkdown().isEmpty());
}

TEST_F(AnswerStreamEndToEnd, AHeadTrickledByteByByteEndsAtTheRequestsLimit)
{
    // Each byte of the status line and headers a second apart: every byte is
    // well within the limit for a pause, the head as a whole never is.
    AIService::Timeouts timeouts;
    timeouts.streamRequest = 3s;
    gateway->service->setTimeouts(timeouts);
    gateway->mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk(QStringLiteral("late")))})
                             .trickleHead(1s));
    FloatWindow* window = captureSummary();
    ASSERT_TRUE(window);
    // The head takes minutes to come whole; the limit ends the request long
    // before.
    ASSERT_TRUE(processEventsUntil([&] { return tasksEnded >= tasksStarted; }, 60s));

    EXPECT_EQ(toastText(window),
              "The request to 127.0.0.1 timed out. Check the setting gatewayHost (in the settings file), which names "
              "this server; the server may also be down.");
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    EXPECT_TRUE(window->resultView()->accumulatedMarkdown().isEmpty());
    EXPECT_EQ(ended(0), "disconnected");
}
