#include "CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace orvantix::screencapture {

namespace {

// Up to two decimals, without trailing zeros ("12", "12.5", "-3.25").
QString formatNumber(double value)
{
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

QPoint pixelAt(QPointF point, const QSizeF& screenSize, const QSize& imageSize)
{
    if (screenSize.isEmpty() || imageSize.isEmpty())
        return {};
    const auto pixel = [](double logical, double screen, int image) {
        // Pointers point at whole device pixels, which arrive divided by the
        // scale: 301 under 1.5 as 200.666..., which multiplied back may come
        // out a hair below 301. Nothing finer than 1/1024 of a pixel is a
        // position of its own.
        const double device = logical * (image / screen);
        return std::clamp(int(std::floor(device + 1.0 / 1024)), 0, image - 1);
    };
    return {pixel(point.x(), screenSize.width(), imageSize.width()),
            pixel(point.y(), screenSize.height(), imageSize.height())};
}

QRect dragPixels(QPointF from, QPointF to, const QSizeF& screenSize, const QSize& imageSize)
{
    if (screenSize.isEmpty() || imageSize.isEmpty())
        return {};
    const QPoint a = pixelAt(from, screenSize, imageSize);
    const QPoint b = pixelAt(to, screenSize, imageSize);
    // Counted from the pixels' left and top edges to one past the far pixels,
    // not with QRect's inclusive corners.
    const int left = std::min(a.x(), b.x());
    const int top = std::min(a.y(), b.y());
    return {left, top, std::max(a.x(), b.x()) + 1 - left, std::max(a.y(), b.y()) + 1 - top};
}

QRectF logicalRegion(const QRect& pixels, const QSizeF& screenSize, const QSize& imageSize)
{
    if (pixels.isEmpty() || screenSize.isEmpty() || imageSize.isEmpty())
        return {};
    const double scaleX = imageSize.width() / screenSize.width();
    const double scaleY = imageSize.height() / screenSize.height();
    return {QPointF(pixels.x() / scaleX, pixels.y() / scaleY),
            QPointF((pixels.x() + pixels.width()) / scaleX, (pixels.y() + pixels.height()) / scaleY)};
}

QString captureRectLine(const QRectF& rect)
{
    return QStringLiteral("captureRect = (%1, %2, %3, %4)")
        .arg(formatNumber(rect.x()), formatNumber(rect.y()), formatNumber(rect.width()),
             formatNumber(rect.height()));
}

} // namespace orvantix::screencapture
