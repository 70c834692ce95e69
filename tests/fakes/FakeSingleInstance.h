#pragma once

#include "platform/lifecycle/SingleInstance.h"

#include <QStringList>

namespace orvantix::test {

// The instance lock without files or sockets.
class FakeSingleInstance final : public platform::SingleInstance {
public:
    bool anotherInstanceRuns = false;
    QString acquiredFor;
    QStringList sent;

    bool acquire(const QString& appId) override
    {
        if (anotherInstanceRuns)
            return false;
        acquiredFor = appId;
        return true;
    }
    bool sendToRunningInstance(const QString&, const QStringList& messages) override
    {
        sent += messages;
        return true;
    }
    // A message from another process.
    void receive(const QString& message) { emit messageReceived(message); }
};

} // namespace orvantix::test
