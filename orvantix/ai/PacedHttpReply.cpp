/*
 * Carries out one HTTP/1.1 exchange over a socket of its own, TCP or TLS, and presents it as a
 * QNetworkReply, reading the answer one block at a time so that a slow reader holds back the
 * server. The constructor queues the start; connectTo picks the proxy and opens the socket,
 * sendRequest writes head and body once connected, and readSocket pulls a block and feeds parse.
 * parse walks the stages head, chunk size, chunk data, chunk end and trailer, or a length- or
 * close-delimited body, filling m_buffer, which readData drains. takeHead stores the headers and
 * picks the body stage, or hands a 3xx with Location to followRedirect, which resets the parse
 * state and reconnects. fail and finishExchange end the exchange: both set m_ended, stop the
 * timers and close the socket, and the entry points return early once m_ended is set.
 */
#include "PacedHttpReply.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace orvantix {

namespace {

// Bounds on what the parser holds while it waits for a line end. The head
// bound counts every head of one answer (interim 1xx answers too) and its
// trailers.
constexpr qsizetype maximumHeadSize = 64 * 1024;
// Bounds each chunk-size, chunk-end and trailer line that takeLine returns or holds; the head
// stage is bounded only by maximumHeadSize.
constexpr qsizetype maximumLineSize = 4 * 1024;
// As many as Qt's own stack follows.
constexpr int maximumRedirects = 50;

// Only https gets 443; every other scheme is treated as 80.
int defaultPort(const QUrl& url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != defaultPort(url))
        host += ':' + QByteArray::number(url.port());
    return host;
}

// The proxy the application's settings give for the address (Qt's default
// follows http_proxy, https_proxy and no_proxy), as a socket can use it.
QNetworkProxy proxyFor(const QUrl& url, const std::optional<QNetworkProxy>& own)
{
    // A proxy given in the options wins; otherwise the factory's first answer is used, and an
    // empty answer means a direct connection.
    QNetworkProxy proxy = own ? *own : QNetworkProxy(QNetworkProxy::NoProxy);
    if (!own) {
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
        if (!proxies.isEmpty())
            proxy = proxies.first();
    }
    // A socket cannot use DefaultProxy or FtpCachingProxy, so both become a direct connection.
    if (proxy.type() == QNetworkProxy::DefaultProxy || proxy.type() == QNetworkProxy::FtpCachingProxy)
        proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    return proxy;
}

// The name of the first header that cannot be sent as it stands (a line break
// or a NUL in its name or value would end it early or smuggle in another),
// "" for a broken name; none when all can.
std::optional<QByteArray> unsendableHeader(const QNetworkRequest& request)
{
    const auto broken = [](const QByteArray& text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    for (const QByteArray& name : request.rawHeaderList()) {
        // An empty name, a colon or whitespace at either end would make the line read as a
        // different header or as none.
        if (broken(name) || name.contains(':') || name.trimmed() != name || name.isEmpty())
            return QByteArray();
        if (broken(request.rawHeader(name)))
            return name;
    }
    return std::nullopt;
}

// The headers of a head, a header given more than once as one with its
// values joined by commas (as HTTP allows), names as the first one wrote them.
QList<std::pair<QByteArray, QByteArray>> combinedHeaders(const QList<QByteArray>& lines)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Starts at 1 because the first line is the status line; lines without a colon, or beginning
    // with one, are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].first(colon).trimmed();
        const QByteArray value = lines[i].sliced(colon + 1).trimmed();
        // Matching ignores case, so "Set-Cookie: a" followed by "set-cookie: b" gives one entry
        // "Set-Cookie" with "a, b".
        const auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
            return header.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same == headers.end())
            headers.append({name, value});
        else
            same->second += ", " + value;
    }
    return headers;
}

