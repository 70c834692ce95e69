#pragma once

#include "platform/lifecycle/LaunchAtLogin.h"

#include <vector>

namespace orvantix::test {

// Launch at login without touching the user's autostart folder.
class FakeLaunchAtLogin final : public platform::LaunchAtLogin {
public:
    bool enabled = false;
    // While set, every change fails and leaves the state as it is.
    bool failing = false;
    // Every change asked for, in order.
    std::vector<bool> requests;

    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override
    {
        requests.push_back(value);
        if (!failing)
            enabled = value;
        return enabled == value;
    }
};

} // namespace orvantix::test
