#pragma once

#include "platform/portal/PortalRequest.h"
#include "platform/shortcuts/GlobalShortcuts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSet>
#include <QVariantMap>
#include <QMap>
#include <QString>

namespace orvantix::platform {

// Global shortcuts through the desktop portal's GlobalShortcuts interface,
// for Wayland sessions, where no program may grab keys itself. One portal
// session holds every shortcut that has a handler and a stored combination,
// each offered with that combination as its preferred trigger; the portal
// (and the user, in its own dialog) decides the keys in the end. A shortcut
// fires when the portal reports it released (Deactivated). Whenever the set
// changes, the shortcuts are bound anew in a new session.
class PortalGlobalShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    explicit PortalGlobalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus(),
                                   QString service = portalService);
    ~PortalGlobalShortcuts() override;

    // Whether the portal on `bus` offers global shortcuts.
    static bool available(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                          const QString& service = portalService);

    // The portal's trigger (as "CTRL+ALT+t") for a stored shortcut; empty
    // for a key outside the table.
    static QString triggerFor(const Shortcut& shortcut);
    // The portal's identifier of a shortcut name ("Capture TODO" ->
    // "capture-todo").
    static QString shortcutId(const QString& name);

    Reach reach() const override { return Reach::throughDesktop; }

    // The session the shortcuts are bound in; empty until the portal made one.
    QString sessionHandle() const { return m_session; }
    // What the portal said each bound shortcut's keys are, by name.
    QMap<QString, QString> boundTriggers() const { return m_boundTriggers; }

signals:
    // The portal answered a binding: the shortcuts in `boundTriggers` are live.
    void bound();
    // The portal refused or failed a binding.
    void bindingFailed(const QString& message);

protected:
    bool grab(const QString& name, const Shortcut& shortcut) override;
    void ungrab(const QString& name) override;

private slots:
    // Activated and Deactivated (session, shortcut id, timestamp, options).
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);

private:
    void scheduleSync();
    void sync();
    void closeSession();
    void bindShortcuts();

    QDBusConnection m_bus;
    QString m_service;
    // What should be bound: name -> trigger.
    QMap<QString, QString> m_wanted;
    // What was last asked of the portal.
    QMap<QString, QString> m_asked;
    QMap<QString, QString> m_boundTriggers;
    QString m_session;
    bool m_syncScheduled = false;
    bool m_busy = false;
    // Ids pressed and not yet released.
    QSet<QString> m_pressed;
};

} // namespace orvantix::platform
