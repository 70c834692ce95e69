/*
 * Routes every line to the test sink when one is set, else to the system sink, else to standard
 * error; setters replace sinks under the mutex, and writes pick one under it.
 */
#include "AppLog.h"

#include <cstdio>

namespace orvantix {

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

void AppLog::setSystemSink(Sink sink)
{
    std::lock_guard lock(m_mutex);
    m_systemSink = std::move(sink);
}

void AppLog::writeToStandardError(Level level, const QString& message)
{
    std::fprintf(stderr, "orvantix[%s] %s: %s\n", category, level == Level::error ? "error" : "info",
                 message.toUtf8().constData());
}

void AppLog::write(Level level, const QString& message)
{
    // Copied under the lock but called after it is released, so a sink that itself logs does not
    // relock the mutex and deadlock.
    Sink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink ? m_sink : m_systemSink;
    }
    if (sink)
        sink(level, message);
    else
        writeToStandardError(level, message);
}

AppLog& appLog()
{
    static AppLog log;
    return log;
}

} // namespace orvantix
