#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace orvantix::screencapture {

// Cuts one picture of the whole desktop into the picture of each screen.
// `desktop` spans the bounding box of `screens` (their geometries in logical
// pixels, in any order) at whatever resolution the compositor took it; each
// screen gets the part of it that it shows, at that resolution. Pictures of a
// desktop the screens do not describe (an empty one, or no screens) give
// nothing.
std::vector<QImage> splitDesktopPicture(const QImage& desktop, const std::vector<QRect>& screens);

// Whether every pixel of `picture` is black, whatever its alpha: what a
// screen grab returns where the program may not read the screen (an X11
// client of XWayland, a compositor that refuses). A null picture is not.
bool isAllBlack(const QImage& picture);

} // namespace orvantix::screencapture
