/*
 * Encodes a QImage as JPEG in memory, giving none for a null image, a failed save or empty output.
 */
#include "ImageEncoding.h"

#include <QBuffer>

namespace orvantix {

std::optional<QByteArray> encodeJPEG(const QImage& image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality) || data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace orvantix
