// Every transport bounds an answer: a streamed one is cut at the limit with
// the text before it kept, a whole one past it is refused, and an endless
// answer (however fast, or one endless event) ends there and its connection
// is closed. A reader that stops reading closes the connection too.
#include "AITestSupport.h"

#include "ai/AIServiceError.h"
#include "ai/AnswerLimit.h"
#include "core/SettingsKeys.h"

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

TEST(AnswerMeter, CutsAtTheLimitNeverInsideACharacter)
{
    // "é" takes two bytes in UTF-8, "€" three and "👋" four (two UTF-16 units).
    struct Case {
        const char* name;
        QStringList pieces;
        QStringList taken;
        bool exceeded;
    };
    const Case cases[] = {
        {"within the limit", {"abc", "", "defghij"}, {"abc", "", "defghij"}, false},
        {"exactly at the limit, then an empty piece", {"abcdefghij", ""}, {"abcdefghij", ""}, false},
        {"the piece that crosses is cut", {"abcdefgh", "ijkl", "mn"}, {"abcdefgh", "ij", ""}, true},
        {"no half of a two-byte character", {"abcdefghi", "é"}, {"abcdefghi", ""}, true},
        {"no half of a surrogate pair", {"abcdefg", "👋x"}, {"abcdefg", ""}, true},
        {"multi-byte characters that fit", {"€€€", "é"}, {"€€€", ""}, true},
        {"one long piece", {"0123456789ABC"}, {"0123456789"}, true},
    };
    for (const Case& c : cases) {
        AnswerMeter meter(AnswerLimit(10));
        QStringList taken;
        for (const QString& piece : c.pieces)
            taken << meter.take(piece);
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(meter.exceeded(), c.exceeded) << c.name;
    }
    EXPECT_EQ(utf8Size(QStringLiteral("aé€👋")), 10);
}

TEST(AnswerLimit, TheErrorSaysWhereTheAnswerStoppedAndWhichSettingMovesIt)
{
    const std::pair<qint64, QString> cases[] = {
        {4 * 1024 * 1024, "4 MB"}, {1536 * 1024, "1.5 MB"}, {100 * 1024, "100 KB"}, {500, "500 bytes"}};
    for (const auto& [bytes, size] : cases) {
        const Error error = AnswerLimit(bytes).tooLargeError();
        EXPECT_EQ(error.description(), "Answer cut at " + size + " (answer.maxSize)");
        EXPECT_EQ(error.domain(), aiServiceErrorDomain);
        EXPECT_EQ(error.code(), static_cast<int>(AIServiceError::answerTooLarge));
    }
}

namespace {

// 64 KB of answer text, a two-byte character among it.
QString endlessPiece()
{
    QString text;
    while (text.size() < 64 * 1024)
        text += QStringLiteral("Each piece of an endless answer, café included. ");
    return text.left(64 * 1024);
}

enum class Transport { chat, gemini };

QByteArray event(Transport transport, const QString& text)
{
    return wire::sse(transport == Transport::chat ? wire::chatChunk(text) : wire::geminiResponse({text}));
}

MockResponse endless(const QByteArray& block, std::chrono::milliseconds pause = 0ms)
{
    MockResponse response(200);
    response.header("Content-Type", "text/event-stream").repeatForever(block, pause);
    return response;
}

} // namespace

class BoundedAnswers : public AIServiceTest {
protected:
    void SetUp() override
    {
        AIServiceTest::SetUp();
        service = makeService();
    }

    AsyncStream<QString> start(Transport transport)
    {
        if (transport == Transport::chat)
            return runTask(service->streamChat("system", "user", ModelName::gpt4o));
        return runTask(service->streamGemini("system", "user", ModelName::gemini));
    }

    // How the mock's answer to the request ended, once the mock has seen it
    // end (a closed connection shows at its next write).
    QString ended(qsizetype request = 0)
    {
        QString state;
        processEventsUntil(
            [&] {
                state = mock.requests().value(request).ended;
                return state != QLatin1String("open");
            },
            30s);
        return state;
    }

    std::unique_ptr<AIService> service;
};

TEST_F(BoundedAnswers, AnEndlessFastStreamIsCutAtTheLimitWithTheTextBeforeIt)
{
    constexpr qint64 limit = 200 * 1000;
    sharedDefaults().setValue(SettingsKey::answerMaxSize, limit);
    QString repeated;
    while (repeated.size() < 5 * 64 * 1024)
        repeated += endlessPiece();
    for (const Transport transport : {Transport::chat, Transport::gemini}) {
        SCOPED_TRACE(transport == Transport::chat ? "chat" : "gemini");
        const qsizetype before = mock.requests().size();
        mock.script(endless(event(transport, endlessPiece())));
        const StreamOutcome outcome = readStream(start(transport));

        const QString answer = outcome.pieces.join(QString());
        EXPECT_LE(utf8Size(answer), limit);
        EXPECT_GT(utf8Size(answer), limit - 4);
        EXPECT_TRUE(repeated.startsWith(answer));
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->description(), AnswerLimit(limit).tooLargeError().description());
        EXPECT_EQ(ended(before), "disconnected");
    }
}

