#include "SingleInstance.h"

#include "LockFileSingleInstance.h"
#include "core/AppLog.h"
#include "core/Error.h"
#include "platform/ServiceHolder.h"
#include "platform/files/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int flockRetrying(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Removes what stands at the lock's path and is no lock file: a link (never
// followed), a pipe, a socket, an empty folder. Returns 0 or the errno.
int removeOddEntry(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    if (S_ISREG(info.st_mode))
        return 0;
    if ((S_ISDIR(info.st_mode) ? ::rmdir(path.constData()) : ::unlink(path.constData())) != 0)
        return errno == ENOENT ? 0 : errno;
    return 0;
}

enum class LockOutcome { taken, heldElsewhere, failed };

// Opens the lock file at `path` (creating it 0600) and takes its lock without
// waiting. The caller holds the folder's lock, so nobody else repairs the
// path meanwhile.
LockOutcome takeLock(const QByteArray& path, int* lockFd, QString* problem)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK: a pipe at the path must not stall the open.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
                // The process id is for people; nothing reads it back.
                const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
                if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
                    // The lock holds without its note.
                }
                *lockFd = fd;
                return LockOutcome::taken;
            }
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return LockOutcome::heldElsewhere;
            *problem = systemMessage(error);
            return LockOutcome::failed;
        }
        const int error = fd < 0 ? errno : (S_ISREG(info.st_mode) ? errno : EINVAL);
        if (fd >= 0)
            ::close(fd);
        // ELOOP: a link; EISDIR: a folder; ENXIO: a socket; EINVAL: a pipe
        // or another kind of file that opened.
        if (attempt > 0 || (error != ELOOP && error != EISDIR && error != ENXIO && error != EINVAL)) {
            *problem = systemMessage(error);
            return LockOutcome::failed;
        }
        if (const int removeError = removeOddEntry(path); removeError != 0) {
            *problem = QStringLiteral("cannot remove what stands in its place: ") + systemMessage(removeError);
            return LockOutcome::failed;
        }
    }
    *problem = QStringLiteral("it keeps being replaced");
    return LockOutcome::failed;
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
    if (m_server)
        m_server->close();
    // Closing releases the lock. The file stays: removing it could let a
    // process that opened it a moment ago take a lock nobody else sees.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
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
    const QString lockPath = folder + QLatin1Char('/') + appId + QStringLiteral(".lock");

    // Processes starting together check and repair the lock's path one at a
    // time: each holds the folder's own lock meanwhile, for a moment only.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || flockRetrying(folderFd, LOCK_EX) != 0) {
        const int error = errno;
        appLog().error(QStringLiteral("Cannot take the instance lock in %1: %2").arg(folder, systemMessage(error)));
        if (folderFd >= 0)
            ::close(folderFd);
        return true;
    }
    QString problem;
    const LockOutcome outcome = takeLock(QFile::encodeName(lockPath), &m_lockFd, &problem);
    ::close(folderFd);
    if (outcome == LockOutcome::heldElsewhere)
        return false;
    if (outcome == LockOutcome::failed) {
        appLog().error(QStringLiteral("Cannot take the instance lock %1: %2").arg(lockPath, problem));
        return true;
    }

    // We hold the lock, so a socket left behind is stale.
    const QString path = socketPath(folder, appId);
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        appLog().error(QStringLiteral("Cannot listen for other instances: ") + m_server->errorString());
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
        if (message.contains(QLatin1Char('\n')) || message.contains(QLatin1Char('\r')))
            continue;
        payload += message.toUtf8() + '\n';
    }

    // The running instance may have taken the lock a moment ago and not be
    // listening yet: keep trying for a few seconds.
    QLocalSocket socket;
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
    bool ok = socket.waitForBytesWritten(connectionTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        ok = socket.waitForDisconnected(connectionTimeoutMs) && ok;
    return ok;
}

void LockFileSingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that neither finishes nor goes away is dropped.
        QTimer::singleShot(connectionTimeoutMs, socket, [socket] { socket->abort(); });
        readMessages(socket);
    }
}

void LockFileSingleInstance::readMessages(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().chopped(1);
        if (line.size() > maxMessageBytes)
            break;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(line);
        if (!decoder.hasError() && !text.isEmpty())
            emit messageReceived(text);
    }
    // Nobody has a reason to send that much: drop the connection.
    if (socket->bytesAvailable() > maxMessageBytes || socket->canReadLine()) {
        appLog().error(QStringLiteral("Dropped an over-long message from another instance"));
        socket->abort();
    }
}

} // namespace orvantix::platform
