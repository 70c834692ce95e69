// The HTTP exchange of the AI requests: answers of every framing arrive
// whole, the connection is read no faster than the reader takes the answer,
// and redirects are followed within the same origin only.
#include "AITestSupport.h"

#include "ai/PacedHttpReply.h"
#include "support/RawHttpServer.h"
#include "support/TestCertificates.h"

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
        // Construction alone has to start the exchange: callers make no other call on the reply
        // before they process events.
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        // This Authorization value is checked later on the recorded request. The redirect test
        // also uses it to show whether the header goes along.
        request.setRawHeader("Authorization", "Bearer secret");
        return std::make_unique<PacedHttpReply>(request, body, PacedHttpReply::Options{});
    }

    // The body once the exchange has finished.
    static QByteArray finish(QNetworkReply& reply)
    {
        // The readyRead handler drains the reply as data arrives, so the reader never holds the
        // connection back. The last readAll picks up whatever came after the final readyRead.
        QByteArray body;
        QObject::connect(&reply, &QNetworkReply::readyRead, [&] { body += reply.readAll(); });
        // An EXPECT is used here because a gtest ASSERT cannot appear in a function that returns a
        // value. On timeout the partial body is still returned.
        EXPECT_TRUE(processEventsUntil([&] { return reply.isFinished(); }, 30s));
        body += reply.readAll();
        return body;
    }

    // Each test gets a fresh server, but requests pile up across the cases inside one test: three
    // cases give three recorded requests.
    MockAIServer mock;
};

} // namespace

TEST_F(PacedHttp, AnswersOfEveryFramingArriveWhole)
{
    // The body holds an empty line, then "0", then a line break, which looks like a chunked
    // ending. A parser that searched the data for a chunk end would cut the body there instead of
    // delivering it whole.
    const QByteArray body = QByteArrayLiteral("{\"text\": \"Gr\xC3\xBC\xC3\x9F\"}\r\n\r\n0\r\nnot a chunk end");
    struct Case {
        const char* name;
        MockResponse response;
    };
    // There are three framings of the same body: chunks fed one byte at a time with no delay, a
    // Content-Length, and an answer with no length that ends when the connection closes, sent in
    // two parts split after byte 9.
    const Case cases[] = {
        {"chunked, cut anywhere", MockResponse(201).reason("Created").dataByteByByte(body, 0ms)},
        {"with a length", MockResponse(201).reason("Created").data(body).withContentLength()},
        {"ended by the closed connection", MockResponse(201).reason("Created").data(body.left(9)).data(body.mid(9))
                                               .endedByClose()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is made because the table is const and a header is added to each response before
        // it is scripted.
        MockResponse response = c.response;
        mock.script(response.header("X-Answer", "yes"));
        auto reply = post("{\"q\": 1}", address());
        EXPECT_EQ(finish(*reply), body);
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), "Created");
        // The header was sent as "X-Answer" and is looked up in lower case, so header names must
        // match regardless of case.
        EXPECT_EQ(reply->rawHeader("x-answer"), "yes");
    }
    // The request went out as sent, once each.
    const QList<RecordedRequest> requests = mock.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/answer");
    EXPECT_EQ(requests[0].body, "{\"q\": 1}");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    // Host must equal the string address() placed right after the scheme.
    EXPECT_EQ(requests[0].header("Host"), mock.hostSetting());
}

TEST_F(PacedHttp, AReaderThatDoesNotReadHoldsTheServerBack)
{
    // The server would send without end, as fast as it can.
    mock.script(MockResponse(200).repeatForever(QByteArray(64 * 1024, 'x')));
    auto reply = post("{}", address());
    constexpr qint64 held = 256 * 1024;
    // A 256 KiB read buffer with no readyRead handler means nothing is ever read. bytesAvailable
    // reaching this size shows the buffer has filled.
    reply->setReadBufferSize(held);
    qint64 received = 0;
    // downloadProgress reports the running total taken from the connection, so received tracks how
    // far the reply has read.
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
    // The mock records how each request ended. The loop waits until it is no longer "open", then
    // requires that the client dropped the connection.
    ASSERT_TRUE(processEventsUntil([&] { return mock.requests().value(0).ended != "open"; }, 30s));
    EXPECT_EQ(mock.requests().value(0).ended, "disconnected");
}

