/*
 * Tests how the AI service turns the proxy settings into a proxy and routes requests through it,
 * with the mock server acting as the proxy. They also check how failures surface: the statuses
 * handed to the crash reporter, streams cut mid-event, large error pages, and error texts naming
 * the responsible setting. ProxiedRequests extends AIServiceTest with helpers that write endpoint
 * and proxy values into the shared settings before a service is made.
 */
#include "AITestSupport.h"

#include "ai/AISession.h"
#include "core/SettingsKeys.h"
#include "fakes/FakeCrashReporter.h"
#include "support/OutputCapture.h"

#include <QImage>

#include <functional>

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

TEST(ProxySettings, ValidOnlyWhenEnabledWithAnAddressAndAPortInRange)
{
    struct Case {
        bool enabled;
        const char* address;
        qint64 port;
        bool valid;
    };
    // Only an empty address is refused, while a single space passes. Ports are valid from 1 to
    // 65535, so 0, -1 and 65536 fail.
    const Case cases[] = {
        {false, "10.0.0.1", 8080, false}, {true, "10.0.0.1", 8080, true}, {true, "proxy.lan", 1, true},
        {true, "10.0.0.1", 65535, true},  {true, "10.0.0.1", 0, false},   {true, "10.0.0.1", -1, false},
        {true, "10.0.0.1", 65536, false}, {true, "", 8080, false},        {true, " ", 8080, true},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case's enabled flag, address and port.
        SCOPED_TRACE(testing::Message() << c.enabled << " '" << c.address << "' " << c.port);
        const auto proxy = proxyFromSettings(c.enabled, c.address, c.port);
        // ASSERT returns from the whole test, so the loop stops at the first case whose validity
        // differs.
        ASSERT_EQ(proxy.has_value(), c.valid);
        if (proxy) {
            // One HTTP proxy serves plain and secure requests alike.
            EXPECT_EQ(proxy->type(), QNetworkProxy::HttpProxy);
            EXPECT_EQ(proxy->hostName(), c.address);
            EXPECT_EQ(proxy->port(), c.port);
        }
    }
}

TEST(ProxySettings, SessionsReadTheSettingsWhenMadeAndReportInvalidOnes)
{
    TestSettings settings;
    LogCapture log;
    {
        // Unset: no proxy of the user's and nothing reported.
        EXPECT_FALSE(makeAISession(30s)->proxy());
        // An address and port without the enabled flag still give no proxy.
        sharedDefaults().setValue(SettingsKey::proxyIP, "10.0.0.1");
        sharedDefaults().setValue(SettingsKey::proxyPort, 3128);
        EXPECT_FALSE(makeAISession(30s)->proxy());
        EXPECT_TRUE(log.lines().isEmpty());
    }
    // Once enabled, the address and port already stored are taken by the next session made.
    sharedDefaults().setValue(SettingsKey::isProxyEnabled, true);
    EXPECT_EQ(makeAISession(30s)->proxy()->hostName(), "10.0.0.1");

    // An empty address is reported with an empty IP field in the message.
    sharedDefaults().setValue(SettingsKey::proxyIP, "");
    EXPECT_FALSE(makeAISession(30s)->proxy());
    EXPECT_EQ(log.lines(), (QStringList{"error: Invalid proxy settings: IP , Port 3128"}));

    sharedDefaults().setValue(SettingsKey::proxyIP, "10.0.0.1");
    sharedDefaults().setValue(SettingsKey::proxyPort, 70000);
    // makeProxySession also prints the report to standard output. The log check uses last()
    // because earlier reports remain in the log.
    OutputCapture output;
    EXPECT_FALSE(makeProxySession()->proxy());
    EXPECT_EQ(output.standardOutput(), "Invalid proxy settings: IP 10.0.0.1, Port 70000\n");
    EXPECT_EQ(log.lines().last(), "error: Invalid proxy settings: IP 10.0.0.1, Port 70000");
}

