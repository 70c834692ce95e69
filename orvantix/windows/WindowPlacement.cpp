/*
 * Works out a result window's size and place from the pixel size of a capture. captureScale fits
 * the capture into initialMaxWidth x initialMaxHeight. floatContentSize adds the fixed editor and
 * toolbar heights to that. placeFloatWindow positions the resulting size and hands it to
 * clampIntoFrame. imageViewImageSize and windowScaleFor give the image's shown size and a window's
 * zoom factor. The functions keep no state.
 */
#include "WindowPlacement.h"

#include <algorithm>

namespace orvantix {

using namespace FloatWindowMetrics;

double captureScale(QSizeF pixels)
{
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return 1;
    // The smaller ratio wins so both sides fit, and it may exceed 1. For example, 1200 x 800 gives
    // min(0.5, 0.5) = 0.5, while 300 x 100 gives min(2, 4) = 2.
    return std::min(initialMaxWidth / pixels.width(), initialMaxHeight / pixels.height());
}

QSizeF floatContentSize(QSizeF pixels)
{
    const double s = captureScale(pixels);
    // The scaled width is used as it is. The fixed heights are added unscaled, so 1200 x 800 gives
    // 600 x (400 + 120 + 28) = 600 x 548.
    return {s * pixels.width(), s * pixels.height() + fixedTODOHeight + fixedToolbarHeight};
}

QSizeF imageViewImageSize(QSizeF pixels)
{
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return {0, 0};
    // The height box is 400 - 120 - 28 = 252. For example, 1200 x 800 gives min(0.5, 0.315) =
    // 0.315, about 378 x 252.
    const double k = std::min(initialMaxWidth / pixels.width(),
                              (initialMaxHeight - fixedTODOHeight - fixedToolbarHeight) / pixels.height());
    return pixels * k;
}

QRectF clampIntoFrame(const QRectF& rect, const QRectF& frame)
{
    // When rect is wider than frame, the inner min falls below frame.left(), so the outer max pins
    // the left edge.
    const double x = std::max(frame.left(), std::min(frame.right() - rect.width(), rect.x()));
    // In bottom-left coordinates QRectF's top() is the rectangle's bottom
    // edge and bottom() its top edge.
    const double y = std::max(frame.top(), std::min(frame.bottom() - rect.height(), rect.y()));
    return {x, y, rect.width(), rect.height()};
}

QRectF placeFloatWindow(QSizeF pixels, bool todoScene, const QRectF& contentRect, const QRectF& visibleFrame,
                        QSizeF minimumSize)
{
    // expandedTo takes the larger value in each dimension separately.
    const QSizeF size = floatContentSize(pixels).expandedTo(minimumSize);
    QPointF origin;
    if (todoScene) {
        // bottom() is the frame's top edge here, so subtracting the height and the inset leaves
        // the window's top 20 below the frame's top.
        origin = {visibleFrame.right() - size.width() - todoInset, visibleFrame.bottom() - size.height() - todoInset};
    } else {
        const QPointF centre = contentRect.center();
        origin = {centre.x() - size.width() / 2, centre.y() - size.height() / 2};
    }
    return clampIntoFrame(QRectF(origin, size), visibleFrame);
}

double windowScaleFor(QSizeF frame, QSizeF original)
{
    // For example, a frame of 800 x 600 with an original of 400 x 300 takes 600 / 300 = 2.
    if (frame.width() > frame.height())
        return original.height() > 0 ? frame.height() / original.height() : 1;
    return original.width() > 0 ? frame.width() / original.width() : 1;
}

} // namespace orvantix
