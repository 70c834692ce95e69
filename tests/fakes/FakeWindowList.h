#pragma once

#include "platform/WindowList.h"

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

    class Guard {
    public:
        explicit Guard(FakeWindowList* list)
            : m_list(list)
        {
        }
        ~Guard() { platform::WindowList::setInstance(nullptr); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        FakeWindowList* operator->() const { return m_list; }

    private:
        FakeWindowList* m_list;
    };

    static Guard install(std::vector<platform::WindowRecord> windows = {})
    {
        auto fake = std::make_unique<FakeWindowList>();
        fake->windows = std::move(windows);
        FakeWindowList* raw = fake.get();
        platform::WindowList::setInstance(std::move(fake));
        return Guard(raw);
    }
};

} // namespace orvantix::test