class ProxiedRequests : public AIServiceTest {
protected:
    // The endpoints name a port where nothing listens: only a request that
    // goes through the proxy (the mock) can be answered.
    void pointEndpointsNowhere()
    {
        // Port 1 on the loopback address has no listener, so a direct request there is refused.
        for (const QString& host : {EndpointSetting::gatewayHost, EndpointSetting::deepSeekHost,
                                    EndpointSetting::qwenHost, EndpointSetting::geminiHost})
            sharedDefaults().setValue(host, "127.0.0.1:1");
    }
    void enableProxy(const QString& address, qint64 port)
    {
        sharedDefaults().setValue(SettingsKey::isProxyEnabled, true);
        sharedDefaults().setValue(SettingsKey::proxyIP, address);
        sharedDefaults().setValue(SettingsKey::proxyPort, port);
    }
};

TEST_F(ProxiedRequests, EveryTransportGoesThroughAValidProxy)
{
    pointEndpointsNowhere();
    // The mock's own port serves as the proxy, so every answer below comes from the mock acting as
    // the proxy.
    enableProxy("127.0.0.1", mock.port());
    auto service = makeService();

    // Each answer is scripted right before the request meant to receive it.
    mock.script(MockResponse::json(200, wire::chatCompletion("posted")));
    EXPECT_EQ(runTask(service->requestAnswer("s", "u", ModelName::deepseek)).text(), "posted");

    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("streamed")), wire::sse("[DONE]")}));
    EXPECT_EQ(readStream(runTask(service->requestAnswer("s", "u", ModelName::gpt4o)).stream()).pieces,
              (QStringList{"streamed"}));

    mock.script(MockResponse::eventStream({wire::sse(wire::geminiResponse({"gemini"}, "STOP"))}));
    EXPECT_EQ(readStream(runTask(service->requestAnswer("s", "u", ModelName::gemini)).stream()).pieces,
              (QStringList{"gemini"}));

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 3);
    // A plain HTTP request through a proxy carries its absolute URL. The three targets show the
    // deepSeekHost root, the gateway path and the Gemini model path.
    EXPECT_EQ(requests[0].target, "http://127.0.0.1:1/chat/completions");
    EXPECT_EQ(requests[1].target, "http://127.0.0.1:1" + gatewayPath("/openai/chat/completions"));
    EXPECT_EQ(requests[2].target,
              "http://127.0.0.1:1/v1beta/models/gemini-1.5-flash:streamGenerateContent?alt=sse");
    for (const RecordedRequest& request : requests)
        EXPECT_TRUE(request.viaProxy) << request.target.toStdString();
}

TEST_F(ProxiedRequests, OtherHostsAreReachedOverHTTPSOnTheDefaultPort)
{
    // Through the mock as proxy, a secure request shows as a tunnel to its
    // host and port, which the mock refuses: nothing leaves the machine.
    sharedDefaults().setValue(EndpointSetting::gatewayHost, "gateway.example.com");
    sharedDefaults().setValue(EndpointSetting::deepSeekHost, "api.deepseek.example:8443");
    // With geminiHost removed, Gemini requests go to generativelanguage.googleapis.com.
    sharedDefaults().remove(EndpointSetting::geminiHost);
    enableProxy("127.0.0.1", mock.port());
    auto service = makeService();

    // The posted request fails with the Network domain, while the streamed ones end their stream
    // with an error.
    EXPECT_EQ(failureOf(service->requestAnswer("s", "u", ModelName::deepseek)).domain(), "Network");
    EXPECT_TRUE(readStream(runTask(service->requestAnswer("s", "u", ModelName::gpt4o)).stream()).error);
    EXPECT_TRUE(readStream(runTask(service->requestAnswer("s", "u", ModelName::gemini)).stream()).error);

    QStringList tunnels;
    for (const RecordedRequest& request : mock.requests()) {
        // Only CONNECT lines reach the proxy. The keys would travel inside the tunnel, so neither
        // key header is visible here.
        EXPECT_EQ(request.method, "CONNECT");
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_FALSE(request.header("x-goog-api-key"));
        tunnels << request.target;
    }
    EXPECT_EQ(tunnels, (QStringList{"api.deepseek.example:8443", "gateway.example.com:443",
                                    "generativelanguage.googleapis.com:443"}));
}

