#pragma once

#include "core/CaptureContext.h"
#include "platform/windowing/WindowList.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace orvantix {

// The application window at `point` (top-left coordinates of the primary
// screen, like the records' bounds): the first window, front to back, whose
// bounds contain the point (minimum edges in, maximum edges out) and that has
// an owner and a title, skipping the desktop's own owners ("Dock",
// "SystemUIServer", "Window Server"). Absent when no window qualifies.
std::optional<ApplicationInfo> applicationInfoAtPoint(const std::vector<platform::WindowRecord>& windows,
                                                      QPointF point);

// The same over the platform's window list, for a mouse location in
// bottom-left coordinates of the primary screen (y growing upwards).
std::optional<ApplicationInfo> applicationInfoAtPoint(QPointF mouseLocation);

// The context of one request: the given application and refinement, the
// user's locale and the user role of the "chat.style" setting, both read now.
PromptContext makePromptContext(std::optional<ApplicationInfo> appInfo, std::optional<QString> chooseInfo);

} // namespace orvantix
