/*
 * Tests of streamChat and streamChatWithImage against a mock server that serves server-sent
 * events. Each test scripts the mock, starts a stream through the fixture's service and drains it
 * with readStream, which gives the text pieces in order plus an optional error that ends the
 * stream. The checks cover events split at any byte, which deltas count as pieces, how a stream
 * ends, how failures keep earlier pieces, the stream timeouts, and the requests sent on the wire.
 * They also check the failures that must happen before anything is sent.
 */
#include "AITestSupport.h"

#include "ai/AIServiceError.h"
#include "ai/ChatStreamClient.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

namespace {

// Wraps one content delta into a complete event, terminator included, so it can be scripted as is.
QByteArray chunk(const QString& content)
{
    return wire::sse(wire::chatChunk(content));
}

// A small stream with multi-byte characters, a comment line, "data:" inside a
// JSON text and CRLF line ends.
const QByteArray multiByteStream = QByteArrayLiteral(": keep-alive\n\n"
                                                     "data: {\"choices\":[{\"delta\":{\"content\":\"Gr\xC3\xBC\xC3\x9F\"}}]}\n\n"
                                                     "data: {\"choices\":[{\"delta\":{\"content\":\" \xE4\xBD\xA0\xF0\x9F\x91\x8B\"}}]}\r\n\r\n"
                                                     "data: {\"choices\":[{\"delta\":{\"content\":\" data: x\"}}]}\n\n"
                                                     "data: [DONE]\n\n");
// The pieces expected from multiByteStream, in order. The comment line and [DONE] give none, and "
// data: x" shows that "data:" inside the JSON text is content, not a new field.
const QStringList multiBytePieces = {QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"),
                                     QString::fromUtf8(" \xE4\xBD\xA0\xF0\x9F\x91\x8B"), " data: x"};

} // namespace

class ChatStream : public AIServiceTest {
protected:
    void SetUp() override
    {
        AIServiceTest::SetUp();
        service = makeService();
    }

    // runTask returns once streamChat yields its stream; the pieces are read afterwards with
    // readStream.
    AsyncStream<QString> start(ModelName model = ModelName::gpt4o)
    {
        return runTask(service->streamChat("system", "user", model));
    }

    std::unique_ptr<AIService> service;
};

TEST_F(ChatStream, TheFirstPieceArrivesBeforeTheLastIsSent)
{
    // The gate holds back the rest of the response, so the first piece must be delivered while the
    // server has not yet sent the last one.
    mock.script(MockResponse::eventStream({chunk("Hello")}).gate("rest").data(chunk(", world")).data(wire::sse("[DONE]")));
    expectFirstPieceBeforeTheLastIsSent(mock, start(), "Hello", ", world");
}

TEST_F(ChatStream, PiecesArriveWholeWhereverTheBytesAreCut)
{
    mock.script(MockResponse(200).header("Content-Type", "text/event-stream").data(multiByteStream));
    // Sent in a single write, the stream must give all three pieces.
    EXPECT_EQ(readStream(start()).pieces, multiBytePieces);

    // Byte by byte, every line end and every multi-byte character is split across writes, so the
    // client must buffer partial lines and partial characters.
    mock.script(MockResponse(200).header("Content-Type", "text/event-stream").dataByteByByte(multiByteStream, 1ms));
    const StreamOutcome byteByByte = readStream(start());
    EXPECT_EQ(byteByByte.pieces, multiBytePieces);
    EXPECT_FALSE(byteByByte.error);

    // Every possible cut point splits the stream into exactly two writes 2 ms apart, and each must
    // give the same pieces and no error.
    for (qsizetype cut = 1; cut < multiByteStream.size(); ++cut) {
        mock.script(MockResponse(200)
                        .header("Content-Type", "text/event-stream")
                        .data(multiByteStream.first(cut))
                        .delay(2ms)
                        .data(multiByteStream.sliced(cut)));
        const StreamOutcome outcome = readStream(start());
        EXPECT_EQ(outcome.pieces, multiBytePieces) << "cut at " << cut;
        EXPECT_FALSE(outcome.error) << "cut at " << cut;
    }
}

TEST_F(ChatStream, OnlyTheFirstChoicesContentMakesAPiece)
{
    // Only chunks whose first choice has a content string make a piece. Role-only chunks, an empty
    // delta, an empty choices list, a null first content and a finishing chunk with usage make
    // none.
    const QList<QByteArray> events = {
        wire::sse(wire::chatChunk(std::nullopt)), // the role only
        wire::sse(R"({"choices":[{"index":0,"delta":{},"finish_reason":null}]})"),
        chunk("one"),
        chunk(""),
        wire::sse(R"({"choices":[]})"),
        wire::sse(R"({"choices":[{"index":0,"delta":{"content":null}},{"index":1,"delta":{"content":"other"}}]})"),
        wire::sse(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"total_tokens":3}})"),
        wire::sse("[DONE]"),
    };
    mock.script(MockResponse::eventStream(events));
    const StreamOutcome outcome = readStream(start());
    // An empty content string is still a piece, unlike a missing or null one.
    EXPECT_EQ(outcome.pieces, (QStringList{"one", ""}));
    EXPECT_FALSE(outcome.error);
}

