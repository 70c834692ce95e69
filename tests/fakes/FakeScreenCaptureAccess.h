#pragma once

#include "platform/capture/ScreenCaptureAccess.h"

#include <vector>

namespace orvantix::test {

// A screen capture permission the test grants or withholds.
class FakeScreenCaptureAccess final : public platform::ScreenCaptureAccess {
public:
    Status status = Status::notYetAsked;
    mutable int preflights = 0;
    int requests = 0;
    std::vector<platform::PortalAnswer> answers;

    Status preflight() const override
    {
        ++preflights;
        return status;
    }
    void request() override { ++requests; }
    void notePortalAnswer(platform::PortalAnswer answer) override { answers.push_back(answer); }

    // The system's answer arrives.
    void answer(Status now)
    {
        status = now;
        emit statusChanged(now);
    }
};

} // namespace orvantix::test
