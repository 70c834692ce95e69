/*
 * Sends error reports as JSON events to a store endpoint derived from a configured address, and
 * records fatal signals so the next launch can report them. start parses the address into a public
 * key and a store URL; without a usable address, capture and captureHttpResponse do nothing. With
 * a usable address, handlers for five fatal signals are installed, and any crash file left by the
 * previous run becomes one fatal event and is deleted. send builds the event body, posts it, and
 * logs the outcome when the reply finishes.
 */
#include "CrashReporter.h"

#include "ServiceAddress.h"
#include "core/AppLog.h"
#include "platform/ServiceHolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSysInfo>
#include <QUuid>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvantix::platform {

namespace {

// Transfer timeout for each report: a post that moves no data for 30 seconds is aborted.
constexpr int requestTimeoutMs = 30'000;

std::unique_ptr<CrashReporter> makeDefault()
{
    return std::make_unique<HttpCrashReporter>();
}

ServiceHolder<CrashReporter>& holder()
{
    // The holder is given makeDefault, which builds an HttpCrashReporter.
    static ServiceHolder<CrashReporter> h(&makeDefault);
    return h;
}


// Written by the signal handler, which may only use async-signal-safe calls.
char crashFilePath[4096];

void onFatalSignal(int signal)
{
    // Only open, write, close and raise are used here, and all are async-signal-safe; the path
    // buffer was filled before the handlers were installed. O_NOFOLLOW makes the open fail if the
    // last part of the path is a symbolic link.
    const int fd = ::open(crashFilePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char text[16];
        int length = 0;
        char digits[8];
        int count = 0;
        // Digits come out least significant first and are copied back in reverse: signal 11 yields
        // the digits '1', '1' and then the text "11\n".
        for (int n = signal; n > 0 && count < 8; n /= 10)
            digits[count++] = static_cast<char>('0' + n % 10);
        while (count > 0)
            text[length++] = digits[--count];
        text[length++] = '\n';
        [[maybe_unused]] const ssize_t written = ::write(fd, text, static_cast<size_t>(length));
        ::close(fd);
    }
    // The handler was reset on entry: the signal now ends the process as usual.
    ::raise(signal);
}

} // namespace

QString reportLevelName(ReportEvent::Level level)
{
    switch (level) {
    case ReportEvent::Level::debug: return QStringLiteral("debug");
    case ReportEvent::Level::info: return QStringLiteral("info");
    case ReportEvent::Level::warning: return QStringLiteral("warning");
    case ReportEvent::Level::error: return QStringLiteral("error");
    case ReportEvent::Level::fatal: return QStringLiteral("fatal");
    }
    // Reached only for a value outside the enum, in which case the event carries an empty level.
    return {};
}

CrashReporter& CrashReporter::instance()
{
    return holder().get();
}

void CrashReporter::setInstance(std::unique_ptr<CrashReporter> replacement)
{
    holder().set(std::move(replacement));
}

CrashReporter::~CrashReporter() = default;

std::optional<HttpCrashReporter::Endpoint> HttpCrashReporter::parseAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    // The address needs a user name, used as the public key, and a last path segment, used as the
    // project; isAllowedServiceAddress must also accept the URL.
    if (!isAllowedServiceAddress(url) || url.userName().isEmpty() || project.isEmpty())
        return std::nullopt;
    Endpoint endpoint;
    endpoint.publicKey = url.userName();
    endpoint.storeUrl.setScheme(url.scheme());
    endpoint.storeUrl.setHost(url.host());
    // url.port() is -1 when the address names no port, which leaves the store URL without one.
    endpoint.storeUrl.setPort(url.port());
    endpoint.storeUrl.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/store/"));
    return endpoint;
}

HttpCrashReporter::HttpCrashReporter()
    : m_network(new QNetworkAccessManager(this))
{
    // Redirects are not followed, so a redirect answer reaches the finished handler with its 3xx
    // status and is logged as a failed send.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpCrashReporter::~HttpCrashReporter() = default;

QString HttpCrashReporter::pendingCrashFile()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Follows the XDG base directory rule: without XDG_STATE_HOME, the state directory is
    // ~/.local/state.
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/orvantix/crash-pending");
}

