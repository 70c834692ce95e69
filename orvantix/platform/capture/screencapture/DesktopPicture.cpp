/*
 * Cuts one picture of the whole desktop into one picture per screen, and tells whether a picture
 * is nothing but black. The screens' united geometry is mapped onto the image with one scale per
 * axis.
 */
#include "DesktopPicture.h"

#include <algorithm>
#include <cmath>

namespace orvantix::screencapture {

std::vector<QImage> splitDesktopPicture(const QImage& desktop, const std::vector<QRect>& screens)
{
    if (desktop.isNull() || screens.empty())
        return {};
    QRect desktopArea;
    for (const QRect& screen : screens)
        desktopArea = desktopArea.united(screen);
    if (desktopArea.isEmpty())
        return {};
    // Pixels of the picture per logical pixel, on each axis.
    const double scaleX = double(desktop.width()) / desktopArea.width();
    const double scaleY = double(desktop.height()) / desktopArea.height();
    // Rounds a logical edge to the nearest picture pixel and clamps it into the picture: with a
    // 3840-pixel picture of a 2560-point desktop (scale 1.5), a screen edge at 1280 lands on pixel
    // 1920.
    const auto edge = [](int logical, int origin, double scale, int limit) {
        return std::clamp(int(std::lround((logical - origin) * scale)), 0, limit);
    };
    std::vector<QImage> pictures;
    for (const QRect& screen : screens) {
        const int left = edge(screen.x(), desktopArea.x(), scaleX, desktop.width());
        const int top = edge(screen.y(), desktopArea.y(), scaleY, desktop.height());
        const int right = edge(screen.x() + screen.width(), desktopArea.x(), scaleX, desktop.width());
        const int bottom = edge(screen.y() + screen.height(), desktopArea.y(), scaleY, desktop.height());
        // A screen that maps to no pixels fails the whole split, which then returns nothing.
        if (right <= left || bottom <= top)
            return {};
        pictures.push_back(desktop.copy(left, top, right - left, bottom - top));
    }
    return pictures;
}

bool isAllBlack(const QImage& picture)
{
    if (picture.isNull())
        return false;
    // In RGB32 every row reads as QRgb values, and the alpha byte is masked off below.
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        // The first pixel that is not black ends the search: a real screen
        // has one within its first rows.
        if (std::any_of(row, row + pixels.width(), [](QRgb pixel) { return (pixel & RGB_MASK) != 0; }))
            return false;
    }
    return true;
}

} // namespace orvantix::screencapture