TEST_F(ChatStream, EndsAtDoneWithoutWaitingForTheServer)
{
    // The server would keep the connection open for a minute after [DONE].
    mock.script(MockResponse::eventStream({chunk("all"), wire::sse("[DONE]")}).gate("never").data(chunk("late")));
    // The gate named never is not released, so the stream must end on [DONE] itself and the late
    // chunk must never arrive.
    const StreamOutcome outcome = readStream(start());
    EXPECT_EQ(outcome.pieces, (QStringList{"all"}));
    EXPECT_FALSE(outcome.error);
}

TEST_F(ChatStream, AnEndWithoutDoneIsANormalEnd)
{
    // The server closes the connection after the last chunk without sending [DONE].
    mock.script(MockResponse::eventStream({chunk("a"), chunk("b")}));
    const StreamOutcome outcome = readStream(start());
    EXPECT_EQ(outcome.pieces, (QStringList{"a", "b"}));
    EXPECT_FALSE(outcome.error);
}

TEST_F(ChatStream, FailuresKeepThePiecesAndEndWithAReadableError)
{
    struct Case {
        const char* name;
        MockResponse response;
        QStringList pieces;
        QString error; // the description, or its start
    };
    // An error object inside a stream ends it with its message, after the earlier pieces. On an
    // error status, an error object gives its message followed by the status sentence, whether it
    // is sent as JSON or as an event. Other bodies, or no body, give the generic status message.
    // Undecodable data and a connection closed in the middle of an event keep the pieces read
    // before and drop the broken event.
    const Case cases[] = {
        {"error object in the stream",
         MockResponse::eventStream({chunk("partial"), wire::sse(wire::errorObject("Rate limit reached for gpt-4o"))}),
         {"partial"}, "Rate limit reached for gpt-4o"},
        {"error status with an error object",
         MockResponse::json(429, wire::errorObject("You exceeded your current quota")), {},
         "You exceeded your current quota. The server at 127.0.0.1 answered with the HTTP status 429 Too Many "
         "Requests."},
        {"error status with an error object as an event",
         MockResponse(401).header("Content-Type", "text/event-stream").data(wire::sse(wire::errorObject("Bad key"))),
         {}, "Bad key. The server at 127.0.0.1 answered with the HTTP status 401 Unauthorized."},
        {"error status with an HTML page",
         MockResponse(502).reason("Bad Gateway").header("Content-Type", "text/html").data("<html><h1>502</h1></html>"),
         {}, "Invalid response with status code: 502. The server at 127.0.0.1 answered with the HTTP status 502 Bad "
             "Gateway."},
        {"no content", MockResponse(204).withContentLength(), {},
         "Invalid response with status code: 204. The server at 127.0.0.1 answered with the HTTP status 204 No "
         "Content."},
        {"undecodable data",
         MockResponse::eventStream({chunk("partial"), wire::sse("{\"choices\": nope}")}), {"partial"},
         "The model's answer could not be read (not JSON"},
        {"connection closed in the middle",
         MockResponse::eventStream({chunk("partial"), "data: {\"choices\":[{\"del"}).closeAbruptly(), {"partial"},
         "The request to 127.0.0.1 failed: Connection closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock.script(c.response);
        const StreamOutcome outcome = readStream(start());
        EXPECT_EQ(outcome.pieces, c.pieces);
        ASSERT_TRUE(outcome.error);
        // startsWith lets the undecodable and closed cases ignore the detail that follows their
        // fixed start.
        EXPECT_TRUE(outcome.error->description().startsWith(c.error)) << outcome.error->description().toStdString();
    }
}

TEST_F(ChatStream, AStallTimesOutWithTheWordsTimedOut)
{
    // Starting from the default timeouts, only the stream limit is lowered, to 500 ms.
    AIService::Timeouts timeouts;
    timeouts.streamRequest = 500ms;
    service->setTimeouts(timeouts);

    // A stall before the first byte gives no piece, and the stream ends with the timeout error.
    mock.script(MockResponse::eventStream({chunk("late")}).stall(3s));
    const StreamOutcome before = readStream(start());
    EXPECT_TRUE(before.pieces.isEmpty());
    ASSERT_TRUE(before.error);
    // The timeout text also points at the gatewayHost setting and at the server possibly being
    // down.
    EXPECT_EQ(before.error->description(), "The request to 127.0.0.1 timed out. Check the setting gatewayHost (in the settings file), which names this server; the server may also be down.");

    // The first chunk arrives at once and then 3 s pass before the next, so the limit applies to
    // waits during the stream, not only before it starts.
    mock.script(MockResponse::eventStream({chunk("first")}).delay(3s).data(chunk("late")));
    const StreamOutcome during = readStream(start());
    EXPECT_EQ(during.pieces, (QStringList{"first"}));
    ASSERT_TRUE(during.error);
    EXPECT_EQ(during.error->description(), "The request to 127.0.0.1 timed out. Check the setting gatewayHost (in the settings file), which names this server; the server may also be down.");
}

TEST_F(ChatStream, AStreamMayLastLongerThanTheSessionLimit)
{
    // The 300 ms session limit is far shorter than the whole stream, while each 150 ms gap stays
    // within the 1 s stream limit.
    AIService::Timeouts timeouts;
    timeouts.session = 300ms;
    timeouts.streamRequest = 1s;
    service->setTimeouts(timeouts);

    MockResponse slow = MockResponse::eventStream({});
    for (int i = 0; i < 6; ++i)
        slow.data(chunk(QString::number(i))).delay(150ms);
    mock.script(slow.data(wire::sse("[DONE]")));
    const StreamOutcome outcome = readStream(start());
    // All six pieces arrive after about 900 ms without error, so the session limit does not bound
    // a stream, unlike the whole exchange of a chat completion post.
    EXPECT_EQ(outcome.pieces, (QStringList{"0", "1", "2", "3", "4", "5"}));
    EXPECT_FALSE(outcome.error);
}

TEST_F(ChatStream, TextRequestOnTheWire)
{
    mock.script(MockResponse::eventStream({wire::sse("[DONE]")}));
    // The stream is drained so the request has finished before it is inspected.
    readStream(runTask(service->streamChat("the system", "the user", ModelName::qwen)));

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/compatible-mode/v1/chat/completions");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer qwen-secret");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // No organization header is sent with the qwen model.
    EXPECT_FALSE(requests[0].header("OpenAI-Organization"));
    const QJsonObject expected{
        {"model", "qwen-plus"},
        {"stream", true},
        {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", "the system"}},
                                QJsonObject{{"role", "user"}, {"content", "the user"}}}},
    };
    // The body must be exactly these three members: the model identifier, stream set to true and
    // the two messages.
    EXPECT_EQ(requests[0].jsonBody(), expected);
}

