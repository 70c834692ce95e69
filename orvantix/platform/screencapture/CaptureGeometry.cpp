/*
 * Holds the arithmetic behind region capture. dragRegion turns two drag points into a rectangle
 * clipped to the screen, and imageRegion maps that logical rectangle onto the pixels of a
 * full-screen image. captureRectLine formats a rectangle as the printed line, using formatNumber
 * for at most two decimals.
 */
#include "CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace orvantix::screencapture {

namespace {

// Up to two decimals, without trailing zeros ("12", "12.5", "-3.25").
QString formatNumber(double value)
{
    // For example 12.0 gives "12.00", then "12." and finally "12". A value of -0.001 gives
    // "-0.00", then "-0", which is printed as "0".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

} // namespace

QRectF dragRegion(QPointF from, QPointF to, const QRectF& bounds)
{
    // Each point is clamped first, so a drag that goes past the screen edge stops at it. For
    // example (50, 80) to (10, 20) gives the rectangle from (10, 20) to (50, 80).
    const auto clampPoint = [&bounds](QPointF p) {
        return QPointF(std::clamp(p.x(), bounds.left(), bounds.right()),
                       std::clamp(p.y(), bounds.top(), bounds.bottom()));
    };
    from = clampPoint(from);
    to = clampPoint(to);
    return QRectF(QPointF(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                  QPointF(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
}

QRect imageRegion(const QRectF& region, const QSizeF& screenSize, const QSize& imageSize)
{
    if (region.isEmpty() || screenSize.isEmpty() || imageSize.isEmpty())
        return {};
    // Scale per axis: 2000×1000 image pixels for a 1000×500 logical screen gives 2.
    const double scaleX = imageSize.width() / screenSize.width();
    const double scaleY = imageSize.height() / screenSize.height();
    const auto edge = [](double logical, double scale, int limit) {
        // Edges are rounded and clamped to 0..limit. For example a left edge of 10.2 at scale 2
        // gives pixel 20.
        return std::clamp(int(std::lround(logical * scale)), 0, limit);
    };
    int left = edge(region.left(), scaleX, imageSize.width());
    int top = edge(region.top(), scaleY, imageSize.height());
    int right = edge(region.right(), scaleX, imageSize.width());
    int bottom = edge(region.bottom(), scaleY, imageSize.height());
    // A region thinner than a pixel still takes one.
    if (right == left)
        left > 0 ? --left : ++right;
    if (bottom == top)
        top > 0 ? --top : ++bottom;
    return QRect(left, top, right - left, bottom - top);
}

QString captureRectLine(const QRectF& rect)
{
    return QStringLiteral("captureRect = (%1, %2, %3, %4)")
        .arg(formatNumber(rect.x()), formatNumber(rect.y()), formatNumber(rect.width()),
             formatNumber(rect.height()));
}

} // namespace orvantix::screencapture