TEST_F(BoundedAnswers, AnEventThatNeverEndsIsStoppedAtTheWireLimit)
{
    constexpr qint64 limit = 10 * 1000;
    sharedDefaults().setValue(SettingsKey::answerMaxSize, limit);
    for (const Transport transport : {Transport::chat, Transport::gemini}) {
        SCOPED_TRACE(transport == Transport::chat ? "chat" : "gemini");
        const qsizetype before = mock.requests().size();
        // One data line that never ends, and one event of endless lines.
        for (const QByteArray& start : {QByteArray("data: {\"x\": \""), QByteArray("data: {\"x\": \"\n")}) {
            mock.script(MockResponse(200)
                            .header("Content-Type", "text/event-stream")
                            .data(start)
                            .repeatForever(start.endsWith('\n') ? QByteArray(4096, 'x') + "\ndata: "
                                                                : QByteArray(4096, 'x')));
            const StreamOutcome outcome = readStream(this->start(transport));
            EXPECT_TRUE(outcome.pieces.isEmpty());
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->description(), AnswerLimit(limit).tooLargeError().description());
        }
        EXPECT_EQ(ended(before), "disconnected");
        EXPECT_EQ(ended(before + 1), "disconnected");
    }
}

TEST_F(BoundedAnswers, WholeAnswersPastTheLimitAreRefused)
{
    constexpr qint64 limit = 100;
    sharedDefaults().setValue(SettingsKey::answerMaxSize, limit);
    const Error tooLarge = AnswerLimit(limit).tooLargeError();

    // A chat-completions answer of exactly the limit is whole; one byte more
    // is refused.
    mock.script(MockResponse::json(200, wire::chatCompletion(QString(limit, 'a'))));
    const AIResult fits = runTask(service->requestAnswer("system", "user", ModelName::deepseek));
    ASSERT_TRUE(fits.isString());
    EXPECT_EQ(fits.text(), QString(limit, 'a'));
    mock.script(MockResponse::json(200, wire::chatCompletion(QString(limit - 1, 'a') + QStringLiteral("é"))));
    EXPECT_EQ(failureOf(service->requestAnswer("system", "user", ModelName::deepseek)).description(),
              tooLarge.description());

    // A body that never ends is stopped at the wire limit, well before the
    // session's time limit, for the one-shot chat and for Gemini's one-shot
    // generation (the TODO scene's).
    const QByteArray start = R"({"choices": [{"message": {"content": ")";
    mock.script(MockResponse(200).header("Content-Type", "application/json").data(start).repeatForever(
        QByteArray(4096, 'a')));
    EXPECT_EQ(failureOf(service->requestAnswer("system", "user", ModelName::deepseek)).description(),
              tooLarge.description());
    const QByteArray geminiStart = R"({"candidates": [{"content": {"parts": [{"text": ")";
    mock.script(MockResponse(200).header("Content-Type", "application/json").data(geminiStart).repeatForever(
        QByteArray(4096, 'a')));
    EXPECT_EQ(failureOf(service->requestJSONAnswer("system", "user", ModelName::gemini)).description(),
              tooLarge.description());
    const QList<RecordedRequest> requests = mock.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(ended(2), "disconnected");
    EXPECT_EQ(ended(3), "disconnected");

    // A Content-Length past the wire limit is refused before the body.
    mock.script(MockResponse::json(200, wire::chatCompletion(QString(8 * limit + 64 * 1024, 'a'))));
    EXPECT_EQ(failureOf(service->requestAnswer("system", "user", ModelName::deepseek)).description(),
              tooLarge.description());
}

TEST_F(BoundedAnswers, AReaderThatCancelsClosesTheConnection)
{
    for (const Transport transport : {Transport::chat, Transport::gemini}) {
        SCOPED_TRACE(transport == Transport::chat ? "chat" : "gemini");
        const qsizetype before = mock.requests().size();
        // A slow endless answer, well within the limit.
        mock.script(endless(event(transport, "tick "), 10ms));
        AsyncStream<QString> stream = start(transport);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(runTask(stream.next()), "tick ");
        stream.cancel();
        EXPECT_EQ(runTask(stream.next()), std::nullopt);
        EXPECT_EQ(ended(before), "disconnected");
    }
}
