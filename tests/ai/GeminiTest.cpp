/*
 * Tests the Gemini path of the AI service against a mock server. It covers decoding one response
 * object into text, streamed pieces, the request's headers and JSON body, picture requests, how
 * failures map to GeminiError codes and descriptions, the session time limit, a missing key and
 * the one-shot generateContent call. The GeminiTransport fixture makes a fresh service after the
 * AIServiceTest base setup has run. Each test scripts the mock before it starts a request, then
 * reads the result with readStream or failureOf and inspects mock.requests().
 */
#include "AITestSupport.h"

#include "ai/AIServiceError.h"
#include "ai/GeminiClient.h"
#include "ai/ImageEncoding.h"

#include <QImage>
#include <QJsonArray>

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

namespace {

// Builds one server-sent event whose response has a first candidate holding the given text parts.
// finishReason goes to the wire helper unchanged, so the stream tests share one event shape.
QByteArray response(const QStringList& texts, const QString& finishReason = {})
{
    return wire::sse(wire::geminiResponse(texts, finishReason));
}

// The target every streaming request must hit for ModelName::gemini: the model name sits in the
// path and alt=sse is in the query.
const QString streamPath = "/v1beta/models/gemini-1.5-flash:streamGenerateContent?alt=sse";

} // namespace

// decode reads only the first candidate and joins its text parts with one blank, so "a" and "b"
// become "a b" and "other" is ignored. Parts without text are skipped. text() is nullopt when no
// text part exists at all, but an empty text part gives "" rather than nullopt.
TEST(GeminiResponse, TextIsTheFirstCandidatesTextPartsJoinedWithABlank)
{
    struct Case {
        const char* name;
        QByteArray json;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"two text parts", R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}},
                                             {"content":{"parts":[{"text":"other"}]}}]})",
         "a b"},
        {"an empty text part", R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})", ""},
        {"text and inline data", R"({"candidates":[{"content":{"parts":[{"inlineData":{}},{"text":"t"}]}}]})", "t"},
        {"only non-text parts", R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"f"}}]}}]})",
         std::nullopt},
        {"no candidates", R"({"usageMetadata":{"totalTokenCount":3}})", std::nullopt},
        {"a candidate without content", R"({"candidates":[{"finishReason":"STOP"}]})", std::nullopt},
    };
    // Each case's name is streamed into the failure message, so a failing row can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(GeminiResponse::decode(c.json).text(), c.text) << c.name;
}

// Fixture for the streaming and one-shot tests. SetUp makes the service only after the base SetUp,
// so the service is built from whatever the base has installed.
class GeminiTransport : public AIServiceTest {
protected:
    void SetUp() override
    {
        AIServiceTest::SetUp();
        service = makeService();
    }

    // Runs the streaming call's task and returns its stream of text pieces. The fixed prompts are
    // the ones the wire test expects to see in the body.
    AsyncStream<QString> start() { return runTask(service->streamGemini("the system", "the user", ModelName::gemini)); }

    std::unique_ptr<AIService> service;
};

TEST_F(GeminiTransport, StreamsEveryResponseThatHasText)
{
    // Six events give four pieces. The usage-only event and the functionCall event carry no text
    // and add nothing. The empty text part still adds "", and the two-part response arrives joined
    // as "two parts".
    mock.script(MockResponse::eventStream({
        response({"Hello"}),
        wire::sse(R"({"usageMetadata":{"promptTokenCount":4}})"),
        response({"two", "parts"}),
        wire::sse(R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"f"}}]}}]})"),
        response({""}),
        response({"end"}, "STOP"),
    }));
    const StreamOutcome outcome = readStream(start());
    EXPECT_EQ(outcome.pieces, (QStringList{"Hello", "two parts", "", "end"}));
    EXPECT_FALSE(outcome.error);
}

TEST_F(GeminiTransport, TheFirstPieceArrivesBeforeTheLastIsSent)
{
    // gate("rest") holds back the final event until the helper has seen the first piece, which
    // proves pieces are passed on as they arrive and not gathered until the stream ends.
    mock.script(MockResponse::eventStream({response({"first"})}).gate("rest").data(response({"last"}, "STOP")));
    expectFirstPieceBeforeTheLastIsSent(mock, start(), "first", "last");
}

TEST_F(GeminiTransport, TextRequestOnTheWire)
{
    mock.script(MockResponse::eventStream({response({"ok"}, "STOP")}));
    readStream(start());

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, streamPath);
    // The key travels only in x-goog-api-key. The Authorization check below confirms it is not
    // sent a second way.
    EXPECT_EQ(requests[0].header("x-goog-api-key"), "gemini-secret");
    EXPECT_EQ(requests[0].header("x-goog-api-client"), QString::fromLatin1(GeminiClient::clientIdentifier()));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].header("Authorization"));
    // The system prompt travels only as the system instruction; nothing else
    // (no generation or safety settings, no tools) is sent.
    const QJsonObject expected{
        {"contents", QJsonArray{QJsonObject{{"role", "user"}, {"parts", QJsonArray{QJsonObject{{"text", "the user"}}}}}}},
        {"systemInstruction",
         QJsonObject{{"role", "system"}, {"parts", QJsonArray{QJsonObject{{"text", "the system"}}}}}},
    };
    // Exact equality with the whole object shows that no extra top-level field is sent.
    EXPECT_EQ(requests[0].jsonBody(), expected);
}

