#pragma once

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

} // namespace orvantix::platform
