#pragma once

#include "platform/shortcuts/GlobalShortcuts.h"

#include <QSet>
#include <QStringList>

namespace orvantix::test {

// Global shortcuts without a keyboard: records what would be grabbed and lets
// a test release a name's keys.
class FakeGlobalShortcuts final : public platform::GlobalShortcuts {
public:
    // Names whose grab fails, as when another program holds the keys.
    QSet<QString> takenByOthers;
    // Every grab asked for, in order.
    QStringList grabLog;
    Reach reachNow = Reach::everywhere;

    Reach reach() const override { return reachNow; }

    // Releases the keys of `name`: fires its handlers when they are grabbed.
    bool release(const QString& name)
    {
        if (!isGrabbed(name))
            return false;
        keyUp(name);
        return true;
    }

protected:
    bool grab(const QString& name, const platform::Shortcut&) override
    {
        grabLog << name;
        return !takenByOthers.contains(name);
    }
    void ungrab(const QString&) override {}
};

} // namespace orvantix::test
