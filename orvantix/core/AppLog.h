#pragma once

#include <QString>
#include <functional>
#include <mutex>

namespace orvantix {

// The program's system log: journald (identifier "orvantix", with the
// subsystem and category as fields) when its socket exists, standard error
// otherwise. Safe from any thread; a message that cannot be logged is lost.
class AppLog {
public:
    enum class Level { info, error };
    using Sink = std::function<void(Level, const QString&)>;

    static constexpr const char* subsystem = "ai.kavreth.orvantix";
    static constexpr const char* category = "productivity";

    AppLog();

    void info(const QString& message);
    void error(const QString& message);

    // Replaces the sink (tests); an empty sink restores the system one.
    void setSink(Sink sink);

private:
    void write(Level level, const QString& message);

    std::mutex m_mutex;
    Sink m_sink;
    bool m_journald;
};

// The one process-wide log, created on first use.
AppLog& appLog();

} // namespace orvantix