TEST_F(ProxiedRequests, AChangedSettingAppliesToTheNextRequestOnly)
{
    enableProxy("127.0.0.1", mock.port());
    auto service = makeService();
    // The gate holds this answer until release("first").
    mock.script(MockResponse::json(200, wire::chatCompletion("one")).gate("first"));
    auto first = service->requestAnswer("s", "u", ModelName::deepseek);
    // The first request is under way through the proxy when the setting changes.
    ASSERT_TRUE(processEventsUntil([&] { return mock.requests().size() == 1; }));
    sharedDefaults().setValue(SettingsKey::isProxyEnabled, false);
    mock.release("first");
    EXPECT_EQ(runTask(std::move(first)).text(), "one");

    mock.script(MockResponse::json(200, wire::chatCompletion("two")));
    EXPECT_EQ(runTask(service->requestAnswer("s", "u", ModelName::deepseek)).text(), "two");
    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 2);
    // The first request keeps the proxy it started with, and only the second goes direct.
    EXPECT_TRUE(requests[0].viaProxy);
    EXPECT_FALSE(requests[1].viaProxy);
}

TEST_F(ProxiedRequests, InvalidSettingsAreReportedAndTheRequestGoesOutDirectly)
{
    // Port 0 is invalid, so the service skips the proxy.
    enableProxy("127.0.0.1", 0);
    LogCapture log;
    auto service = makeService();

    mock.script(MockResponse::json(200, wire::chatCompletion("direct")));
    // The request goes direct, and the endpoints still name the mock, so it answers.
    EXPECT_EQ(runTask(service->requestAnswer("s", "u", ModelName::groq)).text(), "direct");
    // Exactly one report after the first request.
    EXPECT_EQ(log.lines(), (QStringList{"error: Invalid proxy settings: IP 127.0.0.1, Port 0"}));

    OutputCapture output;
    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("streamed")), wire::sse("[DONE]")}));
    EXPECT_EQ(readStream(runTask(service->requestAnswer("s", "u", ModelName::qwen)).stream()).pieces,
              (QStringList{"streamed"}));
    // The second request reports again, so each request made with invalid settings writes to the
    // log and to standard output.
    EXPECT_EQ(output.standardOutput(), "Invalid proxy settings: IP 127.0.0.1, Port 0\n");
    EXPECT_EQ(log.lines().size(), 2);

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[0].viaProxy);
    EXPECT_FALSE(requests[1].viaProxy);
}

TEST_F(ProxiedRequests, AnUnreachableProxyFailsTheRequest)
{
    // Nothing listens on port 1, so connecting to the proxy is refused.
    enableProxy("127.0.0.1", 1);
    auto service = makeService();
    const Error error = failureOf(service->requestAnswer("s", "u", ModelName::deepseek));
    EXPECT_EQ(error.domain(), "Network");
    EXPECT_EQ(error.description(),
              "The request to 127.0.0.1 through the proxy 127.0.0.1:1 failed: Connection refused. Check the setting "
              "deepSeekHost (in the settings file), which names this server, and the proxy settings proxyIP and "
              "proxyPort (Proxy IP and Port in the General settings); the server or the proxy may also be down.");
    // The request never reaches the mock, even though the endpoint names it.
    EXPECT_TRUE(mock.requests().isEmpty());
}

