/*
 * Manages global keyboard shortcuts. Each name maps to a JSON record of a key code and modifiers
 * stored in the shared settings under "shortcuts/", and the handlers registered for a name run on
 * key release. A process-wide backend, chosen at first use (X11 grabs, the desktop portal or a
 * grab-less fallback), does the grabbing through grab/ungrab overrides. refresh releases a name
 * and grabs it again only when not paused, when a handler exists and when a combination is stored;
 * m_grabbed records what is held, so each later refresh releases it first.
 */
#include "GlobalShortcuts.h"

#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "platform/ServiceHolder.h"
#include "platform/session/DesktopSession.h"
#include "platform/shortcuts/portal/PortalGlobalShortcuts.h"
#include "platform/shortcuts/x11/XcbGlobalShortcuts.h"

#include <QAction>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>

#include <cmath>

namespace orvantix::platform {

namespace {

const QString keyPrefix = QStringLiteral("shortcuts/");

// Where neither X11 nor the desktop portal can take keys (a Wayland session
// without the portal's global shortcuts and without XWayland, the offscreen
// platform) shortcuts are still stored and shown in the menu, but no key is
// grabbed.
class UngrabbedShortcuts final : public GlobalShortcuts {
public:
    Reach reach() const override { return Reach::nowhere; }

protected:
    bool grab(const QString& name, const Shortcut&) override
    {
        // The message is logged once per instance and names only the first shortcut tried.
        if (!m_warned) {
            m_warned = true;
            appLog().info(QStringLiteral("Global shortcuts need an X11 session or a desktop portal that offers "
                                         "them; \"%1\" and the others stay inactive")
                              .arg(name));
        }
        // Returning false makes refresh log an error and emit grabFailed for every name that has a
        // handler and a stored combination.
        return false;
    }
    void ungrab(const QString&) override {}

private:
    bool m_warned = false;
};

std::unique_ptr<GlobalShortcuts> makeDefault()
{
    // The order of choice is the whole X11 desktop, then under Wayland the portal, then X11
    // through XWayland when DISPLAY is set, and otherwise the grab-less fallback.
    if (DesktopSession::hasWholeX11Desktop())
        return std::make_unique<XcbGlobalShortcuts>();
    if (DesktopSession::isWayland()) {
        // Under Wayland only the compositor sees every key press: the portal
        // asks it for us, where the desktop offers that.
        if (PortalGlobalShortcuts::available()) {
            appLog().info(QStringLiteral("Global shortcuts go through the desktop portal"));
            return std::make_unique<PortalGlobalShortcuts>();
        }
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            appLog().info(QStringLiteral("The desktop portal offers no global shortcuts: they work only while an "
                                         "X11 (XWayland) window has the keyboard"));
            return std::make_unique<XcbGlobalShortcuts>();
        }
    }
    return std::make_unique<UngrabbedShortcuts>();
}

ServiceHolder<GlobalShortcuts>& holder()
{
    static ServiceHolder<GlobalShortcuts> h(&makeDefault);
    return h;
}

std::optional<int> integerField(const QJsonObject& object, const QString& field)
{
    const QJsonValue value = object.value(field);
    // Only JSON numbers are accepted, so a quoted "49" gives none.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Fractions and magnitudes above 2147483647 are rejected: 3.5, 3e10 and even −2147483648 give
    // none.
    if (number != std::floor(number) || std::abs(number) > 0x7fffffff)
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

GlobalShortcuts& GlobalShortcuts::instance()
{
    return holder().get();
}

void GlobalShortcuts::setInstance(std::unique_ptr<GlobalShortcuts> replacement)
{
    holder().set(std::move(replacement));
}

GlobalShortcuts::~GlobalShortcuts() = default;

QString GlobalShortcuts::settingsKey(const QString& name)
{
    return keyPrefix + name;
}

std::optional<Shortcut> GlobalShortcuts::parseStored(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Malformed JSON, a non-object document, or a missing or invalid field all give none, so
    // shortcut() treats a damaged record as no shortcut.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const auto keyCode = integerField(document.object(), QStringLiteral("carbonKeyCode"));
    const auto modifiers = integerField(document.object(), QStringLiteral("carbonModifiers"));
    if (!keyCode || !modifiers)
        return std::nullopt;
    return Shortcut{*keyCode, *modifiers};
}

QString GlobalShortcuts::storedText(const Shortcut& shortcut)
{
    const QJsonObject object{{QStringLiteral("carbonKeyCode"), shortcut.carbonKeyCode},
                             {QStringLiteral("carbonModifiers"), shortcut.carbonModifiers}};
    // The output looks like {"carbonKeyCode":49,"carbonModifiers":256}, which parseStored reads
    // back.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<Shortcut> GlobalShortcuts::shortcut(const QString& name) const
{
    const auto text = sharedDefaults().string(settingsKey(name));
    if (!text)
        return std::nullopt;
    return parseStored(*text);
}

void GlobalShortcuts::setShortcut(const QString& name, const std::optional<Shortcut>& shortcut)
{
    QStringList changed{name};
    if (shortcut) {
        // One combination starts one thing: take it from any other name.
        QSettings settings(sharedDefaults().filePath(), QSettings::IniFormat);
        // chopped(1) drops the trailing slash to give the group "shortcuts", whose child keys are
        // the stored names.
        settings.beginGroup(keyPrefix.chopped(1));
        const QStringList others = settings.childKeys();
        settings.endGroup();
        for (const QString& other : others) {
            // A name whose record fails to parse yields none and never matches here.
            if (other != name && this->shortcut(other) == shortcut) {
                sharedDefaults().remove(settingsKey(other));
                changed << other;
            }
        }
        // The new record is written only after the clashing names are cleared; every name in
        // changed, cleared ones included, is then refreshed and announced.
        sharedDefaults().setValue(settingsKey(name), storedText(*shortcut));
    } else {
        sharedDefaults().remove(settingsKey(name));
    }
    for (const QString& each : changed) {
        refresh(each);
        emit shortcutChanged(each);
    }
}

void GlobalShortcuts::onKeyUp(const QString& name, QObject* context, std::function<void()> handler)
{
    m_handlers.push_back({name, context, std::move(handler)});
    // Each onKeyUp call adds its own connection, so a context registered for several names drops
    // all its handlers and refreshes each of those names.
    connect(context, &QObject::destroyed, this, [this, name](QObject* gone) {
        std::erase_if(m_handlers, [gone](const Handler& h) { return h.context == gone; });
        refresh(name);
    });
    // Refreshing at once means a first handler grabs an already stored combination.
    refresh(name);
}

void GlobalShortcuts::bindAction(QAction* action, const QString& name)
{
    const auto update = [this, action, name] {
        const auto current = shortcut(name);
        // With nothing stored, the action's shortcut is cleared; the connection lives as long as
        // action and reruns update only for this name.
        action->setShortcut(current ? keySequenceFor(*current) : QKeySequence());
    };
    update();
    connect(this, &GlobalShortcuts::shortcutChanged, action, [update, name](const QString& changed) {
        if (changed == name)
            update();
    });
}

void GlobalShortcuts::setPaused(bool paused)
{
    // Setting the same state again is a no-op and skips a full release-and-regrab cycle.
    if (m_paused == paused)
        return;
    m_paused = paused;
    regrabAll();
}

void GlobalShortcuts::keyUp(const QString& name)
{
    // A handler may register or drop handlers: run a copy.
    std::vector<std::function<void()>> toRun;
    for (const Handler& h : m_handlers) {
        if (h.name == name)
            toRun.push_back(h.run);
    }
    // Handlers run in registration order.
    for (const auto& run : toRun)
        run();
}

void GlobalShortcuts::regrabAll()
{
    // The union covers grabbed names, which pausing releases, and names with handlers, which
    // resuming grabs again.
    QSet<QString> names = m_grabbed;
    for (const Handler& h : m_handlers)
        names.insert(h.name);
    for (const QString& name : names)
        refresh(name);
}

void GlobalShortcuts::refresh(const QString& name)
{
    // QSet::remove reports whether the name was held, so a changed combination replaces the old
    // grab instead of adding a second one.
    if (m_grabbed.remove(name))
        ungrab(name);
    if (m_paused || !hasHandler(name))
        return;
    const auto current = shortcut(name);
    if (!current)
        return;
    // On failure the name stays out of m_grabbed, so a later refresh does not ungrab it.
    if (grab(name, *current)) {
        m_grabbed.insert(name);
    } else {
        appLog().error(QStringLiteral("Could not register the global shortcut \"%1\" (%2)")
                           .arg(name, keySequenceFor(*current).toString(QKeySequence::PortableText)));
        emit grabFailed(name);
    }
}

bool GlobalShortcuts::hasHandler(const QString& name) const
{
    // Any handler for the name counts, whatever its context.
    return std::any_of(m_handlers.begin(), m_handlers.end(), [&](const Handler& h) { return h.name == name; });
}

} // namespace orvantix::platform