TEST_F(PacedHttp, RedirectsAreFollowedWithinTheSameOriginOnly)
{
    // 307 and 308 send the request again; 303 fetches the new address.
    mock.script({MockResponse(307).header("Location", "/v2/answer").withContentLength(),
                 MockResponse(303).header("Location", address("/v3/result").toString()).withContentLength(),
                 MockResponse::json(200, "{\"done\": true}")});
    // The first response sends the request again to /v2/answer, the second points to an absolute
    // address on the same origin, and the third ends the chain with a JSON body.
    auto reply = post("{\"q\": 2}", address());
    EXPECT_EQ(finish(*reply), "{\"done\": true}");
    // After redirects, url() reports the last address fetched, not the one posted to.
    EXPECT_EQ(reply->url(), address("/v3/result"));
    const QList<RecordedRequest> requests = mock.requests();
    ASSERT_EQ(requests.size(), 3);
    // After the 307 the request keeps its method, body and Authorization header.
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/v2/answer");
    EXPECT_EQ(requests[1].body, "{\"q\": 2}");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer secret");
    // After the 303 the request becomes a GET with no body.
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].path, "/v3/result");
    EXPECT_TRUE(requests[2].body.isEmpty());

    // Another port is another origin: not followed, the key stays home.
    MockAIServer elsewhere;
    mock.script(MockResponse(308).header("Location", "http://" + elsewhere.hostSetting() + "/collect")
                    .withContentLength());
    auto away = post("{}", address());
    finish(*away);
    // An off-origin redirect ends with InsecureRedirectError, and the other server never sees a
    // request, so the Authorization header stays with the first server.
    EXPECT_EQ(away->error(), QNetworkReply::InsecureRedirectError);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// The same exchange against a server in the test process that answers with
// exact bytes: every framing, the bounds on what the parser holds, early
// closes, time limits, redirects, TLS and tunnels through a proxy.
namespace {

// Outcome keeps the reply itself so a case can read errorString or a header after the exchange.
// ended is false when the wait ran out first.
struct Outcome {
    bool ended = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    std::unique_ptr<PacedHttpReply> reply;
};

// By default, Sending is a POST of a small JSON body with an Authorization header, no time limit
// and no proxy.
struct Sending {
    QByteArray method = "POST";
    QByteArray body = "{\"q\": 1}";
    QList<std::pair<QByteArray, QByteArray>> headers = {{"Authorization", "Bearer secret"}};
    std::optional<std::chrono::milliseconds> limit;
    std::optional<QNetworkProxy> proxy;
    // The reader keeps at most this much unread; with `reads` false it never
    // reads at all.
    qint64 readBufferSize = 0;
    bool reads = true;
};

// Runs one exchange to its end, or until `wait` runs out.
Outcome exchange(const QUrl& url, const Sending& sending = {}, std::chrono::milliseconds wait = 30s)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : sending.headers)
        request.setRawHeader(name, value);
    if (sending.limit)
        request.setTransferTimeout(static_cast<int>(sending.limit->count()));
    Outcome outcome;
    // The method reaches the reply only through this flag: any method other than "POST" is passed
    // the same way.
    outcome.reply = std::make_unique<PacedHttpReply>(request, sending.body, PacedHttpReply::Options{sending.proxy, {}},
                                                     sending.method == "POST");
    PacedHttpReply& reply = *outcome.reply;
    // A size of zero skips the call and leaves the reply's own read-buffer setting in place.
    if (sending.readBufferSize > 0)
        reply.setReadBufferSize(sending.readBufferSize);
    if (sending.reads)
        QObject::connect(&reply, &QNetworkReply::readyRead, [&] { outcome.body += reply.readAll(); });
    // The 30 s wait bounds the test. Cases that expect a timeout depend on the reply's own limit
    // firing well before it.
    outcome.ended = processEventsUntil([&] { return reply.isFinished(); }, wait);
    if (sending.reads)
        outcome.body += reply.readAll();
    // The handler captures the local outcome and reply by reference. Disconnecting it before
    // outcome is returned keeps a later readyRead from writing through those references.
    QObject::disconnect(&reply, &QNetworkReply::readyRead, nullptr, nullptr);
    outcome.error = reply.error();
    // With no status line, the attribute is empty and toInt gives 0.
    outcome.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return outcome;
}

