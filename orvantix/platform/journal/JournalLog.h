#pragma once

namespace orvantix::platform {

// Makes journald the program's system log (identifier "orvantix", with the
// subsystem and category as fields) when its socket exists; without it the
// lines stay on standard error. Returns whether journald took the log.
// The program calls it first, before anything logs, so that every line of a
// run goes to the same place.
bool installJournalLog();

} // namespace orvantix::platform
