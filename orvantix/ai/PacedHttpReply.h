#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

class QTcpSocket;

namespace orvantix {

// One HTTP/1.1 exchange over a connection of its own, read at the pace of
// its reader: the connection holds at most a small block ahead of what the
// reader has taken (and, with a read buffer size, of what it has not read
// yet), so a server that sends faster than the program reads waits for it.
// Qt's own HTTP stack reads the whole answer into memory as fast as the
// server sends it and reports nothing while the server keeps sending, which
// an endless fast answer turns into gigabytes.
//
// It behaves as the replies of a QNetworkAccessManager that a session sets
// up: the status and reason attributes once the head has arrived, the body
// as readyRead and downloadProgress, then finished; Qt's error codes and
// words for failures of the exchange; redirects followed within the same
// origin only; TLS errors never ignored; a proxy of its own or the one the
// application's proxy settings (the environment's) give the address.
//
// Every exchange ends. With a limit (the request's transfer timeout, else the
// session's), the head of the answer must have arrived whole within the limit
// of the request's start, however the server trickles it; after the head, no
// progress for the limit's length ends it, whether the server stops sending
// or the reader stops taking what came. What the parser holds while it waits
// for the end of a line or of the head (interim 1xx answers and trailers
// included) is bounded. A request header with a line break is never sent.
class PacedHttpReply final : public QNetworkReply {
    Q_OBJECT
public:
    struct Options {
        // The session's proxy; none: what the application's proxy settings
        // give for the address.
        std::optional<QNetworkProxy> proxy;
        // The longest wait for data when the request sets no limit itself.
        std::optional<std::chrono::milliseconds> inactivity;
    };

    // Sends at once (once the event loop runs): `body` as a POST, or a GET
    // when `post` is false.
    PacedHttpReply(const QNetworkRequest& request, QByteArray body, Options options, bool post = true,
                   QObject* parent = nullptr);
    ~PacedHttpReply() override;

    // Ends the exchange at once with OperationCanceledError; the connection
    // is closed.
    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    // The most body bytes kept for the reader; 0 (the default) keeps all.
    // While that much waits unread, the connection is not read further.
    void setReadBufferSize(qint64 size) override;

    // The most bytes read from the connection in one go, which is also what
    // the connection buffers ahead.
    static constexpr qint64 blockSize = 64 * 1024;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    enum class Stage { head, chunkSize, chunkData, chunkDataEnd, trailer, lengthBody, bodyUntilClose, done };

    void connectTo(const QUrl& url);
    void sendRequest();
    void readSocket();
    void resumeReading();
    void peerClosed();
    void socketFailed();
    // Parses what `m_input` holds from `m_inputPos`; false once the exchange
    // has ended (failed or redirected).
    bool parse();
    bool takeHead(const QByteArray& head);
    void followRedirect(int status, const QByteArray& location);
    void finishExchange();
    void fail(NetworkError code, const QString& text);
    void closeSocket();
    void restartInactivity();
    // Fails with ProtocolFailure once the heads and trailers read so far, with
    // `pending` more bytes, hold more than a head may.
    bool headTooLong(qsizetype pending);
    bool bodyBufferFull() const;
    // A line ending at the first LF from `m_inputPos`, without its CR LF;
    // none while the line is incomplete.
    std::optional<QByteArray> takeLine(qsizetype limit, bool* tooLong);

    QNetworkRequest m_request;
    QByteArray m_body;
    Options m_options;
    bool m_post;
    QUrl m_url;
    int m_redirects = 0;

    QPointer<QTcpSocket> m_socket;
    QNetworkProxy m_connectionProxy;
    // The request goes to a plain-HTTP proxy in absolute form.
    bool m_absoluteForm = false;
    QTimer m_inactivity;
    std::chrono::milliseconds m_inactivityLimit{0};
    // Runs from the request's start until the final head has arrived.
    QTimer m_headDeadline;

    QByteArray m_input;
    qsizetype m_inputPos = 0;
    QByteArray m_headText;
    // The bytes of interim heads, of the final head and of the trailers taken
    // so far.
    qsizetype m_headBytes = 0;
    Stage m_stage = Stage::head;
    qint64 m_remaining = 0;
    qint64 m_contentLength = -1;
    qint64 m_bodyReceived = 0;
    QByteArray m_buffer;
    qsizetype m_bufferPos = 0;
    bool m_paused = false;
    bool m_peerClosed = false;
    bool m_ended = false;
};

} // namespace orvantix
