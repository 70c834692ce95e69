#pragma once

// A workspace whose application in front the test sets; it records every
// activation. Install it with FakeWorkspace::install(); the returned guard
// goes back to X11 when it ends.

#include "InstalledFake.h"
#include "platform/windowing/Workspace.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvantix::test {

class FakeWorkspace final : public platform::Workspace {
public:
    std::optional<platform::RunningApplication> frontmost;
    std::vector<platform::RunningApplication> activations;

    std::optional<platform::RunningApplication> frontmostApplication() override { return frontmost; }
    void activate(const platform::RunningApplication& application) override
    {
        activations.push_back(application);
        frontmost = application;
    }

    using Guard = InstalledFake<FakeWorkspace, platform::Workspace>;
    static Guard install(std::optional<platform::RunningApplication> frontmost = std::nullopt)
    {
        auto fake = std::make_unique<FakeWorkspace>();
        fake->frontmost = frontmost;
        return Guard::install(std::move(fake));
    }
};

} // namespace orvantix::test
