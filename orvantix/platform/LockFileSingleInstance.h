#pragma once

#include "SingleInstance.h"

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace orvantix::platform {

// The instance lock is a QLockFile "<appId>.lock" and the messages travel over
// the local socket "<appId>.socket", both in the private runtime folder (see
// privateRuntimeDir()), which only this user can enter. A message is one line
// of UTF-8 text.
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

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace orvantix::platform
