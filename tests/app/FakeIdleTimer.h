#pragma once

#include "app/CaptureReadiness.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvantix::test {

// An idle timer the test fires by hand.
class FakeIdleTimer final : public CaptureReadiness::IdleTimer {
public:
    struct State {
        // The delay it runs for; none while stopped.
        std::optional<std::chrono::milliseconds> running;
        // What the last start asked to call, kept after a stop: a timer
        // firing just as it is stopped calls it all the same.
        std::function<void()> fire;
    };

    explicit FakeIdleTimer(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_state->running = delay;
        m_state->fire = std::move(fire);
    }
    void stop() override { m_state->running.reset(); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace orvantix::test
