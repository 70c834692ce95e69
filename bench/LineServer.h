#pragma once

// A helper process the benchmarks talk to a line at a time: it answers each
// line written to it with one line of JSON, after a first {"ready": true}.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <optional>

namespace orvantix::bench {

class LineServer {
public:
    LineServer(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        const std::optional<QJsonObject> ready = answer();
        m_ready = ready && ready->value(QStringLiteral("ready")).toBool();
    }
    ~LineServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
    }

    bool ready() const { return m_ready; }

    // The answer to `line`; none when the process is not ready or gave none.
    std::optional<QJsonObject> ask(const QByteArray& line)
    {
        if (!m_ready)
            return std::nullopt;
        m_process.write(line + '\n');
        return answer();
    }

private:
    std::optional<QJsonObject> answer()
    {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(600000))
                return std::nullopt;
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    QProcess m_process;
    bool m_ready = false;
};

} // namespace orvantix::bench
