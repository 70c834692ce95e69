#pragma once

#include <QString>
#include <functional>
#include <mutex>

namespace orvantix {

// The program's system log. Lines go to the system sink: standard error
// ("orvantix[productivity] error: …") unless the program installs another
// before its first line (the program installs journald's, see
// platform/journal). Safe from any thread; a message that cannot be logged
// is lost.
class AppLog {
public:
    enum class Level { info, error };
    using Sink = std::function<void(Level, const QString&)>;

    static constexpr const char* subsystem = "ai.kavreth.orvantix";
    static constexpr const char* category = "productivity";

    void info(const QString& message);
    void error(const QString& message);

    // Replaces the sink (tests); an empty sink restores the system one.
    void setSink(Sink sink);
    // Replaces the system sink; an empty sink restores standard error.
    void setSystemSink(Sink sink);

    // The line on standard error, the system sink when none is installed.
    static void writeToStandardError(Level level, const QString& message);

private:
    void write(Level level, const QString& message);

    std::mutex m_mutex;
    Sink m_sink;
    Sink m_systemSink;
};

// The one process-wide log, created on first use.
AppLog& appLog();

} // namespace orvantix
