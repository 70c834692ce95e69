#pragma once

#include "InstalledFake.h"
#include "platform/windowing/WindowList.h"

#include <memory>
#include <vector>

namespace orvantix::test {

// A window list that reports the records a test gives it. Install it with
// FakeWindowList::install(); it stays installed until the returned guard ends.
class FakeWindowList final : public platform::WindowList {
public:
    std::vector<platform::WindowRecord> windows;
    int calls = 0;

    std::vector<platform::WindowRecord> onScreenWindows() override
    {
        ++calls;
        return windows;
    }

    using Guard = InstalledFake<FakeWindowList, platform::WindowList>;
    static Guard install(std::vector<platform::WindowRecord> windows = {})
    {
        auto fake = std::make_unique<FakeWindowList>();
        fake->windows = std::move(windows);
        return Guard::install(std::move(fake));
    }
};

} // namespace orvantix::test