// Only the head is built here. The chunk framing is appended exactly as written, so each case
// controls every byte of it.
QByteArray chunked(const QByteArray& chunks)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

} // namespace

TEST(PacedHttpWire, EveryFramingDeliversTheBodyWhole)
{
    struct Case {
        const char* name;
        RawAnswer answer;
        QByteArray body;
        int status = 200;
        std::pair<QByteArray, QByteArray> header = {};
    };
    // The worked sizes are: "5" plus "6" make eleven bytes of "hello world", and "00B" is hex 11,
    // the same length. Extension text, including a quoted semicolon, and trailer lines must be
    // skipped, leaving only the data. The interim 100 and 103 heads are passed over so that the
    // 201 is the status. The 204 and the zero-length answer keep the connection open, so they must
    // finish without waiting for a close.
    const Case cases[] = {
        {"content length", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world"), "hello world"},
        {"chunked", RawAnswer(chunked("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")), "hello world"},
        {"chunked, a byte at a time",
         RawAnswer().trickle(chunked("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"), 1ms), "hello world"},
        {"chunk sizes in capitals with leading zeros", RawAnswer(chunked("00B\r\nhello world\r\n000\r\n\r\n")),
         "hello world"},
        {"chunk extensions", RawAnswer(chunked("5;name=value;q=\"a;b\"\r\nhello\r\n0;last\r\n\r\n")), "hello"},
        {"trailers", RawAnswer(chunked("5\r\nhello\r\n0\r\nX-Checksum: abc\r\nX-More: d\r\n\r\n")), "hello"},
        {"ended by the closed connection", RawAnswer("HTTP/1.1 200 OK\r\n\r\nhello").wait(50ms).send(" world").close(),
         "hello world"},
        {"HTTP/1.0 ended by the close", RawAnswer("HTTP/1.0 200 OK\r\n\r\nold").close(), "old"},
        {"bare line feeds", RawAnswer("HTTP/1.1 200 OK\nContent-Length: 2\n\nok"), "ok"},
        {"an interim answer first",
         RawAnswer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                   "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"),
         "ok", 201},
        {"no content, the connection left open", RawAnswer("HTTP/1.1 204 No Content\r\n\r\n"), "", 204},
        {"an empty length, the connection left open", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), ""},
        {"one length given twice", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok"),
         "ok"},
        {"repeated headers combined",
         RawAnswer("HTTP/1.1 200 OK\r\nX-Seen: one\r\nContent-Length: 2\r\nx-seen: two\r\n\r\nok"), "ok", 200,
         {"X-Seen", "one, two"}},
    };
    // One server serves every case: each script call queues the answer for the next connection.
    RawHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(c.answer);
        const Outcome outcome = exchange(server.url("/v1/answer"));
        ASSERT_TRUE(outcome.ended);
        // On failure, errorString is printed to show why the case broke.
        EXPECT_EQ(outcome.error, QNetworkReply::NoError) << outcome.reply->errorString().toStdString();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.body, c.body);
        // Only the case that names a header checks it. Repeated header lines must come back joined
        // with ", " in the order they were sent.
        if (!c.header.first.isEmpty()) {
            EXPECT_EQ(outcome.reply->rawHeader(c.header.first), c.header.second);
        }
    }
    // Each request went out once, as sent.
    ASSERT_EQ(server.requests().size(), std::size(cases));
    const RawRequest& first = server.requests().first();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/v1/answer");
    EXPECT_EQ(first.body, "{\"q\": 1}");
    EXPECT_EQ(first.header("Authorization"), "Bearer secret");
    EXPECT_EQ(first.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
}