// The length a Content-Length value gives: one number, or the same number
// repeated (a header given twice); -1 when it is broken or the numbers differ.
qint64 contentLength(const QByteArray& value)
{
    // Example: "10" gives 10 and "10, 10" gives 10; "10, 12" and "+10" give -1.
    qint64 length = -1;
    for (const QByteArray& part : value.split(',')) {
        bool ok = false;
        const QByteArray digits = part.trimmed();
        const qint64 number = digits.toLongLong(&ok);
        if (!ok || number < 0 || digits.startsWith('+') || (length >= 0 && number != length))
            return -1;
        length = number;
    }
    return length;
}

// Maps a socket error onto the nearest reply error; any error not listed becomes
// UnknownNetworkError.
QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError: return QNetworkReply::UnknownProxyError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

// m_url starts as the request's address and is replaced on each redirect, while m_request keeps
// the headers sent to every hop.
PacedHttpReply::PacedHttpReply(const QNetworkRequest& request, QByteArray body, Options options, bool post,
                               QObject* parent)
    : QNetworkReply(parent)
    , m_request(request)
    , m_body(std::move(body))
    , m_options(std::move(options))
    , m_post(post)
    , m_url(request.url())
{
    setRequest(request);
    setUrl(m_url);
    setOperation(post ? QNetworkAccessManager::PostOperation : QNetworkAccessManager::GetOperation);
    // Unbuffered, so every read goes straight to readData and m_buffer is the only store of the
    // body.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);

    // The request's own transfer timeout wins over the options; a limit that is not positive
    // leaves both timers unstarted.
    if (request.transferTimeout() > 0)
        m_inactivityLimit = std::chrono::milliseconds(request.transferTimeout());
    else if (m_options.inactivity)
        m_inactivityLimit = *m_options.inactivity;
    // m_inactivity measures pauses in traffic, m_headDeadline the whole wait for the final head;
    // both use the same limit.
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        fail(TimeoutError, QStringLiteral("Socket operation timed out"));
    });
    m_headDeadline.setSingleShot(true);
    connect(&m_headDeadline, &QTimer::timeout, this, [this] {
        fail(TimeoutError, QStringLiteral("The head of the answer did not arrive in time"));
    });

    // Started from the event loop, as Qt's replies are: the caller connects
    // to the signals first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked before any connection, so a broken header fails the reply without contacting
            // the server.
            if (const std::optional<QByteArray> name = unsendableHeader(m_request)) {
                // Worded without the value, which may be a key.
                fail(ProtocolInvalidOperationError,
                     name->isEmpty() ? QStringLiteral("A request header has a broken name and was not sent")
                                     : QStringLiteral("The request header %1 holds a line break and was not sent")
                                           .arg(QString::fromLatin1(*name)));
                return;
            }
            // Started once per reply and never restarted by a redirect, so all hops share one head
            // deadline.
            if (m_inactivityLimit.count() > 0)
                m_headDeadline.start(m_inactivityLimit);
            connectTo(m_url);
        },
        Qt::QueuedConnection);
}

PacedHttpReply::~PacedHttpReply()
{
    closeSocket();
}

