/*
 * Carries one portal method call through its Request object. start() watches the portal's bus
 * name, adds a handle token to the options and listens on the Request path derived from our unique
 * name and that token. Only then does it send the call asynchronously. The call's reply, the
 * Response signal, the owner change and close() all end the request. m_done makes only the first
 * of them count, and each one drops the bus match. portalInterfaceVersion is a separate blocking
 * query of an interface's "version" property.
 */
#include "PortalRequest.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>

#include <atomic>

namespace orvantix::platform {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// These error types mean no name, object, interface or method answers, so they are reported with
// noPortal true. Any other error, such as a timeout or an access denial, is reported as an
// ordinary failure.
bool meansNoPortal(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

PortalRequest::PortalRequest(QDBusConnection bus, QString service, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

PortalRequest::~PortalRequest()
{
    // Drops the bus match so the bus no longer delivers Response to this object once it is gone.
    unlisten();
}

QString PortalRequest::newToken(const QString& prefix)
{
    // The atomic counter keeps tokens apart within the process even when they are made from
    // several threads. For example the first call gives "orvantix_1_" followed by a random number
    // in decimal digits.
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1_%2_%3").arg(prefix).arg(++counter).arg(QRandomGenerator::global()->generate());
}

QString PortalRequest::requestPath(const QString& uniqueName, const QString& token)
{
    // A unique name such as ":1.42" becomes "1_42", giving ".../request/1_42/<token>".
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequest::listen(const QString& path)
{
    // Only one path is connected at a time, so a path received later replaces the earlier one.
    unlisten();
    m_path = path;
    m_bus.connect(m_service, m_path, requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::unlisten()
{
    // An empty m_path means no match is connected. This makes unlisten() harmless after close(), a
    // response or a failure, including when the destructor calls it again.
    if (m_path.isEmpty())
        return;
    m_bus.disconnect(m_service, m_path, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_path.clear();
}

void PortalRequest::start(const QString& interface, const QString& method, QVariantList arguments)
{
    // This failure is emitted inside start() itself, so the caller must connect to the signals
    // before calling start().
    if (!m_bus.isConnected()) {
        m_done = true;
        emit failed(true, tr("there is no D-Bus session bus to reach the desktop portal"));
        return;
    }
    // Watched from before the call: a portal the bus starts for it comes
    // (no owner before), one that goes leaves an owner behind.
    m_owner = new QDBusServiceWatcher(m_service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // oldOwner is empty when the name first gains an owner, and onOwnerChanged ignores that case.
    connect(m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString&) { onOwnerChanged(oldOwner); });
    const QString token = newToken();
    // The options map is taken off the end, given the token and appended again. With no arguments
    // at all, a new map becomes the only argument.
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    // Listening starts before the call goes out, on the path the portal will use for this token.
    listen(requestPath(m_bus.baseService(), token));

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, portalObjectPath, interface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A Response, an owner change or close() may already have ended the request before the
        // reply arrives.
        if (m_done)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            m_done = true;
            unlisten();
            emit failed(meansNoPortal(reply.error()), reply.error().message());
            return;
        }
        // Portals older than the handle token answer on a path of their own.
        const QString path = reply.value().path();
        // When the returned path equals the derived one, the existing match stays in place.
        if (path != m_path)
            listen(path);
    });
}

void PortalRequest::onResponse(uint response, const QVariantMap& results)
{
    // Only the first ending counts; a Response after a failure or close() is ignored.
    if (m_done)
        return;
    m_done = true;
    unlisten();
    emit responded(response, results);
}

void PortalRequest::onOwnerChanged(const QString& oldOwner)
{
    // An empty old owner means the name has just been taken, which is not a loss of the portal.
    if (m_done || oldOwner.isEmpty())
        return;
    m_done = true;
    unlisten();
    emit failed(false, tr("it left the session bus before it answered (it may have stopped or been restarted)"));
}

QDBusPendingCall PortalRequest::close()
{
    // The path is copied because unlisten() clears m_path.
    const QString path = m_path;
    // Close is sent only for a request that was started and not yet answered. In any other case
    // the already finished call is returned.
    const bool pending = !m_done && !path.isEmpty();
    m_done = true;
    unlisten();
    if (!pending)
        return QDBusPendingCall::fromCompletedCall(QDBusMessage()); // already finished
    const QDBusMessage close
        = QDBusMessage::createMethodCall(m_service, path, requestInterface, QStringLiteral("Close"));
    return m_bus.asyncCall(close);
}

// A blocking org.freedesktop.DBus.Properties.Get of "version" on the portal object. It returns 0
// when there is no bus connection, the reply is an error or has no arguments, or the value does
// not convert to an unsigned number.
uint portalInterfaceVersion(const QDBusConnection& bus, const QString& interface, const QString& service,
                            int timeoutMs)
{
    if (!bus.isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(service, portalObjectPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    return reply.arguments().front().value<QDBusVariant>().variant().toUInt();
}

} // namespace orvantix::platform
