// The HTTP exchange of the AI requests: answers of every framing arrive
// whole, the connection is read no faster than the reader takes the answer,
// and redirects are followed within the same origin only.
#include "AITestSupport.h"

#include "ai/PacedHttpReply.h"

#include <QNetworkRequest>

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

namespace {

class PacedHttp : public ::testing::Test {
protected:
    QUrl address(const QString& path = QStringLiteral("/v1/answer")) const
    {
        return QUrl(QStringLiteral("http://") + mock.hostSetting() + path);
    }

    // A POST of `body` with a header of the caller's.
    std::unique_ptr<PacedHttpReply> post(const QByteArray& body, const QUrl& url)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer secret");
        return std::make_unique<PacedHttpReply>(request, body, PacedHttpReply::Options{});
    }

    // The body once the exchange has finished.
    static QByteArray finish(QNetworkReply& reply)
    {
        QByteArray body;
        QObject::connect(&reply, &QNetworkReply::readyRead, [&] { body += reply.readAll(); });
        EXPECT_TRUE(processEventsUntil([&] { return reply.isFinished(); }, 30s));
        body += reply.readAll();
        return body;
    }

    MockAIServer mock;
};

} // namespace

TEST_F(PacedHttp, AnswersOfEveryFramingArriveWhole)
{
    const QByteArray body = QByteArrayLiteral("{\"text\": \"Gr\xC3\xBC\xC3\x9F\"}\r\n\r\n0\r\nnot a chunk end");
    struct Case {
        const char* name;
        MockResponse response;
    };
    const Case cases[] = {
        {"chunked, cut anywhere", MockResponse(201).reason("Created").dataByteByByte(body, 0ms)},
        {"with a length", MockResponse(201).reason("Created").data(body).withContentLength()},
        {"ended by the closed connection", MockResponse(201).reason("Created").data(body.left(9)).data(body.mid(9))
                                               .endedByClose()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockResponse response = c.response;
        mock.script(response.header("X-Answer", "yes"));
        auto reply = post("{\"q\": 1}", address());
        EXPECT_EQ(finish(*reply), body);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), "Created");
        EXPECT_EQ(reply->rawHeader("x-answer"), "yes");
    }
    // The request went out as sent, once each.
    const QList<RecordedRequest> requests = mock.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/answer");
    EXPECT_EQ(requests[0].body, "{\"q\": 1}");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[0].header("Host"), mock.hostSetting());
}

TEST_F(PacedHttp, AReaderThatDoesNotReadHoldsTheServerBack)
{
    // The server would send without end, as fast as it can.
    mock.script(MockResponse(200).repeatForever(QByteArray(64 * 1024, 'x')));
    auto reply = post("{}", address());
    constexpr qint64 held = 256 * 1024;
    reply->setReadBufferSize(held);
    qint64 received = 0;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, [&](qint64 bytes, qint64) { received = bytes; });
    ASSERT_TRUE(processEventsUntil([&] { return reply->bytesAvailable() >= held; }, 30s));

    // While nothing is read, no more than a block beyond it is taken from
    // the connection (looked at for a while: a loaded machine only makes it
    // likelier to pass).
    EXPECT_FALSE(processEventsUntil([&] { return received > held + PacedHttpReply::blockSize; }, 300ms))
        << received << " bytes taken";
    EXPECT_LE(reply->bytesAvailable(), held + PacedHttpReply::blockSize);
    const qint64 before = received;

    // Read, and the answer goes on; abort, and the connection closes.
    reply->readAll();
    ASSERT_TRUE(processEventsUntil([&] { return received > before; }, 30s));
    reply->abort();
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    ASSERT_TRUE(processEventsUntil([&] { return mock.requests().value(0).ended != "open"; }, 30s));
    EXPECT_EQ(mock.requests().value(0).ended, "disconnected");
}

TEST_F(PacedHttp, RedirectsAreFollowedWithinTheSameOriginOnly)
{
    // 307 and 308 send the request again; 303 fetches the new address.
    mock.script({MockResponse(307).header("Location", "/v2/answer").withContentLength(),
                 MockResponse(303).header("Location", address("/v3/result").toString()).withContentLength(),
                 MockResponse::json(200, "{\"done\": true}")});
    auto reply = post("{\"q\": 2}", address());
    EXPECT_EQ(finish(*reply), "{\"done\": true}");
    EXPECT_EQ(reply->url(), address("/v3/result"));
    const QList<RecordedRequest> requests = mock.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/v2/answer");
    EXPECT_EQ(requests[1].body, "{\"q\": 2}");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].path, "/v3/result");
    EXPECT_TRUE(requests[2].body.isEmpty());

    // Another port is another origin: not followed, the key stays home.
    MockAIServer elsewhere;
    mock.script(MockResponse(308).header("Location", "http://" + elsewhere.hostSetting() + "/collect")
                    .withContentLength());
    auto away = post("{}", address());
    finish(*away);
    EXPECT_EQ(away->error(), QNetworkReply::InsecureRedirectError);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}