void PacedHttpReply::connectTo(const QUrl& url)
{
    // Also runs queued after a redirect, by which time the reply may already have ended.
    if (m_ended)
        return;
    const bool secure = url.scheme() == QLatin1String("https");
    if (!secure && url.scheme() != QLatin1String("http")) {
        fail(ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
        return;
    }
    if (url.host().isEmpty()) {
        fail(HostNotFoundError, QStringLiteral("Host not found"));
        return;
    }
    m_connectionProxy = proxyFor(url, m_options.proxy);
    const bool httpProxy = m_connectionProxy.type() == QNetworkProxy::HttpProxy
        || m_connectionProxy.type() == QNetworkProxy::HttpCachingProxy;
    // A plain request goes to an HTTP proxy whole, in absolute form; a
    // secure one through a tunnel (CONNECT), which the socket opens itself.
    m_absoluteForm = !secure && httpProxy;
    // In absolute form the socket connects to the proxy as if it were the server; a caching HTTP
    // proxy is handed to the socket as a plain HTTP proxy so that it tunnels.
    QNetworkProxy socketProxy = m_connectionProxy;
    if (m_absoluteForm)
        socketProxy = QNetworkProxy(QNetworkProxy::NoProxy);
    else if (socketProxy.type() == QNetworkProxy::HttpCachingProxy)
        socketProxy.setType(QNetworkProxy::HttpProxy);

    QTcpSocket* socket = nullptr;
    if (secure) {
        // Each hop gets a new socket parented to the reply; only "http/1.1" is offered through
        // ALPN, as the parser reads no other protocol.
        auto* ssl = new QSslSocket(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
        ssl->setSslConfiguration(configuration);
        connect(ssl, &QSslSocket::encrypted, this, &PacedHttpReply::sendRequest);
        // TLS errors are never ignored: the handshake fails with them.
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &PacedHttpReply::sendRequest);
    }
    m_socket = socket;
    socket->setProxy(socketProxy);
    // The socket stops reading from the connection once this much waits in
    // it: the server's sending then waits for the reader.
    socket->setReadBufferSize(blockSize);
    connect(socket, &QTcpSocket::readyRead, this, &PacedHttpReply::readSocket);
    // Written bytes count as activity, so uploading a large body does not trip the inactivity
    // timer.
    connect(socket, &QTcpSocket::bytesWritten, this, &PacedHttpReply::restartInactivity);
    connect(socket, &QTcpSocket::disconnected, this, &PacedHttpReply::peerClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, &PacedHttpReply::socketFailed);

    restartInactivity();
    if (m_absoluteForm) {
        // Absolute form connects to the proxy's host and port, whatever the scheme's default.
        socket->connectToHost(m_connectionProxy.hostName(), m_connectionProxy.port());
    } else if (secure) {
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), url.port(443));
    } else {
        socket->connectToHost(url.host(), url.port(80));
    }
}

