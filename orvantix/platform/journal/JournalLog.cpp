/*
 * Routes the program's log to journald when journald's socket is writable, sending each line with
 * a priority and the program's identifying fields.
 */
#include "JournalLog.h"

#include "core/AppLog.h"

#include <systemd/sd-journal.h>
#include <syslog.h>
#include <unistd.h>

namespace orvantix::platform {

namespace {

// sd_journal_send() reports success even when nothing listens, so decide by
// the socket's presence.
bool journaldAvailable()
{
    return ::access("/run/systemd/journal/socket", W_OK) == 0;
}

void sendToJournal(AppLog::Level level, const QString& message)
{
    const QByteArray text = message.toUtf8();
    // Errors go out as LOG_ERR; every other level goes out as LOG_INFO.
    sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%i", level == AppLog::Level::error ? LOG_ERR : LOG_INFO,
                    "SYSLOG_IDENTIFIER=orvantix", "ORVANTIX_SUBSYSTEM=%s", AppLog::subsystem,
                    "ORVANTIX_CATEGORY=%s", AppLog::category, nullptr);
}

} // namespace

bool installJournalLog()
{
    // Without the socket, the log's sink is left untouched.
    if (!journaldAvailable())
        return false;
    appLog().setSystemSink(&sendToJournal);
    return true;
}

} // namespace orvantix::platform