// The picture request puts the prompt text first and the image second, as inline base64 JPEG data.
// Quality 80 is proven by decoding the base64 and comparing bytes with encodeJPEG(image, 80),
// which relies on that encoding giving the same bytes each time.
TEST_F(GeminiTransport, PictureRequestAddsTheImageAsJPEGAtQualityEighty)
{
    // A filled, non-null image, so encoding succeeds and the request is actually sent.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    mock.script(MockResponse::eventStream({response({"a picture"}, "STOP")}));
    EXPECT_EQ(readStream(runTask(service->streamGeminiWithImage("sys", "look", image, ModelName::gemini))).pieces,
              (QStringList{"a picture"}));

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonArray parts = requests[0].jsonBody()["contents"].toArray()[0].toObject()["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject(), (QJsonObject{{"text", "look"}}));
    const QJsonObject inlineData = parts[1].toObject()["inlineData"].toObject();
    EXPECT_EQ(inlineData["mimeType"].toString(), "image/jpeg");
    EXPECT_EQ(QByteArray::fromBase64(inlineData["data"].toString().toLatin1()), *encodeJPEG(image, 80));
}

// A null QImage cannot be encoded. The failure comes out of the stream as promptImageContent, and
// the empty request list shows nothing went over the wire.
TEST_F(GeminiTransport, AnImageThatCannotBeEncodedEndsTheStreamUnsent)
{
    const StreamOutcome outcome = readStream(runTask(service->streamGeminiWithImage("s", "u", QImage(), ModelName::gemini)));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), geminiErrorDomain);
    EXPECT_EQ(outcome.error->code(), static_cast<int>(GeminiError::promptImageContent));
    EXPECT_EQ(outcome.error->description(), "Failed to convert image to base64");
    EXPECT_TRUE(mock.requests().isEmpty());
}

// HTTP failures map by body content: API_KEY_INVALID becomes invalidAPIKey, the location message
// becomes unsupportedUserLocation, and anything else becomes internal, with the server's message,
// if any, before the status text. Failures in the stream keep the pieces already delivered. A
// blocked prompt, or any finish reason other than STOP, ends the stream with an error, and an
// unrecognised reason such as BLOCKLIST is named FINISH_REASON_UNKNOWN.
TEST_F(GeminiTransport, ClientErrorsKeepThePiecesAndSayWhatHappened)
{
    struct Case {
        const char* name;
        MockResponse response;
        QStringList pieces;
        GeminiError kind;
        QString description;
    };
    const Case cases[] = {
        {"invalid key",
         MockResponse::json(400, wire::geminiError(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.",
                                                   "API_KEY_INVALID")),
         {}, GeminiError::invalidAPIKey, "Invalid API Key. The server at 127.0.0.1 answered with the HTTP status 400 Bad Request."},
        {"unsupported location",
         MockResponse::json(400, wire::geminiError(400, "FAILED_PRECONDITION",
                                                   "User location is not supported for the API use.")),
         {}, GeminiError::unsupportedUserLocation,
         "Unsupported User Location. The server at 127.0.0.1 answered with the HTTP status 400 Bad Request."},
        {"server error with a message",
         MockResponse::json(500, wire::geminiError(500, "INTERNAL", "An internal error has occurred.")), {},
         GeminiError::internal,
         "An internal error has occurred. The server at 127.0.0.1 answered with the HTTP status 500 Internal Server Error."},
        {"error page", MockResponse(503).header("Content-Type", "text/html").data("<html>Unavailable</html>"), {},
         GeminiError::internal, "The server at 127.0.0.1 answered with the HTTP status 503 Service Unavailable."},
        {"no content", MockResponse(204).withContentLength(), {}, GeminiError::internal,
         "The server at 127.0.0.1 answered with the HTTP status 204 No Content."},
        {"prompt blocked",
         MockResponse::eventStream({wire::sse(R"({"promptFeedback":{"blockReason":"SAFETY"}})")}), {},
         GeminiError::promptBlocked, "Prompt Blocked"},
        {"stopped early for safety",
         MockResponse::eventStream({response({"partial"}), response({" more"}, "SAFETY")}), {"partial", " more"},
         GeminiError::responseStoppedEarly, "Response Stopped Early: SAFETY"},
        {"stopped early for an unknown reason",
         MockResponse::eventStream({response({"x"}, "BLOCKLIST")}), {"x"}, GeminiError::responseStoppedEarly,
         "Response Stopped Early: FINISH_REASON_UNKNOWN"},
        {"error object in the stream",
         MockResponse::eventStream({response({"partial"}),
                                    wire::sse(wire::geminiError(503, "UNAVAILABLE", "The model is overloaded."))}),
         {"partial"}, GeminiError::internal, "The model is overloaded."},
        {"connection closed in the middle",
         MockResponse::eventStream({response({"partial"}), "data: {\"candid"}).closeAbruptly(), {"partial"},
         GeminiError::internal, "The request to 127.0.0.1 failed: Connection closed. Check the setting geminiHost (in the settings file), which names this server; the server may also be down."},
    };
    // All cases use the same service, and the mock is scripted afresh before each request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock.script(c.response);
        const StreamOutcome outcome = readStream(start());
        EXPECT_EQ(outcome.pieces, c.pieces);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), geminiErrorDomain);
        EXPECT_EQ(outcome.error->code(), static_cast<int>(c.kind));
        EXPECT_EQ(outcome.error->description(), c.description);
    }
}

