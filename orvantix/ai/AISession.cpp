#include "AISession.h"

#include "PacedHttpReply.h"

#include "core/AppLog.h"
#include "core/SettingsKeys.h"
#include "telemetry/CrashReporter.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QTimer>

#include <cstdio>

namespace orvantix {

namespace {

const char* const timedOutProperty = "orvantixTimedOut";
const char* const proxyProperty = "orvantixProxy";
const char* const tooLargeProperty = "orvantixTooLarge";
const char* const serverSettingProperty = "orvantixServerSetting";
const char* const errorBodyCutProperty = "orvantixErrorBodyCut";

// Reads the proxy settings and reports invalid ones through `report`.
template <typename Report>
std::optional<QNetworkProxy> proxyFromUserSettings(Report report)
{
    const settings::ProxySettings proxy = settings::proxy();
    if (!proxy.enabled)
        return std::nullopt;
    auto valid = proxyFromSettings(proxy.enabled, proxy.host, proxy.port);
    if (!valid)
        report(invalidProxyMessage(proxy.host, proxy.port));
    return valid;
}

} // namespace

std::optional<QNetworkProxy> proxyFromSettings(bool enabled, const QString& address, qint64 port)
{
    if (!enabled || address.isEmpty() || port < 1 || port > 65535)
        return std::nullopt;
    return QNetworkProxy(QNetworkProxy::HttpProxy, address, static_cast<quint16>(port));
}

QString invalidProxyMessage(const QString& address, qint64 port)
{
    return QStringLiteral("Invalid proxy settings: IP ") + address + QStringLiteral(", Port ") + QString::number(port);
}

AISession::AISession(std::optional<QNetworkProxy> proxy, Limits limits, QString serverSetting)
    : m_proxy(std::move(proxy))
    , m_limits(limits)
    , m_serverSetting(std::move(serverSetting))
{
}

QNetworkReply* AISession::post(QNetworkRequest request, const QByteArray& body)
{
    // Without a proxy of the user's the reply takes Qt's default, which
    // follows the environment (http_proxy, no_proxy).
    QNetworkReply* reply = new PacedHttpReply(request, body, {m_proxy, m_limits.inactivity});
    // Every answer that came with a status goes to the crash reporter, which
    // reports the failed ones (method, address and status only). Connected
    // first, so it runs before a handler of the caller deletes the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            platform::CrashReporter::instance().captureHttpResponse(QStringLiteral("POST"), reply->url(),
                                                                    status.toInt());
    });
    if (m_proxy)
        reply->setProperty(proxyProperty, m_proxy->hostName() + QLatin1Char(':') + QString::number(m_proxy->port()));
    if (!m_serverSetting.isEmpty())
        reply->setProperty(serverSettingProperty, m_serverSetting);
    if (m_limits.total) {
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply] {
            if (reply->isRunning()) {
                reply->setProperty(timedOutProperty, true);
                reply->abort();
            }
        });
        deadline->start(*m_limits.total);
    }
    return reply;
}

std::shared_ptr<AISession> makeAISession(std::chrono::milliseconds timeout, QString serverSetting)
{
    auto proxy = proxyFromUserSettings([](const QString& message) { appLog().error(message); });
    return std::make_shared<AISession>(std::move(proxy), AISession::Limits{timeout, timeout},
                                       std::move(serverSetting));
}

