/*
 * Builds the tray menu and routes its actions to the application delegate. The tray item and
 * shortcut services are those passed in or the process-wide instances. Capture items carry their
 * index in captureEvents() as data, which picks their icon from captureIconNames and is read back
 * by the delegate's handleEvent. Key shortcuts of the open menu are matched by an event filter,
 * because the popup takes the keyboard.
 */
#include "MenuManager.h"

#include "AppDelegate.h"
#include "core/ViewCEvent.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/tray/StatusItem.h"
#include "resources/Resources.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>

#include <array>

namespace orvantix {

namespace {

const QString abouticonResource = QStringLiteral(":/orvantix/icons/abouticon.svg");

// The icon of each capture command, in scene order.
constexpr std::array<const char*, 7> captureIconNames = {
    "appointment-new",           // TODO
    "text-x-generic",            // Explain
    "format-justify-left",       // Summary
    "accessories-text-editor",   // Rephrase
    "preferences-desktop-locale", // Translate
    "mail-message-new",          // Chat
    "system-run",                // Prompt
};

// The capture items are looked up under the capture events' names; listed
// here so the message catalogues hold them.
[[maybe_unused]] constexpr const char* captureTitleKeys[] = {
    QT_TRANSLATE_NOOP("orvantix::MenuManager", "Capture TODO"),
    QT_TRANSLATE_NOOP("orvantix::MenuManager", "Capture Explain"),
    QT_TRANSLATE_NOOP("orvantix::MenuManager", "Capture Summary"),
    QT_TRANSLATE_NOOP("orvantix::MenuManager", "Capture Rephrase"),
    QT_TRANSLATE_NOOP("orvantix::MenuManager", "Capture Translate"),
    QT_TRANSLATE_NOOP("orvantix::MenuManager", "Capture Chat"),
    QT_TRANSLATE_NOOP("orvantix::MenuManager", "Capture Prompt"),
};

QAction* addItem(QMenu* menu, const QString& title, const QString& iconName)
{
    QAction* action = menu->addAction(title);
    // Items without an icon name, such as Quit, get no icon; the name is also kept on the action
    // as "iconName".
    if (!iconName.isEmpty()) {
        action->setIcon(MenuManager::themeIcon(iconName));
        action->setProperty("iconName", iconName);
    }
    return action;
}

} // namespace

MenuManager& MenuManager::shared()
{
    // Never released: its menu must not outlive the application object at exit.
    static MenuManager* manager = new MenuManager();
    return *manager;
}

MenuManager::MenuManager(platform::StatusItem* statusItem, platform::GlobalShortcuts* shortcuts)
    : m_statusItem(statusItem)
    , m_shortcuts(shortcuts)
{
}

platform::StatusItem& MenuManager::statusItem() const
{
    return m_statusItem ? *m_statusItem : platform::StatusItem::instance();
}

platform::GlobalShortcuts& MenuManager::shortcuts() const
{
    return m_shortcuts ? *m_shortcuts : platform::GlobalShortcuts::instance();
}

MenuManager::~MenuManager() = default;

QIcon MenuManager::buttonImage()
{
    // The bundled resources must be registered before the existence check can find the path.
    initResources();
    if (!QFile::exists(abouticonResource))
        return {};
    return QIcon(abouticonResource);
}

QIcon MenuManager::themeIcon(const QString& name)
{
    // Example: when the theme lacks "view-refresh", "view-refresh-symbolic" is tried; when both
    // are missing the icon is null.
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QIcon::fromTheme(name + QStringLiteral("-symbolic"));
}

bool MenuManager::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on this menu are handled here; everything else goes to the default filter.
    if (watched != m_menu.get() || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    // Example: Ctrl+Q exactly matches Quit's shortcut, so the menu closes and Quit is triggered;
    // keys matching no enabled action return false and the menu handles them itself.
    for (QAction* action : m_menu->actions()) {
        if (!action->shortcut().isEmpty() && action->shortcut().matches(pressed) == QKeySequence::ExactMatch
            && action->isEnabled()) {
            m_menu->close();
            action->trigger();
            return true;
        }
    }
    return false;
}

void MenuManager::setupMenu(AppDelegate& delegate)
{
    statusItem().setImage(buttonImage());

    auto menu = std::make_unique<QMenu>();
    QAction* preferences = addItem(menu.get(), tr("Preferences"), QStringLiteral("preferences-system"));
    preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(preferences, &QAction::triggered, &delegate, &AppDelegate::openPreferences);

    menu->addSeparator();

    // The tag indexes captureIconNames, which has seven entries, so captureEvents() must not grow
    // past seven.
    for (size_t tag = 0; tag < captureEvents().size(); ++tag) {
        const QString name = rawValue(captureEvents()[tag]);
        QAction* item = addItem(menu.get(), tr(name.toUtf8().constData()), QString::fromLatin1(captureIconNames[tag]));
        item->setData(static_cast<int>(tag));
        // The lambda passes the item itself, whose data tag tells the delegate which capture to
        // post; connected with the delegate as context, it ends with the delegate.
        connect(item, &QAction::triggered, &delegate, [&delegate, item] { delegate.handleEvent(item); });
        shortcuts().bindAction(item, name);
    }

    menu->addSeparator();

    QAction* update = addItem(menu.get(), tr("Check Update"), QStringLiteral("view-refresh"));
    connect(update, &QAction::triggered, &delegate, &AppDelegate::checkForUpdates);

    QAction* quit = addItem(menu.get(), tr("Quit Orvantix"), QString());
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, &delegate, &AppDelegate::quit);

    menu->installEventFilter(this);
    // The tray item gets a raw pointer; m_menu keeps ownership.
    statusItem().setMenu(menu.get());
    m_menu = std::move(menu);
    statusItem().show();
}

} // namespace orvantix
