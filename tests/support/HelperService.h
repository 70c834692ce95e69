#pragma once

// A helper service of the tests: a Python script in tests/ run with Debian's
// own Python (which has the D-Bus and GLib bindings) that prints "ready" once
// it serves, for the life of the object. Closing its standard input asks it
// to end.

#include "support/TaskRunner.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvantix::test {

class HelperService {
public:
    // `script`: the path below tests/.
    explicit HelperService(const QString& script, const QStringList& arguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(ORVANTIX_TEST_SOURCE_DIR "/") + script} + arguments);
        m_ready = m_process.waitForStarted(30000)
            && processEventsUntil(
                   [this] {
                       m_output += m_process.readAllStandardOutput();
                       return m_output.contains("ready\n") || m_process.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(60))
            && m_output.contains("ready\n");
    }
    ~HelperService()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    HelperService(const HelperService&) = delete;
    HelperService& operator=(const HelperService&) = delete;

    bool ready() const { return m_ready; }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_ready = false;
};

} // namespace orvantix::test
