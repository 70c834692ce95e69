#include "AppLog.h"

#include <systemd/sd-journal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

namespace orvantix {

namespace {

// sd_journal_send() reports success even when nothing listens, so decide by
// the socket's presence.
bool journaldAvailable()
{
    return ::access("/run/systemd/journal/socket", W_OK) == 0;
}

} // namespace

AppLog::AppLog()
    : m_journald(journaldAvailable())
{
}

void AppLog::info(const QString& message)
{
    write(Level::info, message);
}

void AppLog::error(const QString& message)
{
    write(Level::error, message);
}

void AppLog::setSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

void AppLog::write(Level level, const QString& message)
{
    Sink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
    }
    if (sink) {
        sink(level, message);
        return;
    }
    const QByteArray text = message.toUtf8();
    if (m_journald) {
        sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%i", level == Level::error ? LOG_ERR : LOG_INFO,
                        "SYSLOG_IDENTIFIER=orvantix", "ORVANTIX_SUBSYSTEM=%s", subsystem,
                        "ORVANTIX_CATEGORY=%s", category, nullptr);
        return;
    }
    std::fprintf(stderr, "orvantix[%s] %s: %s\n", category, level == Level::error ? "error" : "info",
                 text.constData());
}

AppLog& appLog()
{
    static AppLog log;
    return log;
}

} // namespace orvantix