void HttpCrashReporter::start(const CrashReporterOptions& options)
{
    m_options = options;
    // Cleared first, so a later start with an empty or unusable address turns reporting off.
    m_endpoint.reset();
    if (options.address.trimmed().isEmpty())
        return;
    m_endpoint = parseAddress(options.address);
    if (!m_endpoint) {
        appLog().error(QStringLiteral("The crash reporting address is not usable; no reports are sent"));
        return;
    }
    // Handlers are installed only when there is a usable endpoint, because a recorded crash could
    // not be sent otherwise.
    installCrashHandlers();

    QFile pending(pendingCrashFile());
    if (pending.open(QIODevice::ReadOnly)) {
        const QByteArray signal = pending.readAll().trimmed();
        pending.close();
        // The file is removed before the report goes out, so each crash is reported at most once,
        // even if this send fails.
        pending.remove();
        ReportEvent crash;
        crash.level = ReportEvent::Level::fatal;
        crash.message = QStringLiteral("Orvantix ended with signal ") + QString::fromLatin1(signal);
        send(crash);
    }
}

void HttpCrashReporter::capture(const ReportEvent& event)
{
    if (m_endpoint)
        send(event);
}

void HttpCrashReporter::captureHttpResponse(const QString& method, const QUrl& url, int status)
{
    if (!m_endpoint)
        return;
    // The ranges are inclusive pairs: with the range 500 to 599, status 503 is reported and 404 is
    // not.
    const bool reported = std::any_of(m_options.failedRequestStatusCodes.begin(),
                                      m_options.failedRequestStatusCodes.end(),
                                      [status](const auto& range) { return status >= range.first && status <= range.second; });
    if (!reported)
        return;
    ReportEvent event;
    event.level = ReportEvent::Level::error;
    event.message = QStringLiteral("HTTP Client Error with status code: ") + QString::number(status);
    event.extras.insert(QStringLiteral("method"), method);
    // User info, query and fragment are removed, so credentials and parameters in the request URL
    // are not sent.
    event.extras.insert(QStringLiteral("url"),
                        url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString());
    event.extras.insert(QStringLiteral("status_code"), QString::number(status));
    send(event);
}

void HttpCrashReporter::send(const ReportEvent& event)
{
    QJsonObject extras;
    for (auto it = event.extras.begin(); it != event.extras.end(); ++it)
        extras.insert(it.key(), it.value());
    const QString version = QCoreApplication::applicationVersion();
    const QJsonObject body{
        {QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128)},
        {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("logger"), QStringLiteral("orvantix")},
        {QStringLiteral("level"), reportLevelName(event.level)},
        {QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), event.message}}},
        {QStringLiteral("release"), QStringLiteral("orvantix@") + version},
        {QStringLiteral("extra"), extras},
        {QStringLiteral("contexts"),
         QJsonObject{{QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QSysInfo::productType()},
                                                         {QStringLiteral("version"), QSysInfo::productVersion()},
                                                         {QStringLiteral("kernel_version"), QSysInfo::kernelVersion()}}}}},
    };
    // Called only with an endpoint set: start sets it before sending, and both capture methods
    // check m_endpoint first.
    QNetworkRequest request(m_endpoint->storeUrl);
    request.setTransferTimeout(requestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The auth header carries the client name with the application version, and the public key
    // taken from the address's user name.
    request.setRawHeader("X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=orvantix/" + version.toUtf8()
                                              + ", sentry_key=" + m_endpoint->publicKey.toUtf8());
    QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The debug flag and the message are copied, so the slot never reads members that a later
    // start could change. With the reporter as context, the slot is dropped if the reporter is
    // destroyed first.
    const bool debug = m_options.debug;
    const QString message = event.message;
    connect(reply, &QNetworkReply::finished, this, [reply, debug, message] {
        reply->deleteLater();
        // Without an HTTP answer (a timeout or network error) the attribute is invalid and reads
        // as 0, which is logged as a failure with status 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299)
            appLog().error(QStringLiteral("A report could not be sent (status %1)").arg(status));
        else if (debug)
            appLog().info(QStringLiteral("Report sent: ") + message);
    });
}

void HttpCrashReporter::installCrashHandlers()
{
    const QString path = pendingCrashFile();
    // Creates the parent directory now, because the handler cannot; section(…, 0, -2) drops the
    // file name.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    const QByteArray native = QFile::encodeName(path);
    // A path that does not fit together with its terminating null leaves the handlers uninstalled.
    if (native.size() >= static_cast<qsizetype>(sizeof crashFilePath))
        return;
    std::memcpy(crashFilePath, native.constData(), static_cast<size_t>(native.size()) + 1);
    struct sigaction action {};
    action.sa_handler = &onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so the raise inside the handler ends the
    // process. SA_NODEFER keeps that raised signal from being blocked while the handler is still
    // running.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &action, nullptr);
}

} // namespace orvantix::platform
