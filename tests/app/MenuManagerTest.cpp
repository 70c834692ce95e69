/*
 * Builds the tray menu from an AppDelegate and a MenuManager wired to the fixture's status item
 * and fake shortcut service, then checks it from the outside. Items are looked up by their visible
 * text, and their order, tags, icon names and keys are compared with a fixed table. Capture items
 * post their scene name into the fixture's `posted` list, which every test reads. The delegate's
 * `handleEvent` sends tags 0 to 6 to their scenes and ignores any other value. Shortcuts set on
 * the fake service appear on the items and work as key presses sent to the open menu.
 */
#include "ShellFixture.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "app/PageWindow.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

using namespace orvantix;

namespace {

class MenuManagerTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Set before the delegate is built.
        sharedDefaults().setValue(SettingsKey::hasShownOnboarding, true);
        delegate = std::make_unique<AppDelegate>(AppComponents{});
        // Gets the fixture's fake shortcut service, so tests can change shortcuts without X.
        manager = std::make_unique<MenuManager>(statusItem, shortcuts);
        manager->setupMenu(*delegate);
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation, the menu before the delegate it was set up from.
        manager.reset();
        delegate.reset();
        ShellFixture::TearDown();
    }

    QList<QAction*> items() const { return manager->menu()->actions(); }
    QAction* item(const QString& title) const
    {
        for (QAction* action : items()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MenuManager> manager;
};

TEST_F(MenuManagerTest, TheMenuHoldsItsItemsInOrderWithTagsIconsAndKeys)
{
    struct Row {
        // A null title marks a separator; the other fields are then unused.
        const char* title; // nullptr: a separator
        // Capture items carry tags 0 to 6 in menu order; the other items carry an empty QVariant.
        QVariant tag;
        const char* icon;
        QKeySequence keys;
    };
    const Row rows[] = {
        {"Preferences", {}, "preferences-system", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {nullptr, {}, nullptr, {}},
        {"Capture TODO", 0, "appointment-new", {}},
        {"Capture Explain", 1, "text-x-generic", {}},
        {"Capture Summary", 2, "format-justify-left", {}},
        {"Capture Rephrase", 3, "accessories-text-editor", {}},
        {"Capture Translate", 4, "preferences-desktop-locale", {}},
        {"Capture Chat", 5, "mail-message-new", {}},
        {"Capture Prompt", 6, "system-run", {}},
        {nullptr, {}, nullptr, {}},
        {"Check Update", {}, "view-refresh", {}},
        {"Quit Orvantix", {}, nullptr, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    const QList<QAction*> actions = items();
    // Asserted so the loop below never indexes past the end of the actions.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        QAction* action = actions[static_cast<qsizetype>(i)];
        if (!row.title) {
            EXPECT_TRUE(action->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(action->text(), QString::fromUtf8(row.title)) << i;
        EXPECT_EQ(action->data(), row.tag) << row.title;
        // An item without an icon must have an empty icon name.
        EXPECT_EQ(action->property("iconName").toString(), QString::fromUtf8(row.icon ? row.icon : "")) << row.title;
        EXPECT_EQ(action->shortcut(), row.keys) << row.title;
    }
    EXPECT_EQ(statusItem->menu, manager->menu());
    EXPECT_FALSE(statusItem->image.isNull()) << "the tray shows the application image";
    // The tray item was shown exactly once during setup.
    EXPECT_EQ(statusItem->showCount, 1);
}

TEST_F(MenuManagerTest, EachCaptureItemPostsItsOwnSceneInTagOrder)
{
    // Triggering the items in tag order must post the scenes in that same order.
    for (ViewCEvent event : captureEvents())
        item(rawValue(event))->trigger();
    QStringList expected;
    for (ViewCEvent event : captureEvents())
        expected << rawValue(event);
    EXPECT_EQ(posted, expected);

    // Summary is tag 2 and posts Summary, although the third shortcut name is Chat.
    posted.clear();
    item(QStringLiteral("Capture Summary"))->trigger();
    EXPECT_EQ(posted, QStringList{QStringLiteral("Capture Summary")});
}

TEST_F(MenuManagerTest, ATagOutsideZeroToSixPostsNothing)
{
    // Negative, too large, null and non-numeric tags all post nothing.
    const QVariant tags[] = {-1, 7, 13, 1000, QVariant(), QStringLiteral("two")};
    for (const QVariant& tag : tags) {
        QAction sender;
        sender.setData(tag);
        delegate->handleEvent(&sender);
    }
    // A null sender posts nothing as well.
    delegate->handleEvent(nullptr);
    EXPECT_TRUE(posted.isEmpty()) << posted.join(QLatin1Char(',')).toStdString();
}

TEST_F(MenuManagerTest, TheOtherItemsReachTheDelegate)
{
    item(QStringLiteral("Preferences"))->trigger();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());

    item(QStringLiteral("Check Update"))->trigger();
    // The fixture's fake updater counts checks started by the user.
    EXPECT_EQ(updater->userChecks, 1);
}

TEST_F(MenuManagerTest, CaptureItemsShowTheirShortcutAsItChanges)
{
    QAction* todo = item(QStringLiteral("Capture TODO"));
    EXPECT_TRUE(todo->shortcut().isEmpty()) << "no shortcut on a fresh account";

    shortcuts->setShortcut(QStringLiteral("Capture TODO"),
                           platform::Shortcut{0x11, platform::CarbonModifier::control | platform::CarbonModifier::option});
    EXPECT_EQ(todo->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
    EXPECT_TRUE(item(QStringLiteral("Capture Explain"))->shortcut().isEmpty());

    // Clearing with `nullopt` takes the keys off the item.
    shortcuts->setShortcut(QStringLiteral("Capture TODO"), std::nullopt);
    EXPECT_TRUE(todo->shortcut().isEmpty());
}

TEST_F(MenuManagerTest, KeysOfTheOpenMenuTriggerTheirItems)
{
    shortcuts->setShortcut(QStringLiteral("Capture Chat"), platform::Shortcut{0x08, platform::CarbonModifier::control});
    // Sent straight to the menu, with no X server; Control-C matches the Chat shortcut just set.
    QKeyEvent chat(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(manager->menu(), &chat);
    EXPECT_EQ(posted, QStringList{QStringLiteral("Capture Chat")});

    // The fixed Control-comma shortcut of Preferences works the same way.
    QKeyEvent preferences(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier);
    QCoreApplication::sendEvent(manager->menu(), &preferences);
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
}

} // namespace
