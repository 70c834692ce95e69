#pragma once

#include <QRectF>
#include <QSizeF>

namespace orvantix {

// The sizes a result window is laid out with, in points (logical pixels).
namespace FloatWindowMetrics {
// Height of the TODO editor; reserved under the image for every scene.
inline constexpr double fixedTODOHeight = 120;
inline constexpr double fixedToolbarHeight = 28;
// Least height of the answer page.
inline constexpr double fixedResultViewHeight = 300;
// The box a capture is fitted into.
inline constexpr double initialMaxWidth = 600;
inline constexpr double initialMaxHeight = 400;
// Gap between the image, the answer page or editor, and the toolbar.
inline constexpr double contentSpacing = 8;
// Least height of the image.
inline constexpr double minimumImageHeight = 100;
// Distance of a TODO window from the top right corner of the visible frame.
inline constexpr double todoInset = 20;
} // namespace FloatWindowMetrics

// Placement of a result window. Everything here works in bottom-left
// coordinates: origin at the bottom-left corner of the primary screen, y
// growing upwards, a rectangle's origin at its bottom-left corner. Sizes of
// captures are in pixels.

// The factor a capture of `pixels` is shown at: it fits the capture into
// 600 x 400, enlarging a small one. 1 for an empty image.
double captureScale(QSizeF pixels);

// The window's content size for a capture: the scaled capture with room for
// the editor (120) and the toolbar (28) below it, in every scene.
QSizeF floatContentSize(QSizeF pixels);

// The size the image view shows the capture at: fitted into 600 x 252, the
// room left above the editor and the toolbar.
QSizeF imageViewImageSize(QSizeF pixels);

// Moves `rect` into `frame`: its left edge at least on the frame's left and,
// where it fits, its right edge at most on the frame's right; likewise its
// bottom and top. A rectangle larger than the frame keeps its left and
// bottom edges on the frame's.
QRectF clampIntoFrame(const QRectF& rect, const QRectF& frame);

// Where a window for a capture of `pixels` goes: centred on `contentRect`,
// or for a TODO window at the top right of `visibleFrame`, inset 20; then
// clamped into `visibleFrame`. `minimumSize` is the least size the window's
// content can take; the window is never placed smaller.
QRectF placeFloatWindow(QSizeF pixels, bool todoScene, const QRectF& contentRect, const QRectF& visibleFrame,
                        QSizeF minimumSize = {});

// The zoom factor of a window of size `frame` whose unzoomed size is
// `original`: taken from the heights when the frame is wider than tall,
// from the widths otherwise. 1 when the original size is empty.
double windowScaleFor(QSizeF frame, QSizeF original);

} // namespace orvantix
