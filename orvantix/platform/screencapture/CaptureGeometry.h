#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

namespace orvantix::screencapture {

// The region dragged from `from` to `to` (either corner first), clipped to
// `bounds`. Points are logical pixels of one screen.
QRectF dragRegion(QPointF from, QPointF to, const QRectF& bounds);

// The pixels that `region` (logical, relative to the screen's top-left corner)
// covers in an image of the whole screen, `imageSize` pixels for a screen
// `screenSize` logical pixels large. Empty only for an empty region.
QRect imageRegion(const QRectF& region, const QSizeF& screenSize, const QSize& imageSize);

// The line the tool prints for the chosen region, in points relative to the
// top-left corner of the primary screen: "captureRect = (x, y, width, height)".
QString captureRectLine(const QRectF& rect);

} // namespace orvantix::screencapture