// The 500 ms session limit covers the whole stream, not each read. The stream is cut after at
// least one piece and before all eleven, and it ends with the timeout description.
TEST_F(GeminiTransport, TheSessionLimitAppliesToTheWholeStream)
{
    AIService::Timeouts timeouts;
    timeouts.session = 500ms;
    service->setTimeouts(timeouts);
    MockResponse slow = MockResponse::eventStream({response({"first"})});
    // Ten more events at 150 ms gaps take about 1500 ms after the first, three times the session
    // limit.
    for (int i = 0; i < 10; ++i)
        slow.delay(150ms).data(response({"more"}));
    mock.script(slow);
    const StreamOutcome outcome = readStream(start());
    EXPECT_FALSE(outcome.pieces.isEmpty());
    EXPECT_LT(outcome.pieces.size(), 11);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->description(), "The request to 127.0.0.1 timed out. Check the setting geminiHost (in the settings file), which names this server; the server may also be down.");
}

// With the Gemini key removed, both the text call and the picture call fail with missingAPIKey.
// The empty request list shows the check happens before any connection is made.
TEST_F(GeminiTransport, AMissingKeyFailsBeforeAnyConnection)
{
    keys->keys.remove(KeySetting::gemini);
    // 0 selects the text call and 1 the picture call. The 8×8 image is valid, so only the key can
    // cause the failure.
    for (auto operation : {0, 1}) {
        const Error error = operation == 0
            ? failureOf(service->streamGemini("s", "u", ModelName::gemini))
            : failureOf(service->streamGeminiWithImage("s", "u", QImage(8, 8, QImage::Format_RGB32), ModelName::gemini));
        EXPECT_EQ(error.code(), static_cast<int>(AIServiceError::missingAPIKey));
        EXPECT_EQ(error.description(),
                  "Follow the instructions at https://aistudio.google.com/app/apikey to get an API key. Then store it "
                  "in your keyring with this command, which asks for the key: fake-store geminiKey");
    }
    EXPECT_TRUE(mock.requests().isEmpty());
}

// The one-shot call reads a plain JSON reply, not a stream. Two parts join with a blank into
// "{\"title\": \"x\"}". An empty candidate list gives "" rather than a failure. MAX_TOKENS fails
// as a stopped response, and a 400 error maps as it does when streaming. The key is passed in as
// an argument and ends up in the header.
TEST_F(GeminiTransport, OneShotGeneration)
{
    mock.script(MockResponse::json(200, wire::geminiResponse({"{\"title\":", "\"x\"}"}, "STOP")));
    EXPECT_EQ(runTask(service->generateGeminiText("todo system", "todo user", ModelName::gemini, "gemini-secret")),
              "{\"title\": \"x\"}");
    mock.script(MockResponse::json(200, R"({"candidates":[]})"));
    EXPECT_EQ(runTask(service->generateGeminiText("s", "u", ModelName::gemini, "k")), "");
    mock.script(MockResponse::json(200, wire::geminiResponse({"cut"}, "MAX_TOKENS")));
    EXPECT_EQ(failureOf(service->generateGeminiText("s", "u", ModelName::gemini, "k")).description(),
              "Response Stopped Early: MAX_TOKENS");
    mock.script(MockResponse::json(400, wire::geminiError(400, "INVALID_ARGUMENT", "API key not valid.", "API_KEY_INVALID")));
    EXPECT_EQ(failureOf(service->generateGeminiText("s", "u", ModelName::gemini, "k")).description(),
              "Invalid API Key. The server at 127.0.0.1 answered with the HTTP status 400 Bad Request.");

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 4);
    // One-shot requests use generateContent without the alt=sse query.
    EXPECT_EQ(requests[0].path, "/v1beta/models/gemini-1.5-flash:generateContent");
    EXPECT_EQ(requests[0].header("x-goog-api-key"), "gemini-secret");
    const QJsonObject expected{
        {"contents", QJsonArray{QJsonObject{{"role", "user"}, {"parts", QJsonArray{QJsonObject{{"text", "todo user"}}}}}}},
        {"systemInstruction",
         QJsonObject{{"role", "system"}, {"parts", QJsonArray{QJsonObject{{"text", "todo system"}}}}}},
    };
    EXPECT_EQ(requests[0].jsonBody(), expected);
}