TEST(PacedHttpWire, BrokenOrEndlessAnswersFailAsBrokenAndAreNotHeldWhole)
{
    // The long line is 5120 bytes. Sent over and over, it makes the head grow without end.
    const QByteArray longLine(5 * 1024, 'x');
    struct Case {
        const char* name;
        RawAnswer answer;
    };
    // Each case must fail as ProtocolFailure. Endless heads, endless interim answers and endless
    // trailers must be cut off rather than buffered. With size 2 followed by "hello", the reply
    // reads "he" and then finds "ll" where the chunk's line break belongs. A size of "-5" or "zz"
    // is not a valid hexadecimal count. Two Content-Length lines that disagree fail, while the
    // earlier test accepted two that matched.
    const Case cases[] = {
        {"not HTTP", RawAnswer("SSH-2.0-OpenSSH_9.2\r\n\r\n")},
        {"no status code", RawAnswer("HTTP/1.1 OK\r\n\r\n")},
        {"a head without end", RawAnswer("HTTP/1.1 200 OK\r\n").sendForever("X-Padding: " + longLine + "\r\n")},
        {"interim answers without end", RawAnswer().sendForever("HTTP/1.1 100 Continue\r\n\r\n")},
        {"interim answers with long heads",
         RawAnswer().sendForever("HTTP/1.1 103 Early Hints\r\nLink: <" + longLine.left(3000) + ">\r\n\r\n")},
        {"trailers without end", RawAnswer(chunked("2\r\nok\r\n0\r\n")).sendForever("X-Trailer: " + longLine.left(100) + "\r\n")},
        {"a chunk size that is not hexadecimal", RawAnswer(chunked("zz\r\nhello\r\n0\r\n\r\n"))},
        {"a negative chunk size", RawAnswer(chunked("-5\r\nhello\r\n0\r\n\r\n"))},
        {"a chunk extension too long", RawAnswer(chunked("5;" + longLine + "\r\nhello\r\n0\r\n\r\n"))},
        {"chunk data longer than its size", RawAnswer(chunked("2\r\nhello\r\n0\r\n\r\n"))},
        {"a negative length", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\nok")},
        {"two different lengths", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok")},
    };
    RawHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(c.answer);
        const Outcome outcome = exchange(server.url());
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.error, QNetworkReply::ProtocolFailure) << outcome.reply->errorString().toStdString();
        // The connection was closed: an endless answer stops.
        EXPECT_TRUE(processEventsUntil([&] { return server.closedByClient() == server.connections(); }));
    }
}

TEST(PacedHttpWire, AnAnswerCutOffEndsWithTheCloseUnlessTheCloseEndsIt)
{
    struct Case {
        const char* name;
        RawAnswer answer;
        QNetworkReply::NetworkError error;
        QByteArray body;
    };
    // When a body of known length is cut short, the reply delivers the five bytes that did arrive:
    // "hello" of 10, or of chunk size "a", which is 10. It still reports RemoteHostClosedError.
    // Only the answer whose end is marked by the close succeeds.
    const Case cases[] = {
        {"before a byte", RawAnswer().close(), QNetworkReply::RemoteHostClosedError, ""},
        {"inside the head", RawAnswer("HTTP/1.1 200 OK\r\nContent-Le").close(), QNetworkReply::RemoteHostClosedError,
         ""},
        {"inside a body of known length", RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello").close(),
         QNetworkReply::RemoteHostClosedError, "hello"},
        {"inside a chunk", RawAnswer(chunked("a\r\nhello")).close(), QNetworkReply::RemoteHostClosedError, "hello"},
        {"before the last chunk", RawAnswer(chunked("5\r\nhello\r\n")).close(), QNetworkReply::RemoteHostClosedError,
         "hello"},
        {"a body ended by the close", RawAnswer("HTTP/1.1 200 OK\r\n\r\nhello").close(), QNetworkReply::NoError,
         "hello"},
    };
    RawHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(c.answer);
        const Outcome outcome = exchange(server.url());
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.error, c.error) << outcome.reply->errorString().toStdString();
        EXPECT_EQ(outcome.body, c.body);
    }
}

