#pragma once

// The tests' desktop portal (wayland/fake_portal.py) on the session bus for
// the life of the object: a Screenshot that answers as a test says and
// GlobalShortcuts whose shortcuts a test presses.

#include "support/HelperService.h"
#include "support/TaskRunner.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    // "grant:<file>", "grim", "silent", "none"). The fake leaves the bus when the
    // object goes.
    explicit FakePortal(QString name = {}, const QString& screenshot = QStringLiteral("refuse:2"),
                        bool globalShortcuts = true)
        : m_name(name.isEmpty() ? uniqueName() : std::move(name)),
          m_service(QStringLiteral("wayland/fake_portal.py"), arguments(m_name, screenshot, globalShortcuts))
    {
    }
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    bool ready() const { return m_service.ready(); }
    const QString& name() const { return m_name; }

    void setScreenshotMode(const QString& mode) { control().call(QStringLiteral("SetScreenshotMode"), mode); }
    // Answers the screenshots asked while the fake was "silent" as its mode
    // now says; how many were waiting.
    unsigned answerPending()
    {
        const QDBusReply<uint> reply = control().call(QStringLiteral("AnswerPending"));
        return reply.isValid() ? reply.value() : 0;
    }
    // Answers them as `mode` says, keeping the fake's mode for later ones.
    unsigned answerPendingWith(const QString& mode)
    {
        const QDBusReply<uint> reply = control().call(QStringLiteral("AnswerPendingWith"), mode);
        return reply.isValid() ? reply.value() : 0;
    }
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
    static QStringList arguments(const QString& name, const QString& screenshot, bool globalShortcuts)
    {
        QStringList arguments{QStringLiteral("--name"), name, QStringLiteral("--screenshot"), screenshot};
        if (!globalShortcuts)
            arguments << QStringLiteral("--no-global-shortcuts");
        return arguments;
    }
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
    HelperService m_service;
};

} // namespace orvantix::test
