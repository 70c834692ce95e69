#pragma once

#include <QByteArray>
#include <QString>

namespace orvantix::platform {

// The per-user private folder for temporary files and sockets:
// $XDG_RUNTIME_DIR/orvantix, else a folder "orvantix-<uid>" under the
// temporary directory. Created 0700 on first use; a folder that is a link, is
// not ours or is open to others is refused. Throws orvantix::Error.
QString privateRuntimeDir();

// Writes `data` to a new file `path`, created 0600. Never follows a link and
// never overwrites an existing file. Throws orvantix::Error.
void writePrivateFile(const QString& path, const QByteArray& data);

// Writes `data` to `path`, created 0600, replacing a file or link of that
// name as a whole (a new file is renamed over it; a link is replaced, never
// followed). Readers see the old file or the new one, never a part. Throws
// orvantix::Error.
void replacePrivateFile(const QString& path, const QByteArray& data);

// Writes all of `data` to the open file `fd`, retrying after interruptions.
// Returns 0, or the errno of the failure.
int writeAll(int fd, const QByteArray& data);

} // namespace orvantix::platform
