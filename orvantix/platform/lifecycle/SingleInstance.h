#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace orvantix::platform {

// One running instance per user. The first process takes the instance lock
// and listens for messages (URL texts); a later process finds the lock taken
// and hands its messages to the running one.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static SingleInstance& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<SingleInstance> replacement);

    ~SingleInstance() override;

    // Makes this process the running instance of `appId` and starts listening;
    // false when another process is that instance. Atomic: of several
    // processes asking at the same moment exactly one gets true.
    virtual bool acquire(const QString& appId) = 0;
    // Hands `messages` to the running instance of `appId`; false when it
    // cannot be reached.
    virtual bool sendToRunningInstance(const QString& appId, const QStringList& messages) = 0;

signals:
    // A message handed over by another process (main thread).
    void messageReceived(const QString& message);
};

} // namespace orvantix::platform
