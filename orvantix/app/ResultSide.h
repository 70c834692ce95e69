#pragma once

#include "core/ResultChannel.h"
#include "platform/windowing/Workspace.h"

#include <memory>
#include <optional>

namespace orvantix {

// Where the tray program's captures are carried on once the region tool has
// delivered their region: the process of the result windows (ResultProcess),
// or a capture controller in the same process (tests). Main thread.
class ResultSide {
public:
    virtual ~ResultSide() = default;

    // The application in front when the program started, to which the result
    // windows hand the keyboard back once the last of them has gone. Told
    // once, before the first capture.
    virtual void setFrontApplication(std::optional<platform::RunningApplication> application) = 0;
    // Kept while a capture's region tool runs: until its region has been
    // handed over, what was prepared for it stays.
    virtual std::shared_ptr<void> holdForCapture() = 0;
    // A capture is coming (its region tool has just started): what its
    // window will need is prepared while the user drags.
    virtual void prepareForCapture() = 0;
    // The region: it becomes a result window and a capture task. Never
    // dropped, also when the other side is still starting.
    virtual void handOver(const CaptureHandover& capture) = 0;
};

} // namespace orvantix
