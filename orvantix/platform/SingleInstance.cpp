/*
 * Keeps the application to one running instance per user and passes messages from later launches
 * to it. acquire() takes a lock file and then listens on a local socket in the private runtime
 * folder. A launch that finds the lock held calls sendToRunningInstance(), which writes
 * newline-separated UTF-8 messages to that socket. The running instance reads them line by line in
 * acceptConnection() and readMessages(), emitting messageReceived once per valid line.
 */
#include "SingleInstance.h"

#include "LockFileSingleInstance.h"
#include "PrivateFiles.h"
#include "ServiceHolder.h"
#include "core/AppLog.h"
#include "core/Error.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace orvantix::platform {

namespace {

std::unique_ptr<SingleInstance> makeDefault()
{
    return std::make_unique<LockFileSingleInstance>();
}

ServiceHolder<SingleInstance>& holder()
{
    static ServiceHolder<SingleInstance> h(&makeDefault);
    return h;
}

QString socketPath(const QString& folder, const QString& appId)
{
    return folder + QLatin1Char('/') + appId + QStringLiteral(".socket");
}

} // namespace

SingleInstance& SingleInstance::instance()
{
    return holder().get();
}

void SingleInstance::setInstance(std::unique_ptr<SingleInstance> replacement)
{
    holder().set(std::move(replacement));
}

SingleInstance::~SingleInstance() = default;

LockFileSingleInstance::LockFileSingleInstance() = default;

LockFileSingleInstance::~LockFileSingleInstance()
{
    // The server is a child of this object; closing it stops new connections before it is
    // destroyed.
    if (m_server)
        m_server->close();
}

bool LockFileSingleInstance::acquire(const QString& appId)
{
    QString folder;
    try {
        folder = privateRuntimeDir();
    } catch (const Error& error) {
        // Without a private folder there is no safe lock; running twice is
        // better than not running.
        appLog().error(QStringLiteral("Cannot check for another running instance: ") + error.debugDescription());
        return true;
    }
    auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + appId + QStringLiteral(".lock"));
    // Only a dead holder makes the lock stale, never its age.
    lock->setStaleLockTime(0);
    // Does not wait: another holder is detected at once.
    if (!lock->tryLock(0)) {
        // Held by a live process: the caller is told that another instance runs.
        if (lock->error() == QLockFile::LockFailedError)
            return false;
        appLog().error(QStringLiteral("Cannot take the instance lock in ") + folder);
        // Any other lock error (for example, no permission) lets this instance run without the
        // lock.
        return true;
    }
    m_lock = std::move(lock);

    // We hold the lock, so a socket left behind is stale.
    const QString path = socketPath(folder, appId);
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // Limits connections to the current user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        appLog().error(QStringLiteral("Cannot listen for other instances: ") + m_server->errorString());
        // The lock is held but messages cannot arrive; startup still goes on.
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LockFileSingleInstance::acceptConnection);
    return true;
}

bool LockFileSingleInstance::sendToRunningInstance(const QString& appId, const QStringList& messages)
{
    QString folder;
    try {
        folder = privateRuntimeDir();
    } catch (const Error& error) {
        appLog().error(QStringLiteral("Cannot reach the running instance: ") + error.debugDescription());
        return false;
    }
    QByteArray payload;
    for (const QString& message : messages) {
        // A message with a line break would split into several on the receiving side, so it is
        // dropped.
        if (message.contains(QLatin1Char('\n')) || message.contains(QLatin1Char('\r')))
            continue;
        payload += message.toUtf8() + '\n';
    }

    // The running instance may have taken the lock a moment ago and not be
    // listening yet: keep trying for a few seconds.
    QLocalSocket socket;
    // Each attempt waits up to 500 ms, then pauses 50 ms, until 5 s have passed since the start.
    QDeadlineTimer deadline(connectionTimeoutMs);
    while (true) {
        socket.connectToServer(socketPath(folder, appId));
        if (socket.waitForConnected(500))
            break;
        if (deadline.hasExpired()) {
            appLog().error(QStringLiteral("Cannot reach the running instance: ") + socket.errorString());
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(payload);
    // Counts as success when the write finished or nothing is left in the buffer.
    bool ok = socket.waitForBytesWritten(connectionTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        ok = socket.waitForDisconnected(connectionTimeoutMs) && ok;
    return ok;
}

void LockFileSingleInstance::acceptConnection()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that neither finishes nor goes away is dropped.
        QTimer::singleShot(connectionTimeoutMs, socket, [socket] { socket->abort(); });
        // Reads anything that arrived before readyRead was connected.
        readMessages(socket);
    }
}

void LockFileSingleInstance::readMessages(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        // canReadLine() assured a full line, so chopping one byte removes its '\n'.
        const QByteArray line = socket->readLine().chopped(1);
        // Stops at an over-long line; the check below then drops the connection.
        if (line.size() > maxMessageBytes)
            break;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(line);
        // Invalid UTF-8 and empty lines are ignored.
        if (!decoder.hasError() && !text.isEmpty())
            emit messageReceived(text);
    }
    // Nobody has a reason to send that much: drop the connection.
    if (socket->bytesAvailable() > maxMessageBytes || socket->canReadLine()) {
        // Reached when more than 64 KiB waits without a line end, or when a line is left unread
        // after the over-long break.
        appLog().error(QStringLiteral("Dropped an over-long message from another instance"));
        socket->abort();
    }
}

} // namespace orvantix::platform
