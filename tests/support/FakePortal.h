#pragma once

// The tests' desktop portal (wayland/fake_portal.py) on the session bus for
// the life of the object: a Screenshot that answers as a test says and
// GlobalShortcuts whose shortcuts a test presses.

#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <unistd.h>

namespace orvantix::test {

class FakePortal {
public:
    // `name`: the bus name to own; empty for one of its own, unique to this
    // process and object (the real portal's name only where no real portal
    // runs). `screenshot`: the fake's Screenshot mode ("refuse:2",
    // "grant:<file>", "silent", "none").
    explicit FakePortal(QString name = {}, const QString& screenshot = QStringLiteral("refuse:2"),
                        bool globalShortcuts = true)
        : m_name(name.isEmpty() ? uniqueName() : std::move(name))
    {
        QStringList arguments{QStringLiteral(ORVANTIX_TEST_SOURCE_DIR "/wayland/fake_portal.py"),
                              QStringLiteral("--name"), m_name, QStringLiteral("--screenshot"), screenshot};
        if (!globalShortcuts)
            arguments << QStringLiteral("--no-global-shortcuts");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own Python, which has the D-Bus and GLib bindings.
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        m_ready = m_process.waitForStarted(30000)
            && processEventsUntil(
                   [this] {
                       m_output += m_process.readAllStandardOutput();
                       return m_output.contains("ready\n") || m_process.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(60))
            && m_output.contains("ready\n");
    }
    ~FakePortal()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ready() const { return m_ready; }
    const QString& name() const { return m_name; }

    void setScreenshotMode(const QString& mode) { control().call(QStringLiteral("SetScreenshotMode"), mode); }
    void setTrigger(const QString& id, const QString& trigger)
    {
        control().call(QStringLiteral("SetTrigger"), id, trigger);
    }
    // Presses and releases a bound shortcut; false when no session has it.
    bool press(const QString& id)
    {
        const QDBusReply<bool> reply = control().call(QStringLiteral("Press"), id);
        return reply.isValid() && reply.value();
    }
    // Returns once everything the fake sent before now has been handled here:
    // its signals come in order before the answer to a later call.
    bool sync()
    {
        // The answer's watcher reports in this thread's queue, behind the
        // signals (a pending call itself finishes on D-Bus's own thread).
        QDBusPendingCallWatcher watcher(control().asyncCall(QStringLiteral("Calls")));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
        return processEventsUntil([&] { return answered; }, std::chrono::seconds(30));
    }
    // Every call the fake took, as [method, arguments...].
    QJsonArray calls()
    {
        const QDBusReply<QString> reply = control().call(QStringLiteral("Calls"));
        return QJsonDocument::fromJson(reply.value().toUtf8()).array();
    }
    QStringList callNames()
    {
        QStringList names;
        for (const QJsonValue& call : calls())
            names << call.toArray().first().toString();
        return names;
    }
    // The shortcuts bound now, by session: session -> [[id, properties]...].
    QJsonObject boundShortcuts()
    {
        const QDBusReply<QString> reply = control().call(QStringLiteral("BoundShortcuts"));
        return QJsonDocument::fromJson(reply.value().toUtf8()).object();
    }

private:
    static QString uniqueName()
    {
        static std::atomic<int> counter{0};
        return QStringLiteral("org.orvantix.test.Portal_%1_%2").arg(::getpid()).arg(++counter);
    }
    QDBusInterface control() const
    {
        return QDBusInterface(m_name, QStringLiteral("/org/freedesktop/portal/desktop"),
                              QStringLiteral("org.orvantix.test.FakePortal"), QDBusConnection::sessionBus());
    }

    QString m_name;
    QProcess m_process;
    QByteArray m_output;
    bool m_ready = false;
};

} // namespace orvantix::test
