/*
 * Turns a capture into a PNG file that an outside image viewer can open. `pngData` encodes the
 * image in memory first, then `writePreviewImage` stores those bytes under a name built from the
 * local time. Because the name only goes down to the second, two previews made within the same
 * second share one file.
 */
#include "PreviewImage.h"

#include "platform/files/PrivateFiles.h"

#include <QBuffer>

namespace orvantix {

QString previewImageFileName(const QDateTime& localTime)
{
    return QStringLiteral("orvantix_image_") + localTime.toString(QStringLiteral("yyyyMMddHHmmss"))
        + QStringLiteral(".png");
}

std::optional<QByteArray> pngData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray data;
    QBuffer buffer(&data);
    // The buffer writes straight into `data`, so an empty result counts as a failed encoding, just
    // as a failed open or save does.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || data.isEmpty())
        return std::nullopt;
    return data;
}

QString writePreviewImage(const QByteArray& png, const QDateTime& localTime)
{
    const QString path = platform::privateRuntimeDir() + QLatin1Char('/') + previewImageFileName(localTime);
    platform::replacePrivateFile(path, png);
    return path;
}

} // namespace orvantix
