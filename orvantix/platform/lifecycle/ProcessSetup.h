#pragma once

class QString;

namespace orvantix::platform {

// What the program sets up for its whole process before the application
// object exists.

// A write that cannot go on ends with an error instead of a signal that ends
// the program: SIGPIPE (output closed by whoever started it) and SIGXFSZ (a
// file-size limit, `ulimit -f`) are ignored, so write() fails with EPIPE or
// EFBIG and the caller reports it.
void ignoreWriteSignals();

// The web engine's sandbox cannot start in a process running as root (as on
// a fresh machine or in a container), and the web engine then ends the whole
// process at its first page. As root the sandbox is turned off, and one log
// line says so; for any other user it stays on. Returns whether it was
// turned off here.
bool prepareWebEngineSandbox();

// Names the application as every process of the program does, once its
// application object exists: "orvantix" for the application, its organisation
// (both read the same settings file) and its desktop entry (the desktop knows
// every window as the program's), and `version`. A session that names no
// icon theme (or only the fallback "hicolor") gets a freedesktop one for the
// menus' icons.
void nameApplication(const QString& version);

} // namespace orvantix::platform