TEST(PacedHttpWire, TheHeadMustArriveWithinTheLimitAndTheBodyMayNotPauseLonger)
{
    // The head is 284 bytes, including 200 bytes of padding. That length is what makes trickling
    // it slow.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nX-Padding: "
        + QByteArray(200, 'p') + "\r\nContent-Length: 8\r\n\r\n";
    struct Case {
        const char* name;
        RawAnswer answer;
        QNetworkReply::NetworkError error;
    };
    // With a 2 s limit, each case works out as follows. The silent server and the body that stops
    // both pause for 60 s. The trickled head sends 284 bytes 100 ms apart, about 28 s in all, so
    // the whole head misses the limit even though no single gap does. The slow body waits 300 ms
    // and then sends eight bytes 300 ms apart, about 2.7 s in total, yet no pause reaches 2 s, so
    // it succeeds.
    const Case cases[] = {
        {"a silent server", RawAnswer().wait(60s).send(head + "body"), QNetworkReply::TimeoutError},
        // Each byte comes well within the limit, the whole head never does.
        {"a head trickled", RawAnswer().trickle(head, 100ms).send("body"), QNetworkReply::TimeoutError},
        {"a body that stops", RawAnswer(head + "bo").wait(60s).send("dy"), QNetworkReply::TimeoutError},
        // After the head only the pauses count: a slow body takes longer than
        // the limit and still arrives.
        {"a slow body", RawAnswer(head).wait(300ms).trickle("slowbody", 300ms), QNetworkReply::NoError},
    };
    RawHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(c.answer);
        Sending sending;
        sending.limit = 2s;
        const Outcome outcome = exchange(server.url(), sending);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.error, c.error) << outcome.reply->errorString().toStdString();
        if (c.error == QNetworkReply::NoError) {
            EXPECT_EQ(outcome.body, "slowbody");
        }
    }
}

TEST(PacedHttpWire, AReaderThatStopsReadingStillEndsAtTheLimit)
{
    // The server would send without end; the reader takes nothing, so the
    // connection waits for it and no byte arrives.
    RawHttpServer server;
    // Each endless chunk has hex size 10000, which is 65536 bytes. A 256 KiB buffer therefore
    // fills after four chunks of data.
    server.script(RawAnswer(chunked("")).sendForever("10000\r\n" + QByteArray(0x10000, 'x') + "\r\n"));
    Sending sending;
    sending.limit = 500ms;
    sending.readBufferSize = 256 * 1024;
    // With no reader, the full buffer stops the reply from taking bytes. That silence must count
    // against the 500 ms limit and end in TimeoutError.
    sending.reads = false;
    const Outcome outcome = exchange(server.url(), sending);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.error, QNetworkReply::TimeoutError);
    // The timeout must also close the one connection the client opened.
    EXPECT_TRUE(processEventsUntil([&] { return server.closedByClient() == 1; }));
}

