#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

namespace orvantix {

// The file a capture is written to for the image viewer:
// "orvantix_image_" + the local time as yyyyMMddHHmmss + ".png".
QString previewImageFileName(const QDateTime& localTime);

// `image` encoded as PNG; none when it cannot be encoded (an empty image).
std::optional<QByteArray> pngData(const QImage& image);

// Writes `png` to the preview file for `localTime` in the private runtime
// folder, owner-only, replacing a file of that name (a second preview within
// the same second). Returns the file's path. Throws orvantix::Error.
QString writePreviewImage(const QByteArray& png, const QDateTime& localTime);

} // namespace orvantix
