#pragma once

#include "platform/WindowDesktops.h"

#include <QPointer>
#include <QWindow>

#include <memory>
#include <vector>

namespace orvantix::test {

// Records which windows were asked to show on every desktop or on the
// current one. Install it with FakeWindowDesktops::install(); it stays
// installed until the returned guard ends.
class FakeWindowDesktops final : public platform::WindowDesktops {
public:
    struct Call {
        QPointer<QWindow> window;
        bool allDesktops = false;
    };
    std::vector<Call> calls;

    void setOnAllDesktops(QWindow* window, bool allDesktops) override { calls.push_back({window, allDesktops}); }

    class Guard {
    public:
        explicit Guard(FakeWindowDesktops* fake)
            : m_fake(fake)
        {
        }
        ~Guard() { platform::WindowDesktops::setInstance(nullptr); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        FakeWindowDesktops* operator->() const { return m_fake; }

    private:
        FakeWindowDesktops* m_fake;
    };

    static Guard install()
    {
        auto fake = std::make_unique<FakeWindowDesktops>();
        FakeWindowDesktops* pointer = fake.get();
        platform::WindowDesktops::setInstance(std::move(fake));
        return Guard(pointer);
    }
};

} // namespace orvantix::test