// Runs on connected, or for TLS on encrypted, so the head is never written before the handshake.
void PacedHttpReply::sendRequest()
{
    if (m_ended || !m_socket)
        return;
    QByteArray target;
    if (m_absoluteForm) {
        target = m_url.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toEncoded();
    } else {
        target = m_url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (m_url.hasQuery())
            target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray head = (m_post ? "POST " : "GET ") + target + " HTTP/1.1\r\n";
    head += "Host: " + hostHeader(m_url) + "\r\n";
    // This method alone writes these headers; copies in the request are dropped so a caller cannot
    // send a second length or keep the connection open.
    static const QList<QByteArray> ownHeaders = {"host", "content-length", "connection", "transfer-encoding",
                                                  "proxy-authorization", "proxy-connection"};
    bool userAgent = false;
    for (const QByteArray& name : m_request.rawHeaderList()) {
        if (ownHeaders.contains(name.toLower()))
            continue;
        userAgent = userAgent || name.compare("User-Agent", Qt::CaseInsensitive) == 0;
        head += name + ": " + m_request.rawHeader(name) + "\r\n";
    }
    if (!userAgent)
        head += "User-Agent: Mozilla/5.0\r\n";
    // Sent only for POST, even with an empty body, which gives "Content-Length: 0".
    if (m_post)
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    // Proxy credentials go in a header only in absolute form; for a tunnel the socket deals with
    // the proxy.
    if (m_absoluteForm && !m_connectionProxy.user().isEmpty()) {
        const QByteArray credentials = (m_connectionProxy.user() + QLatin1Char(':') + m_connectionProxy.password())
                                           .toUtf8()
                                           .toBase64();
        head += "Proxy-Authorization: Basic " + credentials + "\r\n";
    }
    // Lets an answer with neither length nor chunking end at the server's close, which the
    // bodyUntilClose stage relies on.
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
    if (m_post)
        m_socket->write(m_body);
    restartInactivity();
}

void PacedHttpReply::restartInactivity()
{
    if (m_inactivityLimit.count() > 0 && !m_ended)
        m_inactivity.start(m_inactivityLimit);
}

// A read buffer size of 0 means no limit; otherwise the unread part of m_buffer is compared with
// it. Example: limit 4096, 5000 buffered, 1000 already read leaves 4000, so the buffer is not
// full.
bool PacedHttpReply::bodyBufferFull() const
{
    return readBufferSize() > 0 && m_buffer.size() - m_bufferPos >= readBufferSize();
}

// Runs on the socket's readyRead, from the queue, and through resumeReading.
void PacedHttpReply::readSocket()
{
    if (m_ended || !m_socket)
        return;
    // Cleared on every entry and set again below only when this pass leaves data unconsumed.
    m_paused = false;
    restartInactivity();
    const qint64 bodyBefore = m_bodyReceived;
    // One block per call: a server that sends without end never holds the
    // event loop here.
    if (m_inputPos >= m_input.size() && !bodyBufferFull()) {
        m_input = m_socket->read(blockSize);
        m_inputPos = 0;
    }
    if (!parse())
        return;
    if (m_inputPos < m_input.size() || (m_socket->bytesAvailable() > 0 && bodyBufferFull())) {
        // The reader has enough: the server waits for it. The inactivity
        // limit goes on running, restarted by what the reader takes, so that
        // a reader that stops taking ends the exchange too.
        m_paused = true;
    }

    // A handler may delete or abort the reply, so each emit is followed by a check.
    const QPointer<PacedHttpReply> self(this);
    if (m_bodyReceived > bodyBefore) {
        emit downloadProgress(m_bodyReceived, m_contentLength);
        if (!self || m_ended)
            return;
        emit readyRead();
        if (!self || m_ended)
            return;
    }
    // finishExchange runs only after the readyRead above, so the reader sees the last bytes before
    // finished.
    if (m_stage == Stage::done) {
        finishExchange();
        return;
    }
    if (m_paused)
        return;
    if (m_socket->bytesAvailable() > 0) {
        // More waits in the socket: the next block comes from the event loop.
        QMetaObject::invokeMethod(this, &PacedHttpReply::readSocket, Qt::QueuedConnection);
    } else if (m_peerClosed) {
        peerClosed();
    }
}

void PacedHttpReply::resumeReading()
{
    if (m_paused && !m_ended && !bodyBufferFull())
        QMetaObject::invokeMethod(this, &PacedHttpReply::readSocket, Qt::QueuedConnection);
}

// Returns the next line without its CR LF, joined with any part kept in m_headText from earlier
// blocks. With no line end yet, tooLong tells whether the kept part already exceeds limit, so a
// line that never ends still fails. Example: "1a\r" in one block and "\n" in the next give "1a".
std::optional<QByteArray> PacedHttpReply::takeLine(qsizetype limit, bool* tooLong)
{
    const qsizetype end = m_input.indexOf('\n', m_inputPos);
    if (end < 0) {
        // Kept for the next block, within bounds.
        m_headText += m_input.sliced(m_inputPos);
        m_inputPos = m_input.size();
        *tooLong = m_headText.size() > limit;
        return std::nullopt;
    }
    QByteArray line = m_headText + m_input.sliced(m_inputPos, end - m_inputPos);
    m_headText.clear();
    m_inputPos = end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    *tooLong = line.size() > limit;
    return line;
}

// Returns false only once the reply has ended or moved on to a redirect; true means go on, even
// when the input ran out inside a stage.
bool PacedHttpReply::parse()
{
    while (m_inputPos < m_input.size() && m_stage != Stage::done) {
        bool tooLong = false;
        switch (m_stage) {
        case Stage::head: {
            // The head ends at an empty line; it is kept whole until then.
            const qsizetype searchFrom = std::max<qsizetype>(0, m_headText.size() - 3);
            m_headText += m_input.sliced(m_inputPos);
            m_inputPos = m_input.size();
            // The first five bytes must be "HTTP/" or a prefix of it, so "HT" waits for more while
            // "<html" fails at once.
            if (!QByteArrayLiteral("HTTP/").startsWith(m_headText.left(5))) {
                // Not even the start of a status line: no HTTP server.
                fail(ProtocolFailure, QStringLiteral("The server's answer is not HTTP"));
                return false;
            }
            const qsizetype end = m_headText.indexOf("\n\r\n", searchFrom);
            const qsizetype bare = m_headText.indexOf("\n\n", searchFrom);
            qsizetype cut = -1;
            // Whichever ending comes first wins: "\n\r\n" ends the head after its three bytes, a
            // bare "\n\n" after two.
            if (end >= 0 && (bare < 0 || end < bare))
                cut = end + 3;
            else if (bare >= 0)
                cut = bare + 2;
            // Checked before the head is complete too, so a server that never sends the blank line
            // fails at maximumHeadSize instead of growing m_headText.
            if (headTooLong(cut < 0 ? m_headText.size() : cut))
                return false;
            if (cut < 0)
                break;
            m_headBytes += cut;
            const QByteArray head = m_headText.left(cut);
            // What follows the head is the start of the body.
            m_input = m_headText.sliced(cut);
            m_inputPos = 0;
            m_headText.clear();
            // After an interim head the stage stays head, so the loop goes on to the next head in
            // the same bytes.
            if (!takeHead(head))
                return false;
            break;
        }
        case Stage::chunkSize: {
            const auto line = takeLine(maximumLineSize, &tooLong);
            if (tooLong) {
                fail(ProtocolFailure, QStringLiteral("The server's answer has a broken chunk"));
                return false;
            }
            if (!line)
                break;
            // Extensions after ';' are ignored and the size is hexadecimal: "1A;x=y" gives 26.
            const QByteArray size = line->split(';').first().trimmed();
            bool ok = false;
            const qint64 length = size.toLongLong(&ok, 16);
            if (!ok || length < 0) {
                fail(ProtocolFailure, QStringLiteral("The server's answer has a broken chunk"));
                return false;
            }
            m_remaining = length;
            // A size of 0 is the last chunk; the trailer section follows.
            m_stage = length == 0 ? Stage::trailer : Stage::chunkData;
            break;
        }
        case Stage::chunkData:
        case Stage::lengthBody:
        case Stage::bodyUntilClose: {
            // Returns without consuming while the reader's buffer is full; readSocket then sees
            // leftover input and pauses.
            if (bodyBufferFull())
                return true;
            qsizetype take = m_input.size() - m_inputPos;
            // Chunk and length bodies take at most m_remaining, leaving what follows in the input
            // for the next stage.
            if (m_stage != Stage::bodyUntilClose)
                take = static_cast<qsizetype>(std::min<qint64>(take, m_remaining));
            // Once the reader has taken everything, the buffer starts over instead of growing.
            if (m_bufferPos > 0 && m_bufferPos == m_buffer.size()) {
                m_buffer.clear();
                m_bufferPos = 0;
            }
            m_buffer.append(m_input.constData() + m_inputPos, take);
            m_inputPos += take;
            m_bodyReceived += take;
            if (m_stage != Stage::bodyUntilClose) {
                m_remaining -= take;
                if (m_remaining == 0)
                    m_stage = m_stage == Stage::chunkData ? Stage::chunkDataEnd : Stage::done;
            }
            break;
        }
        case Stage::chunkDataEnd: {
            const auto line = takeLine(maximumLineSize, &tooLong);
            // The line after a chunk's data must be empty; anything else means the chunk's size
            // was wrong.
            if (tooLong || (line && !line->isEmpty())) {
                fail(ProtocolFailure, QStringLiteral("The server's answer has a broken chunk"));
                return false;
            }
            if (line)
                m_stage = Stage::chunkSize;
            break;
        }
        case Stage::trailer: {
            const auto line = takeLine(maximumLineSize, &tooLong);
            if (tooLong) {
                fail(ProtocolFailure, QStringLiteral("The server's answer has a broken chunk"));
                return false;
            }
            if (!line)
                break;
            // Trailer lines count toward the head bound with two bytes for the line end; an empty
            // line ends the answer.
            if (headTooLong(line->size() + 2))
                return false;
            m_headBytes += line->size() + 2;
            if (line->isEmpty())
                m_stage = Stage::done;
            break;
        }
        case Stage::done: break;
        }
    }
    return true;
}

// Returns false when the reply ended or moved on to a redirect; true leaves parse to read the body
// in the stage set here.
bool PacedHttpReply::takeHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QByteArray statusLine = lines.value(0);
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    // Example: "HTTP/1.1 200 OK" gives 200; "HTTP/2 200" and "HTTP/1.1 abc" fail.
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(ProtocolFailure, QStringLiteral("The server's answer is not HTTP"));
        return false;
    }
    // An interim answer (100 Continue) is followed by the real one.
    if (status < 200 && status != 101)
        return true;

    const QList<std::pair<QByteArray, QByteArray>> headers = combinedHeaders(lines);
    const auto header = [&](const char* name) -> std::optional<QByteArray> {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    };

    // A 3xx other than 304 is followed only when it has a Location; without one it becomes the
    // final answer.
    if (status >= 300 && status < 400 && status != 304) {
        if (const std::optional<QByteArray> location = header("Location")) {
            followRedirect(status, *location);
            return false;
        }
    }

    // The answer's head has come: from here on only pauses are limited.
    m_headDeadline.stop();
    for (const auto& [key, value] : headers)
        setRawHeader(key, value);
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    // The reason phrase is what follows the version, the code and two spaces; for "HTTP/1.1 204"
    // with no phrase the min keeps the slice in range and gives "".
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 QString::fromLatin1(statusLine.sliced(std::min<qsizetype>(statusLine.size(),
                                                                           parts[0].size() + parts[1].size() + 2))));

    const std::optional<QByteArray> encoding = header("Transfer-Encoding");
    const std::optional<QByteArray> length = header("Content-Length");
    // 204 and 304 never carry a body whatever their headers say; chunking wins over
    // Content-Length, and with neither the body runs until the server closes.
    if (status == 204 || status == 304) {
        m_stage = Stage::done;
    } else if (encoding && encoding->toLower().contains("chunked")) {
        m_stage = Stage::chunkSize;
    } else if (length) {
        m_contentLength = contentLength(*length);
        if (m_contentLength < 0) {
            fail(ProtocolFailure, QStringLiteral("The server's answer has a broken length"));
            return false;
        }
        m_remaining = m_contentLength;
        m_stage = m_contentLength == 0 ? Stage::done : Stage::lengthBody;
    } else {
        m_stage = Stage::bodyUntilClose;
    }
    const QPointer<PacedHttpReply> self(this);
    emit metaDataChanged();
    if (!self || m_ended)
        return false;
    // The length is known before any of the body: a reader may refuse it now.
    emit downloadProgress(0, m_contentLength);
    return self && !m_ended;
}

