#pragma once

#include "InstalledFake.h"
#include "platform/windowing/WindowDesktops.h"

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
    bool available = true;

    void setOnAllDesktops(QWindow* window, bool allDesktops) override { calls.push_back({window, allDesktops}); }
    bool isAvailable() const override { return available; }

    using Guard = InstalledFake<FakeWindowDesktops, platform::WindowDesktops>;
    static Guard install() { return Guard::install(std::make_unique<FakeWindowDesktops>()); }
};

} // namespace orvantix::test