TEST(PacedHttpWire, HeadersWithLineBreaksAreNeverSent)
{
    // The value with a NUL byte is built with an explicit length of 14 so the NUL stays inside the
    // value. The other cases put a CR, an LF or both into a value or a name.
    const QList<std::pair<QByteArray, QByteArray>> broken = {
        {"Authorization", "Bearer secret\r\nX-Injected: 1"},
        {"Authorization", "Bearer secret\nX-Injected: 1"},
        {"Authorization", "Bearer secret\r"},
        {"X-Name\r\nX-Injected", "1"},
        {"Authorization", QByteArray("Bearer se\0cret", 14)},
    };
    RawHttpServer server;
    for (const auto& header : broken) {
        SCOPED_TRACE(header.first.toStdString());
        Sending sending;
        sending.headers = {header};
        const Outcome outcome = exchange(server.url(), sending);
        ASSERT_TRUE(outcome.ended);
        // Every case is refused with ProtocolInvalidOperationError instead of being sent.
        EXPECT_EQ(outcome.error, QNetworkReply::ProtocolInvalidOperationError);
        // The text names no value.
        EXPECT_FALSE(outcome.reply->errorString().contains("secret")) << outcome.reply->errorString().toStdString();
    }
    // The predicate is never true. The call simply processes events for 100 ms so that any
    // connection attempt would reach the server before it is counted.
    processEventsUntil([] { return false; }, 100ms);
    // No connection at all shows that such headers are refused before anything is sent.
    EXPECT_EQ(server.connections(), 0);
}

TEST(PacedHttpWire, RedirectsStayWithinTheOriginAndTheKeyWithThem)
{
    RawHttpServer server;
    RawHttpServer elsewhere;
    const QByteArray here = "http://127.0.0.1:" + QByteArray::number(server.port());
    const QByteArray away = "http://127.0.0.1:" + QByteArray::number(elsewhere.port());
    struct Case {
        const char* name;
        QByteArray status;
        QByteArray location;
        // The method of the request that follows; empty: not followed.
        QByteArray followedWith;
    };
    const Case cases[] = {
        {"a path", "307 Temporary Redirect", "/v2/answer", "POST"},
        {"a relative path", "308 Permanent Redirect", "next", "POST"},
        {"the same origin in full", "303 See Other", here + "/v3/result", "GET"},
        {"the host in capitals", "302 Found", "HTTP://127.0.0.1:" + QByteArray::number(server.port()) + "/x", "GET"},
        {"another port", "307 Temporary Redirect", away + "/collect", ""},
        {"another host", "307 Temporary Redirect",
         "http://localhost:" + QByteArray::number(server.port()) + "/collect", ""},
        {"another scheme", "301 Moved Permanently", "https://127.0.0.1:" + QByteArray::number(server.port()) + "/", ""},
        {"a host without scheme", "307 Temporary Redirect", "//localhost:" + QByteArray::number(elsewhere.port()) + "/",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requests().size();
        // Content-Length 0 lets the redirect answer end without waiting for a close.
        server.script(RawAnswer("HTTP/1.1 " + c.status + "\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n"));
        // The 200 is queued only for followed cases, so an unfollowed case leaves nothing queued
        // for the next one.
        if (!c.followedWith.isEmpty())
            server.script(RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"));
        const Outcome outcome = exchange(server.url("/v1/answer"));
        ASSERT_TRUE(outcome.ended);
        if (c.followedWith.isEmpty()) {
            EXPECT_EQ(outcome.error, QNetworkReply::InsecureRedirectError);
            // A redirect that is not followed leaves just the one request on this server.
            EXPECT_EQ(server.requests().size(), before + 1);
            continue;
        }
        EXPECT_EQ(outcome.error, QNetworkReply::NoError);
        EXPECT_EQ(outcome.body, "done");
        ASSERT_EQ(server.requests().size(), before + 2);
        const RawRequest& followed = server.requests().last();
        EXPECT_EQ(followed.method, c.followedWith);
        EXPECT_EQ(followed.header("Authorization"), "Bearer secret");
        // The POST body goes along only when the method stays POST.
        EXPECT_EQ(followed.body, c.followedWith == "POST" ? "{\"q\": 1}" : "");
    }
    // No case may ever reach the other server, whatever its error.
    EXPECT_EQ(elsewhere.connections(), 0);

    // A redirect to itself ends too.
    RawHttpServer loop;
    // Sixty redirects to the same server are queued. The test passes only if the reply gives up
    // with TooManyRedirectsError before they run out.
    for (int i = 0; i < 60; ++i)
        loop.script(RawAnswer("HTTP/1.1 307 Temporary Redirect\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"));
    const Outcome endless = exchange(loop.url());
    ASSERT_TRUE(endless.ended);
    EXPECT_EQ(endless.error, QNetworkReply::TooManyRedirectsError);
}

// Certificates of an authority of the test's own, which every connection of
// the test trusts besides the system's.
class PacedHttpTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before any case runs when TLS or the test certificates
        // are unavailable.
        ASSERT_TRUE(QSslSocket::supportsSsl());
        ASSERT_TRUE(certificates.ready());
    }

    TestCertificates certificates;
    // trusted is built from certificates.authority(), so it must stay declared after certificates:
    // members are initialized in declaration order.
    TrustedAuthority trusted{certificates.authority()};
};

