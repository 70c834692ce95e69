// The settings window as the application shows it: the window of the
// application delegate with the shipped pages, and the tray menu beside it.
#include "PageTestTools.h"
#include "app/AppComponents.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "app/PageWindow.h"
#include "app/ShellFixture.h"
#include "platform/shortcuts/ShortcutRecorder.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsSettingsView.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace orvantix;
using Tab = SettingsView::Tab;

namespace {

// Adds a fake launch at login to the shell fixture for each test and removes it again before the
// shell fixture tears down, the reverse of the setup order.
class SettingsWindowTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        platform::LaunchAtLogin::setInstance(std::make_unique<test::FakeLaunchAtLogin>());
    }
    void TearDown() override
    {
        platform::LaunchAtLogin::setInstance(nullptr);
        ShellFixture::TearDown();
    }

    // Opens the preferences through the delegate and returns its settings window's page as a
    // SettingsView, or null when the page has another type.
    static SettingsView* openSettings(AppDelegate& delegate)
    {
        delegate.openPreferences();
        return qobject_cast<SettingsView*>(delegate.settingsWindow()->page());
    }
};

TEST_F(SettingsWindowTest, TheWindowKeepsItsLastTabForTheRunAndWritesNothing)
{
    {
        AppDelegate delegate(defaultAppComponents());
        SettingsView* view = openSettings(delegate);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->selectedTab(), Tab::general);
        // Every tab is visited once and the run ends on Shortcuts, which is the tab the reopened
        // window must show.
        for (Tab tab : SettingsView::allTabs())
            QTest::mouseClick(view->tabButton(tab), Qt::LeftButton);
        QTest::mouseClick(view->tabButton(Tab::shortcuts), Qt::LeftButton);

        delegate.settingsWindow()->close();
        // The same view object comes back after closing and reopening, with its selected tab and
        // visible page kept.
        EXPECT_EQ(openSettings(delegate), view);
        EXPECT_EQ(view->selectedTab(), Tab::shortcuts);
        EXPECT_TRUE(view->currentPage()->isVisible());
        EXPECT_TRUE(qobject_cast<ShortcutsSettingsView*>(view->currentPage()));
        delegate.settingsWindow()->close();
    }
    // The first delegate has been destroyed at the end of the block, and still no settings file
    // exists.
    EXPECT_FALSE(test::settingsFileExists()) << "opening and closing the window stores nothing";

    // The next launch starts on General.
    AppDelegate next(defaultAppComponents());
    // A new delegate starts on General, so the last tab is kept only for the run and is never
    // stored.
    EXPECT_EQ(openSettings(next)->selectedTab(), Tab::general);
}

TEST_F(SettingsWindowTest, AShortcutRecordedInTheWindowDrivesTheMenuAndTheGlobalKeys)
{
    const QString summary = QStringLiteral("Capture Summary");
    AppDelegate delegate(defaultAppComponents());
    MenuManager menu(statusItem, shortcuts);
    menu.setupMenu(delegate);
    // The menu is set up and the hot keys are registered before recording, so the recorded
    // shortcut has to reach both the menu item and the global keys that already exist.
    delegate.registerHotKeys();
    QAction* item = nullptr;
    for (QAction* action : menu.menu()->actions()) {
        if (action->text() == summary)
            item = action;
    }
    ASSERT_NE(item, nullptr);

    SettingsView* view = openSettings(delegate);
    QTest::mouseClick(view->tabButton(Tab::shortcuts), Qt::LeftButton);
    auto* page = qobject_cast<ShortcutsSettingsView*>(view->currentPage());
    // Index 3 is the recorder for Capture Summary in the page's order, which the next assertion
    // checks before anything is clicked.
    platform::ShortcutRecorder* recorder = page->recorders().at(3);
    ASSERT_EQ(recorder->name(), summary);
    QTest::mouseClick(recorder->findChild<QPushButton*>(), Qt::LeftButton);
    QTest::keyClick(recorder, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);

    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    // Releasing the fake's summary shortcut posts the summary exactly once.
    EXPECT_TRUE(shortcuts->release(summary));
    EXPECT_EQ(posted, QStringList{summary});

    // The clear button takes the shortcut off the menu item, and the fake then has no summary
    // shortcut to release.
    QTest::mouseClick(recorder->findChild<QToolButton*>(), Qt::LeftButton);
    EXPECT_TRUE(item->shortcut().isEmpty());
    EXPECT_FALSE(shortcuts->release(summary));
}

} // namespace