TEST_F(ChatStream, PictureRequestCarriesTheImageAsJPEGDataAddress)
{
    // A plain 40 by 30 picture, whose size can be checked after a JPEG round trip.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    mock.script(MockResponse::eventStream({chunk("seen"), wire::sse("[DONE]")}));
    EXPECT_EQ(readStream(runTask(service->streamChatWithImage("sys", "look", image, ModelName::qwenvl))).pieces,
              (QStringList{"seen"}));

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject body = requests[0].jsonBody();
    EXPECT_EQ(body["model"].toString(), "qwen-vl-max");
    // The user message's content is a list of parts: the text first, then the image.
    const QJsonArray content = body["messages"].toArray()[1].toObject()["content"].toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[0].toObject(), (QJsonObject{{"type", "text"}, {"text", "look"}}));
    EXPECT_EQ(content[1].toObject()["type"].toString(), "image_url");
    const QJsonObject imageURL = content[1].toObject()["image_url"].toObject();
    EXPECT_EQ(imageURL["detail"].toString(), "auto");
    const QString address = imageURL["url"].toString();
    const QString prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(address.startsWith(prefix));
    // Strict base64 decoding makes any stray character in the address fail the decode.
    const QByteArray jpeg = QByteArray::fromBase64(address.mid(prefix.size()).toLatin1(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    // Only the size is compared, since JPEG encoding changes pixel values.
    EXPECT_EQ(decoded.size(), image.size());
}

TEST_F(ChatStream, AnImageThatCannotBeEncodedFailsBeforeAnythingIsSent)
{
    // A null QImage cannot be encoded, so this must fail with the ImageConversion error before any
    // request is sent.
    const Error error = failureOf(service->streamChatWithImage("sys", "look", QImage(), ModelName::gpt4o));
    EXPECT_EQ(error.domain(), "ImageConversion");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.description(), "Failed to convert image to base64");
    EXPECT_TRUE(mock.requests().isEmpty());
}

TEST_F(ChatStream, AMissingKeyOrAddressFailsBeforeAnythingIsSent)
{
    // Without the key for gpt4o, streamChat fails with missingAPIKey.
    keys->keys.remove(KeySetting::openAI);
    EXPECT_EQ(failureOf(service->streamChat("s", "u", ModelName::gpt4o)).code(),
              static_cast<int>(AIServiceError::missingAPIKey));

    // An empty qwenHost counts as no address. A new service is made after the change, and the
    // error is invalidModelName with the setting's name in its description.
    sharedDefaults().setValue(EndpointSetting::qwenHost, "");
    const Error noAddress = failureOf(makeService()->streamChat("s", "u", ModelName::qwen));
    EXPECT_EQ(noAddress.code(), static_cast<int>(AIServiceError::invalidModelName));
    EXPECT_TRUE(noAddress.description().contains("qwenHost"));
    // Neither failure sent a request.
    EXPECT_TRUE(mock.requests().isEmpty());
}
