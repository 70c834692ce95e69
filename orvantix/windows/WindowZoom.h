#pragma once

#include <QRectF>
#include <QString>

#include <optional>

namespace orvantix {

// The zoom commands of a result window. A zoom factor is taken relative to
// the window's unzoomed frame (`original`); the steps land on whole
// percents, so that 0.85 - 0.25 gives exactly 0.6 and not 0.59 from binary
// rounding. Frames are in bottom-left coordinates (see WindowPlacement.h).
namespace WindowZoom {

inline constexpr int stepPercent = 25;
inline constexpr int minPercent = 25;
inline constexpr int maxPercent = 250;

struct Result {
    double scale = 1.0;
    QRectF frame;
};

// The whole-number part of `scale` × 100 (125 for 1.25, 29 for 0.29).
int percentOf(double scale);
// The toast a zoom command shows: the percent followed by "%".
QString toastText(double scale);

// One step in: the factor rounds down to a whole percent after adding 25 %;
// the frame takes the original size times the new factor and moves by an
// eighth of the original size, so it grows about its centre when the
// present size is the factor's. None beyond 250 %.
std::optional<Result> zoomIn(double scale, const QRectF& frame, const QRectF& original);
// One step out, the mirror of zoomIn. None below 25 %.
std::optional<Result> zoomOut(double scale, const QRectF& frame, const QRectF& original);
// Back to 100 %: the original size, the origin moved by half the size
// difference the factor implies.
Result reset(double scale, const QRectF& frame, const QRectF& original);

// Where a window that a zoom gave `geometry` goes so that it stays on its
// screen, whose free area is `screen` (both in Qt's coordinates, top-left
// origin): moved inside where it fits; larger than the screen, with its top
// left corner (the close button, the top of the picture) on it.
QRectF keptOnScreen(const QRectF& geometry, const QRectF& screen);

} // namespace WindowZoom
} // namespace orvantix
