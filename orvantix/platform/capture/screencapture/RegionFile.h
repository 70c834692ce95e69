#pragma once

#include <QByteArray>
#include <QString>

namespace orvantix::screencapture {

// Writes `data` to `path`, replacing whatever is there: the data goes into a
// new private (0600) file in the same folder, which is then renamed over
// `path`. A link at `path` is replaced, never followed. Returns an empty text
// on success, else why it failed; on failure nothing is left behind.
QString replaceFile(const QString& path, const QByteArray& data);

} // namespace orvantix::screencapture
