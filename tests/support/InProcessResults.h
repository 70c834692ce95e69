#pragma once

// The program's two halves in the test's own process: the tray program's
// capture relay handing its regions straight to a capture controller, as the
// result process's controller gets them. Tests that link this need
// orvantix_app and orvantix_results.

#include "app/CaptureRelay.h"
#include "app/ResultSide.h"
#include "results/ViewController.h"

#include <functional>
#include <memory>

namespace orvantix::test {

class InProcessResults final : public ResultSide {
public:
    explicit InProcessResults(ViewController& controller)
        : m_controller(controller)
    {
    }

    void setFrontApplication(std::optional<platform::RunningApplication> application) override
    {
        m_controller.setOldApp(application);
    }
    std::shared_ptr<void> holdForCapture() override { return {}; }
    void prepareForCapture() override
    {
        if (prepare)
            prepare();
    }
    void handOver(const CaptureHandover& capture) override
    {
        m_controller.handleCaptureResult(capture.file, capture.rect, capture.event, capture.mouse);
    }

    // What a capture coming prepares; nothing unless set.
    std::function<void()> prepare;

private:
    ViewController& m_controller;
};

// A started relay whose regions go to `controller`.
inline std::unique_ptr<CaptureRelay> relayTo(ViewController& controller)
{
    auto relay = std::make_unique<CaptureRelay>(std::make_unique<InProcessResults>(controller));
    relay->start();
    return relay;
}

} // namespace orvantix::test
