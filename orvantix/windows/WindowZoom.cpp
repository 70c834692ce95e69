/*
 * Pure arithmetic behind a result window's zoom commands. zoomIn and zoomOut move the factor by
 * stepPercent, snap it to a whole percent through floorPercent, and rebuild the frame from the
 * original size. reset returns the factor to 1, and keptOnScreen clamps a zoomed frame into the
 * screen's free area. A caller feeds the returned scale back in as the next command's scale.
 */
#include "WindowZoom.h"

#include <algorithm>
#include <cmath>

namespace orvantix::WindowZoom {

namespace {

// Factors are whole percents or come from a resize; either way a product
// such as 0.29 × 100 = 28.999999999999996 must count as 29.
constexpr double roundingAllowance = 1e-6;

int floorPercent(double percent)
{
    // The allowance lifts near-integers before flooring: 28.999999999999996 + 1e-6 floors to 29.
    return static_cast<int>(std::floor(percent + roundingAllowance));
}

QRectF stepFrame(const QRectF& frame, const QRectF& original, double scale, double direction)
{
    // An eighth of the original is half of a 25 % change in size. Shifting the origin by it moves
    // each edge by the same amount.
    const double dx = 0.125 * original.width() * direction;
    const double dy = 0.125 * original.height() * direction;
    return {frame.x() - dx, frame.y() - dy, original.width() * scale, original.height() * scale};
}

} // namespace

int percentOf(double scale)
{
    return floorPercent(scale * 100);
}

QString toastText(double scale)
{
    return QString::number(percentOf(scale)) + QLatin1Char('%');
}

std::optional<Result> zoomIn(double scale, const QRectF& frame, const QRectF& original)
{
    // For example, 2.4 gives 265, which is over 250, so there is no step, while 2.25 gives exactly
    // 250.
    const int percent = floorPercent(scale * 100 + stepPercent);
    if (percent > maxPercent)
        return std::nullopt;
    const double next = percent / 100.0;
    return Result{next, stepFrame(frame, original, next, 1)};
}

std::optional<Result> zoomOut(double scale, const QRectF& frame, const QRectF& original)
{
    // For example, 0.85 gives 60 and so 0.6, while 0.4 gives 15, which is below 25, so there is no
    // step.
    const int percent = floorPercent(scale * 100 - stepPercent);
    if (percent < minPercent)
        return std::nullopt;
    const double next = percent / 100.0;
    return Result{next, stepFrame(frame, original, next, -1)};
}

Result reset(double scale, const QRectF& frame, const QRectF& original)
{
    // For example, at scale 2 with an original 100 wide, d = -1. x moves right by 50 while the
    // width drops from 200 to 100, so the centre stays put.
    const double d = 1 - scale;
    return Result{1.0, {frame.x() - d * original.width() * 0.5, frame.y() - d * original.height() * 0.5,
                        original.width(), original.height()}};
}

QRectF keptOnScreen(const QRectF& geometry, const QRectF& screen)
{
    // An empty screen rectangle leaves the geometry unchanged.
    if (screen.isEmpty())
        return geometry;
    QRectF kept = geometry;
    // The max is applied last, so a window wider than the screen ends with its left edge on the
    // screen's left.
    kept.moveLeft(std::max(screen.left(), std::min(screen.right() - geometry.width(), geometry.left())));
    kept.moveTop(std::max(screen.top(), std::min(screen.bottom() - geometry.height(), geometry.top())));
    return kept;
}

} // namespace orvantix::WindowZoom
