#pragma once

#include "AnswerLimit.h"
#include "core/Error.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <memory>
#include <optional>

namespace orvantix {

// The user's proxy settings decide a session's proxy: valid when enabled with
// a non-empty address and a port from 1 to 65535. The address is taken as it
// stands (an IP address or a host name); it serves plain and secure requests.
std::optional<QNetworkProxy> proxyFromSettings(bool enabled, const QString& address, qint64 port);
// "Invalid proxy settings: IP <address>, Port <port>".
QString invalidProxyMessage(const QString& address, qint64 port);

// The HTTP session of one request: the user's proxy (read when the session
// is made, so a changed setting applies to the next request) and its time
// limits. Its requests are PacedHttpReplies: each answer is read no faster
// than the program takes it, so no server can make the program hold more of
// an answer than it reads. Redirects are followed only within the same
// origin; TLS errors are never ignored.
class AISession {
public:
    struct Limits {
        // The longest wait for data, for requests that set no limit of their own.
        std::optional<std::chrono::milliseconds> inactivity;
        // The longest whole exchange, from the request to the last byte.
        std::optional<std::chrono::milliseconds> total;
    };

    // `serverSetting`: the setting that names the server of the session's
    // requests ("gatewayHost", ...), which the message of a request that
    // cannot reach it names; none: the message names no setting.
    AISession(std::optional<QNetworkProxy> proxy, Limits limits, QString serverSetting = {});
    AISession(const AISession&) = delete;
    AISession& operator=(const AISession&) = delete;

    // Starts a POST. The caller owns the reply: delete it (deleteLater) once
    // read.
    QNetworkReply* post(QNetworkRequest request, const QByteArray& body);

    const std::optional<QNetworkProxy>& proxy() const { return m_proxy; }
    const Limits& limits() const { return m_limits; }
    const QString& serverSetting() const { return m_serverSetting; }

private:
    std::optional<QNetworkProxy> m_proxy;
    Limits m_limits;
    QString m_serverSetting;
};

// The session of the program's own transports: waits at most `timeout` for
// data and for the whole exchange. Invalid proxy settings are logged as an
// error and the session goes without the user's proxy.
std::shared_ptr<AISession> makeAISession(std::chrono::milliseconds timeout, QString serverSetting = {});

// The session of a streamed chat request: no limits of its own (the request
// brings its own), and invalid proxy settings are logged and also printed on
// standard output.
std::shared_ptr<AISession> makeProxySession(QString serverSetting = {});

// An HTTP answer, whatever its status: the whole body, or for an error status
// its first `maximumErrorBodyBytes`.
struct HttpResponse {
    int status = 0;
    QString reason;
    QByteArray body;
    // The host that answered.
    QString host;
};

// The most of an error answer's body that is read: enough for any server's
// error object, and an error page of any size ends the request at once.
inline constexpr qint64 maximumErrorBodyBytes = 64 * 1024;

// Whether an answer with this status carries what was asked for: 2xx, except
// 204 and 205, which say there is nothing.
bool isAnswerStatus(int status);

// "The server at <host> answered with the HTTP status <code> <reason>.", for
// the message of an answer with an error status.
QString statusSentence(const HttpResponse& response);

// `text` followed by `sentence`, with a full stop between them unless `text`
// already ends one; `text` alone when there is no sentence.
QString withSentence(const QString& text, const QString& sentence);

// Posts `body` over the session and waits for the answer. Fails with
// `transportError` when no HTTP answer arrives whole. With a limit, an answer
// whose body grows past the limit's wire size is stopped as it arrives (never
// held in memory whole) and fails with the limit's error. An answer with an
// error status is read no further than `maximumErrorBodyBytes`.
QCoro::Task<HttpResponse> postAndWait(std::shared_ptr<AISession> session, QNetworkRequest request, QByteArray body,
                                      std::optional<AnswerLimit> limit = std::nullopt);

// Whether the exchange itself failed (no connection, time-out, a broken
// answer), as opposed to an HTTP answer that Qt flags for its 4xx or 5xx
// status although it arrived whole.
bool exchangeFailed(const QNetworkReply& reply);

// Whether a reply failed because a time limit ran out. Qt reports both its
// inactivity limit and the session's abort at the total limit as a cancel.
bool timedOut(const QNetworkReply& reply);

// A failure of the exchange itself (no connection, time-out, proxy, TLS),
// worded for the user and naming the host, never the address's path or query.
// Where the server could not be reached (or broke off), it goes on to name
// the setting that names the server and, with a proxy, the proxy settings,
// and that either may be down.
Error transportError(const QNetworkReply& reply);

// The failure of an answer the server broke off by closing the connection,
// worded as `transportError` words it when Qt notices the close. Qt 6.4
// reports some such answers as complete; the caller finds them from what
// arrived (an event stream that stops inside an event).
Error connectionClosedError(const QNetworkReply& reply);

// `text` with every occurrence of `secret` replaced, so that a key a server
// echoes in its message never reaches a log or the screen. Keys shorter than
// eight characters are not real keys and are left alone.
QString redactSecret(QString text, const QString& secret);

} // namespace orvantix
