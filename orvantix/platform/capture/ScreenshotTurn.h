#pragma once

#include <QString>

#include <memory>

namespace orvantix::platform {

// One screenshot request at a time in the whole program. A capture's region
// tool and the screen capture permission both ask the desktop for a
// screenshot (in a Wayland session the desktop portal, which may put its
// question to the user); while one of them is under way the other is not
// started, so that the desktop is never asked twice at once. Main thread.
namespace ScreenshotTurn {

// The turn for `holder` ("a capture"), kept for as long as a copy of the
// result lives (the last copy may go on any thread); none while another
// holds it.
std::shared_ptr<const QString> take(const QString& holder);

// Who holds the turn; empty while nobody does.
QString holder();

} // namespace ScreenshotTurn

} // namespace orvantix::platform
