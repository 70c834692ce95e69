/*
 * Pure conversions between Qt's global coordinates, coordinates relative to the primary screen's
 * top-left corner, and coordinates relative to its bottom-left corner, plus device-to-logical
 * scaling that picks a screen by half-open containment. The top-left conversions only shift by the
 * primary screen's origin, while the bottom-left ones also flip y about the primary screen's
 * bottom edge. The last four functions read Qt's current screens and cursor and pass them through
 * these conversions.
 */
#include "ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace orvantix::platform::ScreenCoordinates {

QPointF topLeftFromQt(QPointF point, const QRectF& primary)
{
    return point - primary.topLeft();
}

QPointF qtFromTopLeft(QPointF point, const QRectF& primary)
{
    return point + primary.topLeft();
}

QRectF topLeftFromQt(const QRectF& rect, const QRectF& primary)
{
    return rect.translated(-primary.topLeft());
}

QRectF qtFromTopLeft(const QRectF& rect, const QRectF& primary)
{
    return rect.translated(primary.topLeft());
}

QPointF bottomLeftFromQt(QPointF point, const QRectF& primary)
{
    // Example: with primary (0,0,1920×1080), the Qt point (100,200) becomes (100,880), since
    // 0+1080−200 = 880.
    return {point.x() - primary.x(), primary.y() + primary.height() - point.y()};
}

QPointF qtFromBottomLeft(QPointF point, const QRectF& primary)
{
    return {point.x() + primary.x(), primary.y() + primary.height() - point.y()};
}

QRectF bottomLeftFromQt(const QRectF& rect, const QRectF& primary)
{
    // The rectangle's origin moves from its top-left to its bottom-left corner.
    return {bottomLeftFromQt(rect.bottomLeft(), primary), rect.size()};
}

QRectF qtFromBottomLeft(const QRectF& rect, const QRectF& primary)
{
    // The stored origin is the rectangle's bottom-left corner, so converting it gives Qt's bottom
    // edge, and subtracting the height gives the top. Example: with primary (0,0,1920×1080), the
    // rectangle (100,880,50×20) becomes (100,180,50×20).
    const QPointF bottomLeft = qtFromBottomLeft(rect.topLeft(), primary);
    return {QPointF(bottomLeft.x(), bottomLeft.y() - rect.height()), rect.size()};
}

QPointF topLeftFromBottomLeft(QPointF point, const QRectF& primary)
{
    // This flips against the primary screen's height alone and ignores its origin; the formula is
    // its own inverse, so bottomLeftFromTopLeft is identical.
    return {point.x(), primary.height() - point.y()};
}

QPointF bottomLeftFromTopLeft(QPointF point, const QRectF& primary)
{
    return {point.x(), primary.height() - point.y()};
}

namespace {

QRectF deviceArea(const ScreenScale& screen)
{
    // The logical origin is kept and only the size is scaled. Example: geometry (1920,0,1280×720)
    // with ratio 2 covers device area (1920,0,2560×1440).
    return {screen.geometry.topLeft(), screen.geometry.size() * screen.devicePixelRatio};
}

const ScreenScale* screenAtDevicePoint(QPointF device, std::span<const ScreenScale> screens)
{
    for (const ScreenScale& screen : screens) {
        if (containsHalfOpen(deviceArea(screen), device))
            return &screen;
    }
    // A point in no screen, such as one in a gap between screens, falls back to the first screen;
    // the result is null only when the list is empty.
    return screens.empty() ? nullptr : &screens.front();
}

const ScreenScale* screenAtLogicalPoint(QPointF logical, std::span<const ScreenScale> screens)
{
    for (const ScreenScale& screen : screens) {
        if (containsHalfOpen(screen.geometry, logical))
            return &screen;
    }
    return screens.empty() ? nullptr : &screens.front();
}

qreal ratioOf(const ScreenScale* screen)
{
    // A missing screen or a non-positive ratio counts as 1, so the divisions below never divide by
    // zero.
    return screen && screen->devicePixelRatio > 0 ? screen->devicePixelRatio : 1.0;
}

} // namespace

QPointF logicalFromDevice(QPointF device, std::span<const ScreenScale> screens)
{
    const ScreenScale* screen = screenAtDevicePoint(device, screens);
    if (!screen)
        return device;
    const QPointF origin = screen->geometry.topLeft();
    // Example: screen origin (1920,0) with ratio 2, and device point (2920,400), gives 1920+1000/2
    // = 2420 and y 200.
    return origin + (device - origin) / ratioOf(screen);
}

QRectF logicalFromDevice(const QRectF& device, std::span<const ScreenScale> screens)
{
    const ScreenScale* screen = screenAtDevicePoint(device.topLeft(), screens);
    if (!screen)
        return device;
    const QPointF origin = screen->geometry.topLeft();
    const qreal ratio = ratioOf(screen);
    // The whole rectangle is scaled by the ratio of the screen holding its top-left corner, even
    // when it extends onto another screen.
    return {origin + (device.topLeft() - origin) / ratio, device.size() / ratio};
}

QPointF deviceFromLogical(QPointF logical, std::span<const ScreenScale> screens)
{
    const ScreenScale* screen = screenAtLogicalPoint(logical, screens);
    if (!screen)
        return logical;
    const QPointF origin = screen->geometry.topLeft();
    // The inverse of logicalFromDevice, but it picks the screen by logical geometry rather than by
    // device area.
    return origin + (logical - origin) * ratioOf(screen);
}

bool containsHalfOpen(const QRectF& rect, QPointF point)
{
    const QRectF r = rect.normalized();
    // The right and bottom edges are excluded, so a point on the shared edge of two adjacent
    // screens belongs only to the right or lower one.
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

QRectF primaryScreenGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->geometry()) : QRectF();
}

std::vector<ScreenScale> currentScreens()
{
    std::vector<ScreenScale> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Putting the primary screen first makes it the fallback of the screenAt functions; the
    // pointer comparison keeps it from appearing twice.
    if (primary)
        screens.push_back({primary->geometry(), primary->devicePixelRatio()});
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    }
    return screens;
}

std::vector<ScreenFrame> screenFrames()
{
    const QRectF primary = primaryScreenGeometry();
    std::vector<ScreenFrame> frames;
    // Every frame is measured against the primary geometry read once, at this call.
    for (const ScreenScale& screen : currentScreens())
        frames.push_back({bottomLeftFromQt(screen.geometry, primary), screen.devicePixelRatio});
    return frames;
}

QPointF mouseLocation()
{
    // QCursor::pos() is in Qt's global coordinates, so it gets the same flip about the primary
    // screen's bottom edge.
    return bottomLeftFromQt(QPointF(QCursor::pos()), primaryScreenGeometry());
}

} // namespace orvantix::platform::ScreenCoordinates
