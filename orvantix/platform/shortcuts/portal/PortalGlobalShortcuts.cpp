/*
 * Implements global shortcuts through the desktop portal over D-Bus. grab and ungrab only edit
 * m_wanted, a map from name to trigger, and schedule a sync on the event loop. sync compares
 * m_wanted with m_asked and, on a difference, closes the current session and creates a new one. It
 * then binds every asked shortcut in one request, with m_busy allowing a single request in flight.
 * The session's Activated and Deactivated signals are paired through m_pressed, and a release
 * becomes keyUp for the name whose shortcutId matches.
 */
#include "PortalGlobalShortcuts.h"

#include "core/AppLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTimer>

#include <xkbcommon/xkbcommon.h>

namespace orvantix::platform {

namespace {

// The same interface serves the method calls, the two signals and the version check.
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One shortcut as the portal's methods take and give it: a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

// Structure fields are written as id first and properties second, matching (sa{sv}); the reading
// side below must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace
} // namespace orvantix::platform

Q_DECLARE_METATYPE(orvantix::platform::PortalShortcut)
Q_DECLARE_METATYPE(orvantix::platform::PortalShortcutList)

namespace orvantix::platform {

namespace {

// The static initialiser runs once per process; qdbus_cast and QVariant::fromValue of the list
// below need these types registered.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    (void)registered;
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{
    registerTypes();
    // The signals of every session are received, so both handlers filter by m_session.
    m_bus.connect(m_service, portalObjectPath, shortcutsInterface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusMessage)));
    m_bus.connect(m_service, portalObjectPath, shortcutsInterface, QStringLiteral("Deactivated"), this,
                  SLOT(onDeactivated(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    // Closes any open session when the object goes.
    closeSession();
}

bool PortalGlobalShortcuts::available(const QDBusConnection& bus, const QString& service)
{
    // The portal counts as available when the reported interface version is at least 1.
    return portalInterfaceVersion(bus, shortcutsInterface, service) >= 1;
}

// The trigger is the modifiers in the order CTRL, ALT, SHIFT, LOGO followed by the keysym's name.
// Traced: control | shift with code 0x00 (XK_a) gives "CTRL+SHIFT+a". An unknown code, or a keysym
// without a name, gives an empty trigger.
QString PortalGlobalShortcuts::triggerFor(const Shortcut& shortcut)
{
    const std::optional<KeyMapping> key = keyForCarbonCode(shortcut.carbonKeyCode);
    if (!key)
        return {};
    char name[64] = {};
    // A return of 0 or less means no name was written.
    if (xkb_keysym_get_name(key->keysym, name, sizeof name) <= 0)
        return {};
    // The modifiers as portal shortcut triggers name them.
    QStringList parts;
    if (shortcut.carbonModifiers & CarbonModifier::control)
        parts << QStringLiteral("CTRL");
    if (shortcut.carbonModifiers & CarbonModifier::option)
        parts << QStringLiteral("ALT");
    if (shortcut.carbonModifiers & CarbonModifier::shift)
        parts << QStringLiteral("SHIFT");
    if (shortcut.carbonModifiers & CarbonModifier::command)
        parts << QStringLiteral("LOGO");
    parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('+'));
}

QString PortalGlobalShortcuts::shortcutId(const QString& name)
{
    // Traced: "Show Window" becomes "show-window". The same mapping turns signal ids back into
    // names.
    QString id = name.toLower();
    id.replace(QLatin1Char(' '), QLatin1Char('-'));
    return id;
}

bool PortalGlobalShortcuts::grab(const QString& name, const Shortcut& shortcut)
{
    const QString trigger = triggerFor(shortcut);
    // Returns true as soon as a trigger exists, although binding happens later. Failures after
    // that arrive through bindingFailed.
    if (trigger.isEmpty())
        return false;
    m_wanted.insert(name, trigger);
    scheduleSync();
    return true;
}

void PortalGlobalShortcuts::ungrab(const QString& name)
{
    m_wanted.remove(name);
    scheduleSync();
}

void PortalGlobalShortcuts::scheduleSync()
{
    // Changes come in bursts (every name at start-up, all of them while a
    // recorder listens): bind once they have settled.
    if (m_syncScheduled)
        return;
    // With a 0 ms timer, the sync runs after the current burst of grab and ungrab calls has
    // returned.
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_syncScheduled = false;
        sync();
    });
}

void PortalGlobalShortcuts::sync()
{
    // While a recorder listens the keys stay bound: the portal's shortcuts
    // are the compositor's, and asking again might show its dialog twice.
    // Activations are dropped meanwhile instead.
    if (isPaused() || m_busy || m_wanted == m_asked)
        return;
    // Each change rebinds every name in a fresh session. With nothing wanted, the old session is
    // only closed.
    closeSession();
    m_asked = m_wanted;
    if (m_wanted.isEmpty())
        return;

    // m_busy stays set from CreateSession through BindShortcuts; bindShortcuts sets it again
    // itself.
    m_busy = true;
    auto* request = new PortalRequest(m_bus, m_service, this);
    connect(request, &PortalRequest::failed, this, [this, request](bool, const QString& message) {
        request->deleteLater();
        m_busy = false;
        appLog().error(QStringLiteral("The desktop portal could not start a global shortcuts session: ") + message);
        emit bindingFailed(message);
    });
    connect(request, &PortalRequest::responded, this, [this, request](uint response, const QVariantMap& results) {
        request->deleteLater();
        m_busy = false;
        if (response != PortalRequest::success) {
            const QString message = QStringLiteral("the portal answered %1").arg(response);
            appLog().error(QStringLiteral("The desktop portal refused a global shortcuts session: ") + message);
            emit bindingFailed(message);
            return;
        }
        // The session handle is used both as the object path for BindShortcuts and as the filter
        // for the signals.
        m_session = results.value(QStringLiteral("session_handle")).toString();
        bindShortcuts();
    });
    const QVariantMap options{{QStringLiteral("session_handle_token"), PortalRequest::newToken()}};
    request->start(shortcutsInterface, QStringLiteral("CreateSession"), {options});
}

void PortalGlobalShortcuts::bindShortcuts()
{
    // Each asked name becomes one entry, with the name as its description and the built trigger as
    // its preferred trigger.
    PortalShortcutList shortcuts;
    for (auto it = m_asked.cbegin(); it != m_asked.cend(); ++it) {
        shortcuts.append({shortcutId(it.key()),
                          {{QStringLiteral("description"), it.key()},
                           {QStringLiteral("preferred_trigger"), it.value()}}});
    }
    m_busy = true;
    auto* request = new PortalRequest(m_bus, m_service, this);
    connect(request, &PortalRequest::failed, this, [this, request](bool, const QString& message) {
        request->deleteLater();
        m_busy = false;
        appLog().error(QStringLiteral("The desktop portal could not bind the global shortcuts: ") + message);
        emit bindingFailed(message);
        scheduleSync();
    });
    connect(request, &PortalRequest::responded, this, [this, request](uint response, const QVariantMap& results) {
        request->deleteLater();
        m_busy = false;
        if (response != PortalRequest::success) {
            const QString message = QStringLiteral("the portal answered %1").arg(response);
            appLog().error(QStringLiteral("The desktop portal did not bind the global shortcuts: ") + message);
            emit bindingFailed(message);
        } else {
            // The portal reports the triggers actually bound, which its dialog may have changed,
            // by id. Ids are matched back to names by recomputing shortcutId for each asked name.
            m_boundTriggers.clear();
            const auto list = qdbus_cast<PortalShortcutList>(results.value(QStringLiteral("shortcuts")));
            for (const PortalShortcut& shortcut : list) {
                for (auto it = m_asked.cbegin(); it != m_asked.cend(); ++it) {
                    if (shortcutId(it.key()) == shortcut.id)
                        m_boundTriggers.insert(it.key(),
                                               shortcut.properties.value(QStringLiteral("trigger_description")).toString());
                }
            }
            emit bound();
        }
        // Whatever changed while the portal was busy.
        scheduleSync();
    });
    // The arguments are the session path, the shortcut list, an empty parent window and empty
    // options.
    const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
                                 QString(), QVariantMap()};
    request->start(shortcutsInterface, QStringLiteral("BindShortcuts"), arguments);
}

void PortalGlobalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    const QDBusMessage close = QDBusMessage::createMethodCall(
        m_service, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close"));
    // Sent without waiting for a reply.
    m_bus.call(close, QDBus::NoBlock);
    m_session.clear();
    m_boundTriggers.clear();
    // Clearing m_pressed means a release from the old session can never fire.
    m_pressed.clear();
}

namespace {

// The session and shortcut of an Activated or Deactivated signal (osta{sv}).
std::optional<std::pair<QString, QString>> shortcutSignal(const QDBusMessage& message)
{
    // An Activated or Deactivated signal carries the session path, then the id, a timestamp and
    // options; only the first two are read. A message with fewer than two arguments gives none.
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return std::nullopt;
    return std::pair(arguments[0].value<QDBusObjectPath>().path(), arguments[1].toString());
}

} // namespace

void PortalGlobalShortcuts::onActivated(const QDBusMessage& message)
{
    const auto shortcut = shortcutSignal(message);
    // A press during a pause is not recorded, so its release fires nothing, even if it comes after
    // the pause ends.
    if (shortcut && shortcut->first == m_session && !isPaused())
        m_pressed.insert(shortcut->second);
}

void PortalGlobalShortcuts::onDeactivated(const QDBusMessage& message)
{
    const auto shortcut = shortcutSignal(message);
    // remove fails when the id was not pressed, so a repeated Deactivated fires only once.
    if (!shortcut || shortcut->first != m_session || !m_pressed.remove(shortcut->second) || isPaused())
        return;
    const QString& id = shortcut->second;
    for (auto it = m_asked.cbegin(); it != m_asked.cend(); ++it) {
        if (shortcutId(it.key()) == id) {
            keyUp(it.key());
            return;
        }
    }
}

} // namespace orvantix::platform
