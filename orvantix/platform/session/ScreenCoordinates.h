#pragma once

#include <QPointF>
#include <QRectF>

#include <span>
#include <vector>

namespace orvantix::platform {

// One screen as Qt lays it out: its geometry in logical pixels and its device
// pixel ratio. X11 reports device pixels; Qt keeps each screen's origin and
// divides the distance from it by the screen's ratio.
struct ScreenScale {
    QRectF geometry;
    qreal devicePixelRatio = 1.0;
};

// One screen as the capture pipeline sees it: its frame in bottom-left
// coordinates (below) and its scale factor (device pixels per point).
struct ScreenFrame {
    QRectF frame;
    qreal scale = 1.0;

    friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;
};

// Converts between the three coordinate systems the capture pipeline meets,
// all in logical pixels:
//
//  - Qt's global coordinates: origin at the top-left corner of the virtual
//    desktop, y growing downwards;
//  - top-left coordinates: origin at the top-left corner of the primary
//    screen, y growing downwards (window bounds, the region tool's rectangle);
//  - bottom-left coordinates: origin at the bottom-left corner of the primary
//    screen, y growing upwards (mouse and window positions in the placement
//    computations). A rectangle's origin there is its bottom-left corner.
//
// `primary` is the primary screen's geometry in Qt's coordinates. Every
// function is pure; primaryScreenGeometry() reads the current one.
namespace ScreenCoordinates {

QPointF topLeftFromQt(QPointF point, const QRectF& primary);
QPointF qtFromTopLeft(QPointF point, const QRectF& primary);
QRectF topLeftFromQt(const QRectF& rect, const QRectF& primary);
QRectF qtFromTopLeft(const QRectF& rect, const QRectF& primary);

QPointF bottomLeftFromQt(QPointF point, const QRectF& primary);
QPointF qtFromBottomLeft(QPointF point, const QRectF& primary);
QRectF bottomLeftFromQt(const QRectF& rect, const QRectF& primary);
QRectF qtFromBottomLeft(const QRectF& rect, const QRectF& primary);

QPointF topLeftFromBottomLeft(QPointF point, const QRectF& primary);
QPointF bottomLeftFromTopLeft(QPointF point, const QRectF& primary);

// Device pixels of the X11 root window to Qt's logical pixels, scaled by the
// screen that holds the rectangle's top-left corner (the first screen when
// none does; unchanged without screens).
QRectF logicalFromDevice(const QRectF& device, std::span<const ScreenScale> screens);
QPointF logicalFromDevice(QPointF device, std::span<const ScreenScale> screens);
QPointF deviceFromLogical(QPointF logical, std::span<const ScreenScale> screens);

// The rectangle-contains-point test of the capture pipeline: minimum edges
// inside, maximum edges outside. (QRectF::contains includes both.) A
// rectangle with a negative size is taken as its normalised form.
bool containsHalfOpen(const QRectF& rect, QPointF point);

// The primary screen's geometry in Qt's coordinates; an empty rectangle
// without a screen.
QRectF primaryScreenGeometry();
// Every screen's geometry and ratio, the primary screen first.
std::vector<ScreenScale> currentScreens();
// Every screen's frame in bottom-left coordinates, the primary screen first.
std::vector<ScreenFrame> screenFrames();
// The mouse location now, in bottom-left coordinates.
QPointF mouseLocation();

} // namespace ScreenCoordinates
} // namespace orvantix::platform