void PacedHttpReply::followRedirect(int status, const QByteArray& location)
{
    // Location may be relative; it is resolved against the current hop's address.
    const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
    setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
    // Keys go only to the origin they were meant for.
    if (!target.isValid() || !sameOrigin(m_url, target)) {
        fail(InsecureRedirectError, QStringLiteral("Insecure redirect"));
        return;
    }
    // m_redirects is never reset, so it counts every redirect of the reply.
    if (++m_redirects > maximumRedirects) {
        fail(TooManyRedirectsError, QStringLiteral("Too many redirects"));
        return;
    }
    // As Qt's own stack does: 307 and 308 repeat the request, the others
    // fetch the new address.
    if (status != 307 && status != 308) {
        m_post = false;
        m_body.clear();
        setOperation(QNetworkAccessManager::GetOperation);
    }
    // The old answer's parse state is dropped so the new hop starts clean at the head stage.
    closeSocket();
    m_url = target;
    setUrl(target);
    m_input.clear();
    m_inputPos = 0;
    m_headText.clear();
    m_headBytes = 0;
    m_stage = Stage::head;
    m_contentLength = -1;
    m_bodyReceived = 0;
    m_buffer.clear();
    m_bufferPos = 0;
    m_paused = false;
    m_peerClosed = false;
    const QPointer<PacedHttpReply> self(this);
    emit redirected(target);
    if (self && !m_ended)
        QMetaObject::invokeMethod(this, [this] { connectTo(m_url); }, Qt::QueuedConnection);
}

