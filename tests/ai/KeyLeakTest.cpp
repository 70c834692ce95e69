/*
 * Checks that an API key shows up nowhere except in one key header of each request, across
 * seventeen failing calls. The fixture sets every stored key to one marker text. report() collects
 * each failure's description, debug description and what() text, and also writes the debug
 * description to the app log and standard output, which are captured. The test causes failures
 * through key-echoing error bodies, broken JSON, HTML error pages, cut or stalled streams,
 * redirects to another server, and unreachable hosts with an invalid proxy setting. It then scans
 * the collected texts, log lines, captured output and every recorded request.
 */
#include "AITestSupport.h"

#include "core/SettingsKeys.h"
#include "support/OutputCapture.h"

#include <QImage>

#include <cstdio>

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

namespace {

// A distinctive marker, so a plain contains() finds any copy of the key.
const QString leak = QStringLiteral("sk-test-LEAK");

} // namespace

// Requests fail every way the mock can make them fail, with every key set to
// one text; that text must show nowhere but in the request headers.
class KeyLeak : public AIServiceTest {
protected:
    void SetUp() override
    {
        AIServiceTest::SetUp();
        // Every key name already in the fake store gets the marker, so whichever model is called
        // sends it.
        for (const QString& name : keys->keys.keys())
            keys->keys[name] = leak;
    }

    // Reports the failure as the capture task does: the description on the
    // screen, the debug description in the log and on standard output.
    void report(const Error& error)
    {
        texts << error.description() << error.debugDescription() << QString::fromUtf8(error.what());
        appLog().error("Failed to call AI service: " + error.debugDescription());
        std::printf("Failed to call AI service: %s\n", error.debugDescription().toLocal8Bit().constData());
    }

    // For calls whose task itself fails; failureOf yields that Error.
    template <typename T>
    void expectFailure(QCoro::Task<T> task)
    {
        report(failureOf(std::move(task)));
    }

    // For calls whose task succeeds with an AIResult whose stream then ends in error. If no error
    // arrives, ASSERT_TRUE returns from this helper only, nothing is reported, and the count check
    // on texts catches the gap.
    void expectStreamFailure(QCoro::Task<AIResult> task)
    {
        const StreamOutcome outcome = readStream(runTask(std::move(task)).stream());
        ASSERT_TRUE(outcome.error);
        report(*outcome.error);
    }

    // Three entries per reported failure: description, debug description and what().
    QStringList texts;
};

