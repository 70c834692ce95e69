#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace orvantix {

// The image as JPEG; none when it cannot be encoded (a null image). A
// quality of -1 leaves the encoder's default.
std::optional<QByteArray> encodeJPEG(const QImage& image, int quality = -1);

} // namespace orvantix