std::shared_ptr<AISession> makeProxySession(QString serverSetting)
{
    // Logged as for every other session, so that the journal explains a
    // streamed request too, and printed as a diagnostic.
    auto proxy = proxyFromUserSettings([](const QString& message) {
        appLog().error(message);
        std::printf("%s\n", message.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    return std::make_shared<AISession>(std::move(proxy), AISession::Limits{}, std::move(serverSetting));
}

bool isAnswerStatus(int status)
{
    return status >= 200 && status <= 299 && status != 204 && status != 205;
}

QString statusSentence(const HttpResponse& response)
{
    const QString status = response.reason.isEmpty()
        ? QString::number(response.status)
        : QString::number(response.status) + QLatin1Char(' ') + response.reason;
    const QString host = response.host.isEmpty() ? QStringLiteral("unknown") : response.host;
    return QCoreApplication::translate("Network", "The server at %1 answered with the HTTP status %2.")
        .arg(host, status);
}

QString withSentence(const QString& text, const QString& sentence)
{
    if (sentence.isEmpty())
        return text;
    if (text.isEmpty())
        return sentence;
    static const QString ends = QStringLiteral(".!?");
    return ends.contains(text.back()) ? text + QLatin1Char(' ') + sentence : text + QStringLiteral(". ") + sentence;
}

bool exchangeFailed(const QNetworkReply& reply)
{
    // Qt's codes below 200 are failures of the connection, the proxy or TLS;
    // the ones above stand for HTTP statuses, except a broken answer.
    const QNetworkReply::NetworkError error = reply.error();
    return (error != QNetworkReply::NoError && error < 200) || error == QNetworkReply::ProtocolFailure;
}

bool timedOut(const QNetworkReply& reply)
{
    // The program aborts a reply only at a time limit, or once nobody reads it.
    return reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError
        || reply.property(timedOutProperty).toBool();
}

QCoro::Task<HttpResponse> postAndWait(std::shared_ptr<AISession> session, QNetworkRequest request, QByteArray body,
                                      std::optional<AnswerLimit> limit)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(session->post(request, body),
                                                                    [](QNetworkReply* r) { r->deleteLater(); });
    if (limit) {
        // Stopped as soon as the body is known to be too long: by its length,
        // or once more has arrived.
        const qint64 maximum = limit->maximumWireBytes();
        QNetworkReply* watched = reply.get();
        QObject::connect(watched, &QNetworkReply::downloadProgress, watched,
                         [watched, maximum](qint64 received, qint64 total) {
                             if ((received > maximum || total > maximum) && watched->isRunning()) {
                                 watched->setProperty(tooLargeProperty, true);
                                 watched->abort();
                             }
                         });
    }
    {
        // An error answer is wanted for its status and the start of its body:
        // the rest of an error page of any size is left unread.
        QNetworkReply* watched = reply.get();
        QObject::connect(watched, &QNetworkReply::downloadProgress, watched, [watched](qint64 received, qint64) {
            const QVariant status = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && !isAnswerStatus(status.toInt()) && received > maximumErrorBodyBytes
                && watched->isRunning()) {
                watched->setProperty(errorBodyCutProperty, true);
                watched->abort();
            }
        });
    }
    co_await reply.get();
    if (limit && reply->property(tooLargeProperty).toBool())
        throw limit->tooLargeError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool cut = reply->property(errorBodyCutProperty).toBool();
    if ((exchangeFailed(*reply) && !cut) || !status.isValid())
        throw transportError(*reply);
    HttpResponse response;
    response.status = status.toInt();
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    response.body = reply->readAll();
    if (!isAnswerStatus(response.status))
        response.body.truncate(maximumErrorBodyBytes);
    response.host = reply->url().host();
    co_return response;
}

namespace {

// What to check when a server cannot be reached: the setting that names it
// and, with a proxy, the proxy settings. Empty when the reply's session
// names no setting and has no proxy.
QString reachHint(const QNetworkReply& reply)
{
    const QString setting = reply.property(serverSettingProperty).toString();
    const bool proxy = reply.property(proxyProperty).isValid();
    if (setting.isEmpty()) {
        return proxy ? QCoreApplication::translate("Network",
                                                   "Check the proxy settings %1 and %2 (Proxy IP and Port in the "
                                                   "General settings); the proxy may also be down.")
                           .arg(SettingsKey::proxyIP, SettingsKey::proxyPort)
                     : QString();
    }
    if (!proxy) {
        return QCoreApplication::translate("Network", "Check the setting %1 (in the settings file), which names this "
                                                      "server; the server may also be down.")
            .arg(setting);
    }
    return QCoreApplication::translate("Network", "Check the setting %1 (in the settings file), which names this "
                                                  "server, and the proxy settings %2 and %3 (Proxy IP and Port in "
                                                  "the General settings); the server or the proxy may also be down.")
        .arg(setting, SettingsKey::proxyIP, SettingsKey::proxyPort);
}

// Whether the failure means the server (or the proxy) could not be reached
// or broke off: no connection, a time-out, TLS, the proxy, a close, an answer
// that is no HTTP. Redirects elsewhere and requests never sent are not.
bool unreachable(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        return false;
    return (error != QNetworkReply::NoError && error < 200) || error == QNetworkReply::ProtocolFailure;
}

// A failure of the exchange with Qt's error and its text.
Error exchangeError(const QNetworkReply& reply, QNetworkReply::NetworkError error, const QString& errorString)
{
    const QString host = reply.url().host().isEmpty() ? QStringLiteral("unknown") : reply.url().host();
    const QString proxy = reply.property(proxyProperty).toString();
    QString description = proxy.isEmpty()
        ? QCoreApplication::translate("Network", "The request to %1 failed: %2").arg(host, errorString)
        : QCoreApplication::translate("Network", "The request to %1 through the proxy %2 failed: %3")
              .arg(host, proxy, errorString);
    if (unreachable(error))
        description = withSentence(description, reachHint(reply));
    return Error(QStringLiteral("Network"), error, description,
                 QStringLiteral("request to %1 failed with network error %2: %3")
                     .arg(host)
                     .arg(static_cast<int>(error))
                     .arg(errorString));
}

} // namespace

Error transportError(const QNetworkReply& reply)
{
    const QString host = reply.url().host().isEmpty() ? QStringLiteral("unknown") : reply.url().host();
    if (timedOut(reply)) {
        return Error(QStringLiteral("Network"), QNetworkReply::TimeoutError,
                     withSentence(QCoreApplication::translate("Network", "The request to %1 timed out.").arg(host),
                                  reachHint(reply)),
                     QStringLiteral("request to %1 timed out (Qt: %2)").arg(host, reply.errorString()));
    }
    if (reply.error() == QNetworkReply::InsecureRedirectError) {
        // Keys go only to the origin they were meant for.
        return Error(QStringLiteral("Network"), reply.error(),
                     QCoreApplication::translate("Network", "The service at %1 redirected the request to another "
                                                            "address, which is not followed.")
                         .arg(host),
                     QStringLiteral("request to %1 redirected to another origin").arg(host));
    }
    return exchangeError(reply, reply.error(), reply.errorString());
}

Error connectionClosedError(const QNetworkReply& reply)
{
    // Worded as Qt words the close it does notice.
    return exchangeError(reply, QNetworkReply::RemoteHostClosedError,
                         QCoreApplication::translate("Network", "Connection closed"));
}

QString redactSecret(QString text, const QString& secret)
{
    if (secret.size() >= 8)
        text.replace(secret, QStringLiteral("[API key]"));
    return text;
}

} // namespace orvantix