// Every transport hands each answer's status to the crash reporter, which
// reports the failed ones; a request that never got an answer hands nothing.
TEST_F(AIServiceTest, AnswersGoToTheCrashReporterWithTheirStatus)
{
    // The installed fake records each HTTP response in httpResponses.
    auto reporter = FakeCrashReporter::install();
    auto service = makeService();

    // Failed and successful answers are both handed over, with their status, across the posted,
    // streamed and Gemini transports.
    mock.script(MockResponse::json(401, wire::errorObject("Incorrect API key provided.")));
    failureOf(service->requestAnswer("s", "u", ModelName::deepseek));
    mock.script(MockResponse::json(200, wire::chatCompletion("fine")));
    runTask(service->requestAnswer("s", "u", ModelName::qwenmax));
    mock.script(MockResponse::json(503, wire::errorObject("Overloaded.")));
    readStream(runTask(service->requestAnswer("s", "u", ModelName::gpt4o)).stream());
    mock.script(MockResponse::json(429, wire::geminiError(429, "RESOURCE_EXHAUSTED", "Quota exceeded.")));
    readStream(runTask(service->requestAnswer("s", "u", ModelName::gemini)).stream());
    // The stream is cut after its headers arrive, so it still counts as a 200 answer.
    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("a"))}).closeAbruptly());
    readStream(runTask(service->requestAnswer("s", "u", ModelName::gpt4o)).stream());

    std::vector<int> statuses;
    for (const auto& response : reporter->httpResponses) {
        EXPECT_EQ(response.method, "POST");
        EXPECT_EQ(response.url.host(), "127.0.0.1");
        statuses.push_back(response.status);
    }
    // Statuses appear in the order the requests were made.
    EXPECT_EQ(statuses, (std::vector<int>{401, 200, 503, 429, 200}));

    // After pointing both hosts at the dead port, a refused connection produces no response, so
    // the count stays at 5.
    for (const QString& host : {EndpointSetting::gatewayHost, EndpointSetting::deepSeekHost})
        sharedDefaults().setValue(host, "127.0.0.1:1");
    failureOf(makeService()->requestAnswer("s", "u", ModelName::deepseek));
    EXPECT_EQ(reporter->httpResponses.size(), 5u);
}

// Qt 6.4 reports now and then a chunked answer whose connection the server
// closed before the end as complete; a stream that stops inside an event was
// cut off all the same. The race is rare, so each stream is cut many times.
TEST_F(AIServiceTest, AStreamCutInsideAnEventAlwaysEndsWithTheClose)
{
    auto service = makeService();
    struct Case {
        ModelName model;
        QByteArray event;
        QString error;
    };
    const Case cases[] = {
        {ModelName::gpt4o, wire::sse(wire::chatChunk("a")),
         "The request to 127.0.0.1 failed: Connection closed. Check the setting gatewayHost (in the settings file), which names this server; the server may also be down."},
        {ModelName::gemini, wire::sse(wire::geminiResponse({"a"})),
         "The request to 127.0.0.1 failed: Connection closed. Check the setting geminiHost (in the settings file), which names this server; the server may also be down."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.model).toStdString());
        // Each model is cut 60 times, because the error may surface only on some runs.
        for (int i = 0; i < 60; ++i) {
            // One complete event is followed by the start of another, and then the connection is
            // closed abruptly.
            mock.script(MockResponse::eventStream({c.event, "data: {\"cho"}).closeAbruptly());
            const StreamOutcome outcome = readStream(runTask(service->requestAnswer("s", "u", c.model)).stream());
            // The complete event's piece is delivered before the stream fails.
            EXPECT_EQ(outcome.pieces, QStringList{"a"});
            // ASSERT stops at the first run that ends without an error, and "cut i" names that
            // run.
            ASSERT_TRUE(outcome.error) << "cut " << i;
            EXPECT_EQ(outcome.error->description(), c.error);
        }
    }
}

