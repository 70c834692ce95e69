#pragma once

#include "SingleInstance.h"

class QLocalServer;
class QLocalSocket;

namespace orvantix::platform {

// The instance lock is a kernel lock (flock) on the file "<appId>.lock" and
// the messages travel over the local socket "<appId>.socket", both in the
// private runtime folder (see privateRuntimeDir()), which only this user can
// enter. A message is one line of UTF-8 text.
//
// The kernel drops the lock the moment its holder ends, however it ends, so
// the lock is held exactly while a live instance holds it: what the file
// contains (a process id for people to read, or nothing, or garbage left by
// anything else) never keeps a new instance out, and whatever else is found
// at the lock's path (a link, a pipe, a folder) is removed and replaced by a
// lock file.
class LockFileSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    LockFileSingleInstance();
    ~LockFileSingleInstance() override;

    bool acquire(const QString& appId) override;
    bool sendToRunningInstance(const QString& appId, const QStringList& messages) override;

    // Limits of one incoming connection.
    static constexpr qint64 maxMessageBytes = 64 * 1024;
    static constexpr int connectionTimeoutMs = 5000;

private:
    void acceptConnection();
    void readMessages(QLocalSocket* socket);

    // The open lock file whose lock this process holds; -1 while it holds none.
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace orvantix::platform