// Runs on the socket's disconnected, for a RemoteHostClosedError, and from readSocket once
// everything has been read.
void PacedHttpReply::peerClosed()
{
    if (m_ended || !m_socket)
        return;
    m_peerClosed = true;
    // What the socket still holds is read first.
    if (m_socket->bytesAvailable() > 0 || m_inputPos < m_input.size() || m_paused)
        return;
    // Only a body with neither length nor chunking may end with the close; in any other stage the
    // answer was cut short.
    if (m_stage == Stage::bodyUntilClose) {
        m_stage = Stage::done;
        finishExchange();
        return;
    }
    fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
}

// A remote close goes through peerClosed, which accepts it for a close-delimited body.
void PacedHttpReply::socketFailed()
{
    if (m_ended || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        peerClosed();
        return;
    }
    NetworkError code = replyError(error);
    // A connection to the proxy itself that fails is the proxy's failure.
    if (m_absoluteForm && code == ConnectionRefusedError)
        code = ProxyConnectionRefusedError;
    fail(code, m_socket->errorString());
}

// Example: with 60000 head bytes counted, a pending 5600 exceeds 65536 and fails.
bool PacedHttpReply::headTooLong(qsizetype pending)
{
    if (m_headBytes + pending <= maximumHeadSize)
        return false;
    fail(ProtocolFailure, QStringLiteral("The server's answer has a head too long to read"));
    return true;
}

