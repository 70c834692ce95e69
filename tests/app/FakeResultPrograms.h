/*
 * Runs a local socket server in a temporary folder and hands out, through launch(), the command
 * and environment that point each started process at that server. Each connection becomes a
 * Program, filled by read() from newline-separated JSON: a "started" message sets its pid and
 * arguments, "got" messages record what the tray program sent it, and "channelClosed" marks its
 * channel shut. A test calls program(index) to wait for a start, then waitForMessages, send or
 * reportActivity to talk to it over its socket. The server's event handling only runs while events
 * are processed, which the waiting helpers do.
 */
#pragma once

// Stand-ins for orvantix-results (tests/support/fake_result_process.py), real
// processes that a ResultProcess starts as it starts the real one: each tells
// the test what the tray program sent it, and sends, crashes or stays on
// when the test asks.

#include "app/ResultProcess.h"
#include "support/TaskRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace orvantix::test {

class FakeResultPrograms {
public:
    // One connected process; its pid stays 0 until its "started" message arrives, and only then
    // does it count in started().
    struct Program {
        QLocalSocket* socket = nullptr;
        qint64 pid = 0;
        QStringList arguments;
        // What the tray program sent it, in order.
        QList<QJsonObject> got;
        bool channelClosed = false;
        // Bytes after the last newline, held until the rest of the line arrives, since one
        // readyRead may bring part of a line or several lines.
        QByteArray pending;

        QStringList kinds() const
        {
            QStringList names;
            for (const QJsonObject& message : got)
                names << message.value(QStringLiteral("kind")).toString();
            return names;
        }
    };

    FakeResultPrograms()
    {
        // The socket lives in m_folder, which is declared before m_server and so is created before
        // it and removed after it.
        m_server.listen(m_folder.filePath(QStringLiteral("fakes")));
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                auto program = std::make_unique<Program>();
                program->socket = socket;
                // The slot keeps a raw pointer; the unique_ptr keeps the Program at one address
                // while the vector grows.
                Program* raw = program.get();
                QObject::connect(socket, &QLocalSocket::readyRead, [this, raw] { read(*raw); });
                m_programs.push_back(std::move(program));
            }
        });
    }

    // How a ResultProcess starts them; `delay` holds back each start.
    ResultProcess::Launch launch(double delay = 0) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANTIX_TEST_RESULTS"), m_server.fullServerName());
        // The delay is passed as text only when positive, so the default of 0 leaves the variable
        // unset.
        if (delay > 0)
            environment.insert(QStringLiteral("ORVANTIX_TEST_RESULTS_DELAY"), QString::number(delay));
        return {QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(ORVANTIX_TEST_SOURCE_DIR "/support/fake_result_process.py")},
                environment};
    }

    // The `index`th program to start (in order), once it has said so.
    Program* program(size_t index)
    {
        // Processes events for up to 30 seconds until more than `index` programs have reported a
        // start; gives nullptr if too few did.
        processEventsUntil([&] { return started() > index; }, std::chrono::seconds(30));
        return started() > index ? m_programs[index].get() : nullptr;
    }
    size_t started() const
    {
        size_t count = 0;
        // Each bool adds 0 or 1, so only programs that have sent their pid are counted.
        for (const auto& program : m_programs)
            count += program->pid != 0;
        return count;
    }

    // Waits until `program` was sent `count` messages.
    static bool waitForMessages(Program& program, qsizetype count)
    {
        // Gives false if the count is not reached within 30 seconds.
        return processEventsUntil([&] { return program.got.size() >= count; }, std::chrono::seconds(30));
    }

    static void send(Program& program, const QJsonObject& request)
    {
        // One compact JSON object per line, the same framing read() splits on; flush pushes it out
        // at once.
        program.socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        program.socket->flush();
    }
    // Has `program` tell the tray program its activity.
    static void reportActivity(Program& program, qint64 received, int windows, int tasks)
    {
        // The activity message is wrapped under "send", so the program passes the inner object on
        // rather than treating it as a message to itself.
        send(program, {{QStringLiteral("send"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("activity")},
                                                            {QStringLiteral("received"), received},
                                                            {QStringLiteral("windows"), windows},
                                                            {QStringLiteral("tasks"), tasks}}}});
    }

private:
    void read(Program& program)
    {
        program.pending += program.socket->readAll();
        // Handles each complete line and drops it with its newline; for pending "A\nB" it handles
        // A and keeps "B".
        for (qsizetype end; (end = program.pending.indexOf('\n')) >= 0;) {
            // A line that is not a JSON object yields an empty object, which matches none of the
            // keys below.
            const QJsonObject message = QJsonDocument::fromJson(program.pending.left(end)).object();
            program.pending.remove(0, end + 1);
            // The keys are checked one by one, so a single message may set several fields.
            if (message.contains(QStringLiteral("started"))) {
                program.pid = message.value(QStringLiteral("started")).toInteger();
                for (const QJsonValue& argument : message.value(QStringLiteral("arguments")).toArray())
                    program.arguments << argument.toString();
            }
            if (message.contains(QStringLiteral("got")))
                program.got << message.value(QStringLiteral("got")).toObject();
            if (message.contains(QStringLiteral("channelClosed")))
                program.channelClosed = true;
        }
    }

    QTemporaryDir m_folder;
    QLocalServer m_server;
    std::vector<std::unique_ptr<Program>> m_programs;
};

} // namespace orvantix::test
