#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace orvantix::screencapture {

// The geometry of a drag over a frozen picture of one screen, whatever took
// the picture. The screen is `screenSize` logical pixels (Qt's points) large
// and its picture `imageSize` pixels, so each point covers imageSize /
// screenSize pixels: 2 under a scale factor of 2, 1.5 under 1.5. Points are
// relative to the screen's top-left corner.
//
// A drag is decided in the picture's pixels, once: the mouse always points at
// one pixel, and the region runs from the pixel under the press to the pixel
// under the release, both included. So every pixel can be taken (the mouse
// reaches the last column and row, never the edge beyond them), and the
// region's points are its pixels divided by the scale, with nothing rounded
// after that.

// The pixel under `point`; a point off the screen gives the nearest pixel on
// it. An empty screen or picture gives (0, 0).
QPoint pixelAt(QPointF point, const QSizeF& screenSize, const QSize& imageSize);

// The pixels of a drag from `from` to `to` (either corner first): those under
// both ends and every one between them.
QRect dragPixels(QPointF from, QPointF to, const QSizeF& screenSize, const QSize& imageSize);

// `pixels` of the picture in logical pixels of the screen: what the region
// tool reports. Multiplied by the scale and rounded to whole numbers they give
// `pixels` back.
QRectF logicalRegion(const QRect& pixels, const QSizeF& screenSize, const QSize& imageSize);

// The line the tool prints for the chosen region, in points relative to the
// top-left corner of the primary screen: "captureRect = (x, y, width, height)".
QString captureRectLine(const QRectF& rect);

} // namespace orvantix::screencapture