// Ends the reply once; after m_ended is set, later calls and finishExchange do nothing. The
// signals come in QNetworkReply's order, errorOccurred, readChannelFinished, finished, and stop if
// a handler deletes the reply.
void PacedHttpReply::fail(NetworkError code, const QString& text)
{
    if (m_ended)
        return;
    m_ended = true;
    m_inactivity.stop();
    m_headDeadline.stop();
    closeSocket();
    setError(code, text);
    setFinished(true);
    const QPointer<PacedHttpReply> self(this);
    emit errorOccurred(code);
    if (!self)
        return;
    emit readChannelFinished();
    if (!self)
        return;
    emit finished();
}

void PacedHttpReply::finishExchange()
{
    if (m_ended)
        return;
    m_ended = true;
    m_inactivity.stop();
    m_headDeadline.stop();
    closeSocket();
    setFinished(true);
    const QPointer<PacedHttpReply> self(this);
    emit readChannelFinished();
    if (!self)
        return;
    emit finished();
}

// m_socket is cleared and the signals cut before the abort, so nothing the abort raises reaches
// this reply; deleteLater avoids deleting a socket inside its own signal.
void PacedHttpReply::closeSocket()
{
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void PacedHttpReply::abort()
{
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

// The unread part of m_buffer plus whatever the base class reports.
qint64 PacedHttpReply::bytesAvailable() const
{
    return m_buffer.size() - m_bufferPos + QNetworkReply::bytesAvailable();
}

// A larger or unlimited buffer may release a paused reply.
void PacedHttpReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    resumeReading();
}

// Returns 0 while more may come and -1 only after the reply has ended with nothing left,
// QIODevice's sign for end of data.
qint64 PacedHttpReply::readData(char* data, qint64 maxSize)
{
    const qint64 available = m_buffer.size() - m_bufferPos;
    if (available == 0)
        return m_ended ? -1 : 0;
    const qint64 count = std::min(available, maxSize);
    memcpy(data, m_buffer.constData() + m_bufferPos, static_cast<size_t>(count));
    m_bufferPos += count;
    if (m_bufferPos == m_buffer.size()) {
        m_buffer.clear();
        m_bufferPos = 0;
    }
    // What the reader takes is progress as much as what the server sends.
    if (m_paused)
        restartInactivity();
    // Taking bytes may free room in the buffer, so a paused read is resumed.
    resumeReading();
    return count;
}

} // namespace orvantix
