#pragma once

#include "platform/ScreenCaptureAccess.h"

namespace orvantix::test {

// A screen capture permission the test grants or withholds.
class FakeScreenCaptureAccess final : public platform::ScreenCaptureAccess {
public:
    Status status = Status::notGranted;
    mutable int preflights = 0;
    int requests = 0;

    Status preflight() const override
    {
        ++preflights;
        return status;
    }
    void request() override { ++requests; }
};

} // namespace orvantix::test