TEST_F(KeyLeak, TheKeyShowsOnlyInRequestHeaders)
{
    // A second server used only as a redirect target; it must receive no request.
    MockAIServer elsewhere;
    AIService::Timeouts timeouts;
    // Both limits are 500 ms, so the 30 s stalls below always end by timeout.
    timeouts.session = 500ms;
    timeouts.streamRequest = 500ms;
    LogCapture log;
    OutputCapture output;
    {
        auto service = makeService(timeouts);
        // Error bodies that quote the key back, so the test sees whether server text is copied
        // into the reported errors.
        const QByteArray echo = wire::errorObject("Incorrect API key provided: " + leak + ".");
        const QByteArray geminiEcho = wire::geminiError(403, "PERMISSION_DENIED", "Key " + leak + " was revoked.");
        const QByteArray page = "<html><body>Your key " + leak.toUtf8() + " is not allowed</body></html>";

        mock.script(MockResponse::json(401, echo));
        expectFailure(service->requestAnswer("s", "u", ModelName::deepseek));
        // A 200 reply whose JSON is cut off before its closing brace, with the key inside a string
        // value.
        mock.script(MockResponse::json(200, "{\"broken\": \"" + leak.toUtf8() + "\""));
        expectFailure(service->requestAnswer("s", "u", ModelName::qwenmax));
        mock.script(MockResponse::json(401, echo));
        // For deepseek and qwenmax the failure ends the task itself, while for gpt4o, qwen and
        // gemini it comes through the result's stream. That is why the two helpers alternate.
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gpt4o));
        mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("a")), wire::sse(echo)}));
        expectStreamFailure(service->requestAnswerWithImage("s", "u", QImage(4, 4, QImage::Format_RGB32), ModelName::qwen));
        mock.script(MockResponse(500).header("Content-Type", "text/html").data(page));
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::qwen));
        // A stream cut off in the middle of an event, with the connection then closed.
        mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("a")), "data: {\"cho"}).closeAbruptly());
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gpt4o));
        // Stalls far beyond the limits, so that even a starved event loop
        // sees the timeout before any answer.
        mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("a"))}).stall(30s));
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gpt4o));
        mock.script(MockResponse::json(403, geminiEcho));
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gemini));
        mock.script(MockResponse::eventStream({wire::sse(wire::geminiResponse({"a"})), wire::sse(geminiEcho)}));
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gemini));
        mock.script(MockResponse::json(403, geminiEcho));
        expectFailure(service->requestJSONAnswer("s", "u", ModelName::gemini));
        // A JSON reply that stalls, so the one-shot JSON path times out.
        mock.script(MockResponse::json(200, "{}").stall(30s));
        expectFailure(service->requestJSONAnswer("s", "u", ModelName::gpt4o));
        // A redirect to another origin is not followed: the key stays home.
        const QString away = "http://" + elsewhere.hostSetting() + "/collect";
        mock.script(MockResponse(307).header("Location", away).withContentLength());
        expectFailure(service->requestAnswer("s", "u", ModelName::groq));
        mock.script(MockResponse(307).header("Location", away).withContentLength());
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gpt4o));
        mock.script(MockResponse(302).header("Location", away).withContentLength());
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gemini));
    }
    {
        // No server at all, and a proxy setting that is invalid.
        for (const QString& host : {EndpointSetting::gatewayHost, EndpointSetting::deepSeekHost,
                                    EndpointSetting::qwenHost, EndpointSetting::geminiHost})
            sharedDefaults().setValue(host, "127.0.0.1:1");
        sharedDefaults().setValue(SettingsKey::isProxyEnabled, true);
        sharedDefaults().setValue(SettingsKey::proxyIP, leak.left(3));
        auto service = makeService(timeouts);
        expectFailure(service->requestAnswer("s", "u", ModelName::deepseek));
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::qwen));
        expectStreamFailure(service->requestAnswer("s", "u", ModelName::gemini));
    }
    // Capture ends before the checks, so the checks' own messages are not part of what is
    // searched.
    const QByteArray captured = output.stop();

    // A failure inside the capture printed into it.
    EXPECT_EQ(texts.size(), 17 * 3) << captured.toStdString();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(leak)) << text.toStdString();
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(leak)) << line.toStdString();
    EXPECT_FALSE(captured.contains(leak.toUtf8())) << captured.toStdString();
    // Shows the capture did record the printed reports, so the missing key is not just an empty
    // capture.
    EXPECT_TRUE(captured.contains("Failed to call AI service"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_TRUE(texts.contains("The service at 127.0.0.1 redirected the request to another address, which is not followed."));

    const auto requests = mock.requests();
    // Only the fourteen calls of the first block reach the mock; the second block's hosts lead
    // nowhere.
    EXPECT_EQ(requests.size(), 14);
    for (const RecordedRequest& request : requests) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_FALSE(request.target.contains(leak));
        EXPECT_FALSE(request.body.contains(leak.toUtf8()));
        // Exactly one header per request may hold the key, and it must be Authorization or
        // x-goog-api-key, compared case-insensitively as HTTP header names are.
        int headersWithKey = 0;
        for (const auto& [name, value] : request.headers) {
            if (!value.contains(leak))
                continue;
            ++headersWithKey;
            EXPECT_TRUE(name.compare("Authorization", Qt::CaseInsensitive) == 0
                        || name.compare("x-goog-api-key", Qt::CaseInsensitive) == 0)
                << name.toStdString();
        }
        EXPECT_EQ(headersWithKey, 1);
    }
}