TEST_F(PacedHttpTls, OnlyACertificateForTheServersNameFromATrustedAuthorityIsAccepted)
{
    struct Case {
        const char* name;
        QSslConfiguration server;
        QNetworkReply::NetworkError error;
    };
    // The second argument to server() asks for a self-signed certificate. A certificate issued for
    // another name must fail the name check against "localhost".
    const Case cases[] = {
        {"signed for the name", certificates.server("localhost"), QNetworkReply::NoError},
        {"signed by itself", certificates.server("localhost", true), QNetworkReply::SslHandshakeFailedError},
        {"signed for another name", certificates.server("other.example.test"), QNetworkReply::SslHandshakeFailedError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.server);
        server.script(RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure"));
        // The URL names "localhost", which is the name the server's certificate is checked
        // against.
        const Outcome outcome = exchange(server.url("/v1/answer", "localhost"));
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.error, c.error) << outcome.reply->errorString().toStdString();
        if (c.error == QNetworkReply::NoError) {
            EXPECT_EQ(outcome.body, "secure");
            ASSERT_EQ(server.requests().size(), 1);
            EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer secret");
        } else {
            // Nothing of the request went out.
            EXPECT_TRUE(server.requests().isEmpty());
        }
    }
}

TEST_F(PacedHttpTls, ATunnelThroughAProxyChecksTheOriginsNameAndShowsTheProxyNoKey)
{
    struct Case {
        const char* name;
        QString certifiedName;
        QNetworkReply::NetworkError error;
    };
    // The server's certificate is issued for the origin, for the proxy's own host name, or for
    // another name. Only the origin's name may pass, which shows the check is made against the
    // URL's host rather than the proxy's.
    const Case cases[] = {
        {"the origin's name", "api.example.test", QNetworkReply::NoError},
        {"the proxy's name", "localhost", QNetworkReply::SslHandshakeFailedError},
        {"another name", "other.example.test", QNetworkReply::SslHandshakeFailedError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(certificates.server(c.certifiedName));
        server.script(RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ntunnelled"));
        // The proxy sends every tunnel to this server's port, whatever host and port the CONNECT
        // line asks for.
        ConnectProxy proxy(server.port());
        Sending sending;
        sending.proxy = QNetworkProxy(QNetworkProxy::HttpProxy, "localhost", proxy.port());
        // The name resolves nowhere: only the tunnel can reach it.
        const Outcome outcome = exchange(QUrl("https://api.example.test/v1/answer"), sending);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.error, c.error) << outcome.reply->errorString().toStdString();
        // A fresh proxy per case lets exactly one CONNECT head be counted for each exchange.
        ASSERT_EQ(proxy.heads().size(), 1);
        EXPECT_TRUE(proxy.heads()[0].startsWith("CONNECT api.example.test:443 HTTP/1.1\r\n"))
            << proxy.heads()[0].toStdString();
        // The proxy sees only the CONNECT head, which must not carry the Authorization value.
        EXPECT_FALSE(proxy.heads()[0].contains("secret"));
        // The request reaches the server only when the handshake succeeds.
        EXPECT_EQ(server.requests().size(), c.error == QNetworkReply::NoError ? 1 : 0);
        if (c.error == QNetworkReply::NoError) {
            EXPECT_EQ(outcome.body, "tunnelled");
        }
    }
}