// An error page is read for its status, not to its end: one of any size ends
// the request at once with the status, on every transport (a streamed one
// used to wait for ever once the unread page filled its buffer).
TEST_F(AIServiceTest, AnErrorPageOfAnySizeEndsEveryRequestWithItsStatus)
{
    AIService::Timeouts timeouts;
    // Far longer than reading the page's start takes; a timeout would show.
    timeouts.session = 20s;
    auto service = makeService(timeouts);
    // A page of about 3 MB, sent with its Content-Length.
    const QByteArray page = "<html><body>" + QByteArray(3 * 1024 * 1024, 'x') + "</body></html>";
    const QString status = "The server at 127.0.0.1 answered with the HTTP status 500 Internal Server Error.";
    struct Case {
        const char* name;
        std::function<Error()> request;
        QString description;
    };
    // Returns a request lambda for the model. It captures service by reference, so it must run
    // while service lives.
    auto streamed = [&](ModelName model) {
        return [&service, model] {
            const StreamOutcome outcome = readStream(runTask(service->requestAnswer("s", "u", model)).stream());
            // A normal end becomes a distinct Error whose description cannot match, so the test
            // fails instead of crashing on an empty optional.
            return outcome.error.value_or(Error("test", -1, "the stream ended normally"));
        };
    };
    // The chat-completions transports prefix the status text, while the Gemini ones give the
    // status alone.
    const Case cases[] = {
        {"chat stream", streamed(ModelName::gpt4o), "Invalid response with status code: 500. " + status},
        {"Gemini stream", streamed(ModelName::gemini), status},
        {"chat post", [&] { return failureOf(service->requestAnswer("s", "u", ModelName::deepseek)); },
         "Invalid response with status code: 500. " + status},
        {"Gemini whole answer", [&] { return failureOf(service->requestJSONAnswer("s", "u", ModelName::gemini)); },
         status},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case scripts its own 500 answer just before its request runs.
        mock.script(MockResponse(500).header("Content-Type", "text/html").data(page).withContentLength());
        EXPECT_EQ(c.request().description(), c.description);
    }
}

// A server that cannot be reached is named by its setting, and with a proxy
// the proxy settings too, each route by its own.
TEST_F(ProxiedRequests, AServerThatCannotBeReachedIsNamedByItsSetting)
{
    pointEndpointsNowhere();
    struct Case {
        const char* name;
        std::function<Error(AIService&)> request;
        QString setting;
    };
    // picture selects requestAnswerWithImage with a 4 x 4 image, and otherwise requestAnswer.
    auto streamed = [](ModelName model, bool picture) {
        return [model, picture](AIService& service) {
            const AIResult result = picture
                ? runTask(service.requestAnswerWithImage("s", "u", QImage(4, 4, QImage::Format_RGB32), model))
                : runTask(service.requestAnswer("s", "u", model));
            return readStream(result.stream()).error.value_or(Error("test", -1, "the stream ended normally"));
        };
    };
    auto posted = [](ModelName model) {
        return [model](AIService& service) { return failureOf(service.requestAnswer("s", "u", model)); };
    };
    auto todo = [](ModelName model) {
        return [model](AIService& service) { return failureOf(service.requestJSONAnswer("s", "u", model)); };
    };
    const Case cases[] = {
        {"gateway stream", streamed(ModelName::gpt4o, false), "gatewayHost"},
        {"Qwen stream", streamed(ModelName::qwen, false), "qwenHost"},
        {"Qwen picture stream", streamed(ModelName::qwen, true), "qwenHost"},
        {"Gemini stream", streamed(ModelName::gemini, false), "geminiHost"},
        {"gateway post", posted(ModelName::gpt4turbo), "gatewayHost"},
        {"Groq route post", posted(ModelName::groq), "gatewayHost"},
        {"DeepSeek post", posted(ModelName::deepseek), "deepSeekHost"},
        {"Qwen post", posted(ModelName::qwenmax), "qwenHost"},
        {"TODO post", todo(ModelName::deepseek), "gatewayHost"},
        {"TODO Gemini", todo(ModelName::gemini), "geminiHost"},
    };
    // The first pass goes direct. The second enables an unreachable proxy and makes a fresh
    // service, so both message forms are checked for every route.
    for (bool proxy : {false, true}) {
        if (proxy)
            enableProxy("127.0.0.1", 1);
        auto service = makeService();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (proxy ? " through a proxy" : ""));
            const QString expected = proxy
                ? "The request to 127.0.0.1 through the proxy 127.0.0.1:1 failed: Connection refused. Check the "
                  "setting " + c.setting + " (in the settings file), which names this server, and the proxy settings "
                  "proxyIP and proxyPort (Proxy IP and Port in the General settings); the server or the proxy may "
                  "also be down."
                : "The request to 127.0.0.1 failed: Connection refused. Check the setting " + c.setting
                    + " (in the settings file), which names this server; the server may also be down.";
            EXPECT_EQ(c.request(*service).description(), expected);
        }
    }
}
