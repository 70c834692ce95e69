/*
 * Tests the settings window's tab strip on its own: the four tab titles and their order, which
 * page a click or a key shows, that a page rereads stored settings when shown again, and that the
 * titles go through Qt's translators. Each test builds a SettingsView on the PageFixture's fresh
 * settings and fake launch at login, with a fake GlobalShortcuts installed in SetUp. The checks go
 * through selectedTab, tabButton and currentPage, and showsPageOf confirms that the visible page
 * has the type that belongs to the tab. Several tests also check that the settings file was never
 * created.
 */
#include "PageTestTools.h"
#include "core/SettingsKeys.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "settings/AISceneSettingsView.h"
#include "settings/AboutSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsSettingsView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTranslator>

using namespace orvantix;
using Tab = SettingsView::Tab;

namespace {

// Translates the tab titles of the settings window and nothing else.
class TabTranslator : public QTranslator {
public:
    // Only the pair of context "SettingsView" and source "Scene" gets a translation; every other
    // pair gets an empty string, which Qt takes as no translation, so those titles keep their
    // English source.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArrayView(context) == "SettingsView" && QByteArrayView(source) == "Scene")
            return QStringLiteral("Szene");
        return {};
    }
    // No file is ever loaded into this translator, so the base class would report it as empty; it
    // answers false because its entries come from translate instead.
    bool isEmpty() const override { return false; }
};

// A missing or hidden current page gives false whatever the tab; otherwise the result is true only
// when the page casts to the view type of that tab.
bool showsPageOf(const SettingsView& view, Tab tab)
{
    QWidget* page = view.currentPage();
    if (!page || !page->isVisible())
        return false;
    switch (tab) {
    case Tab::general: return qobject_cast<GeneralSettingsView*>(page);
    case Tab::scene: return qobject_cast<AISceneSettingsView*>(page);
    case Tab::shortcuts: return qobject_cast<ShortcutsSettingsView*>(page);
    case Tab::about: return qobject_cast<AboutSettingsView*>(page);
    }
    // Reached only for a Tab value outside the four cases.
    return false;
}

class SettingsViewTest : public test::PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // The fake goes in after the page fixture's setup and before any test builds a view, so
        // every view built here finds it in place.
        platform::GlobalShortcuts::setInstance(std::make_unique<test::FakeGlobalShortcuts>());
    }
};

TEST_F(SettingsViewTest, FourTabsInOrderStartingOnGeneral)
{
    SettingsView view;
    view.show();
    QStringList titles;
    for (Tab tab : SettingsView::allTabs())
        titles << view.tabButton(tab)->text();
    EXPECT_EQ(titles, (QStringList{"General", "Scene", "Shortcuts", "About"}));
    EXPECT_EQ(view.selectedTab(), Tab::general);
    EXPECT_TRUE(view.tabButton(Tab::general)->isChecked());
    EXPECT_TRUE(showsPageOf(view, Tab::general));

    // A tab from its text: exactly the four titles.
    EXPECT_EQ(SettingsView::tabFromRawValue(u"Shortcuts"), Tab::shortcuts);
    // Matching is exact: a lowercase title, a trailing blank, an empty string and an unknown word
    // each give nullopt, and the streamed text names the input that failed.
    for (const char* other : {"shortcuts", "Shortcuts ", "", "Preferences"})
        EXPECT_EQ(SettingsView::tabFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST_F(SettingsViewTest, ASegmentShowsItsPageAtOnceAndNothingIsWritten)
{
    SettingsView view;
    view.show();
    // The sequence also goes back to a tab shown earlier and visits About twice, so returning to a
    // page is covered, not only first visits.
    for (Tab tab : {Tab::scene, Tab::shortcuts, Tab::about, Tab::general, Tab::about}) {
        QTest::mouseClick(view.tabButton(tab), Qt::LeftButton);
        EXPECT_EQ(view.selectedTab(), tab);
        EXPECT_TRUE(view.tabButton(tab)->isChecked());
        // No event is processed in between: no transition runs.
        EXPECT_TRUE(showsPageOf(view, tab)) << SettingsView::rawValue(tab).toStdString();
        // After each click exactly one page of the four types exists as a child, so the view keeps
        // only the current page rather than one per visited tab.
        EXPECT_EQ(view.findChildren<GeneralSettingsView*>().size() + view.findChildren<AISceneSettingsView*>().size()
                      + view.findChildren<ShortcutsSettingsView*>().size()
                      + view.findChildren<AboutSettingsView*>().size(),
                  1);
    }
    EXPECT_FALSE(test::settingsFileExists());
}

TEST_F(SettingsViewTest, TheKeyboardStepsThroughTheTabs)
{
    SettingsView view;
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Ctrl+PageDown and Ctrl+Tab each step forward, General to Scene to Shortcuts; the three
    // Ctrl+PageUp presses then go to Scene, General and, wrapping past the first tab, About.
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view.selectedTab(), Tab::scene);
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(view.selectedTab(), Tab::shortcuts);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view.selectedTab(), Tab::about) << "wraps around";
    EXPECT_TRUE(showsPageOf(view, Tab::about));
}

TEST_F(SettingsViewTest, APageShowsWhatIsStoredWhenItIsShownAgain)
{
    SettingsView view;
    view.show();
    // choose picks German with the keyboard, as a user would, so the page stores it; leaving the
    // tab and coming back must show German again.
    test::choose(qobject_cast<GeneralSettingsView*>(view.currentPage())->outputLanguagePicker(),
                 QStringLiteral("German"));
    QTest::mouseClick(view.tabButton(Tab::scene), Qt::LeftButton);
    QTest::mouseClick(view.tabButton(Tab::general), Qt::LeftButton);
    EXPECT_EQ(qobject_cast<GeneralSettingsView*>(view.currentPage())->outputLanguagePicker()->currentText(),
              QStringLiteral("German"));

    // Changed elsewhere while the window was closed.
    view.hide();
    // The value is written straight to the store while the window is hidden, so the French shown
    // afterwards can only come from the page rereading the store when it is shown.
    sharedDefaults().setValue(SettingsKey::aiOutputLanguage, QStringLiteral("French"));
    view.show();
    EXPECT_EQ(view.selectedTab(), Tab::general);
    EXPECT_EQ(qobject_cast<GeneralSettingsView*>(view.currentPage())->outputLanguagePicker()->currentText(),
              QStringLiteral("French"));
}

TEST_F(SettingsViewTest, TabTitlesFollowTheTranslationTables)
{
    TabTranslator translator;
    // The translator is installed only while the view is being built; titles that are still
    // translated after it has been removed show that they were set at construction.
    QCoreApplication::installTranslator(&translator);
    SettingsView view;
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(view.tabButton(Tab::scene)->text(), QStringLiteral("Szene"));
    EXPECT_EQ(view.tabButton(Tab::general)->text(), QStringLiteral("General")) << "no entry: the English title";
}

} // namespace
