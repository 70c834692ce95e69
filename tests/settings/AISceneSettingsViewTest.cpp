// Runs in UTC and, as a second program, two hours east of UTC (TZ=Etc/GMT-2),
// where the suite has a name of its own.
#include "PageTestTools.h"
#include "core/SettingsKeys.h"
#include "settings/AISceneSettingsView.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QTimeZone>

#ifndef SCENE_TAB_SUITE
// The suite is named here only when the build has not already named it, so the same tests can
// compile a second time under another fixture name.
#define SCENE_TAB_SUITE AISceneSettingsViewTest
#endif

using namespace orvantix;

namespace {

// Hours east of UTC on 1 January 1970 in this process's time zone.
int hoursEastOfUTC()
{
    // The offset comes back in seconds, and integer division turns it into whole hours: Etc/GMT-2
    // gives 7200 / 3600 = 2, and UTC gives 0.
    return QDateTime(QDate(1970, 1, 1), QTime(12, 0)).offsetFromUtc() / 3600;
}

// Types a time of day into a picker, hour then minute.
void typeTime(QDateTimeEdit* picker, const QString& hour, const QString& minute)
{
    picker->setFocus();
    // Selecting the section first makes the typed digits fill only that section, so "07" lands in
    // the hour and "30" in the minute.
    picker->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(picker, hour);
    picker->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(picker, minute);
}

// SetUp refuses any zone but the two the expectations are written for, because every expected time
// below is shifted by hoursEastOfUTC().
class SCENE_TAB_SUITE : public test::PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        const QByteArray zone = qgetenv("TZ");
        ASSERT_TRUE(zone == "UTC" || zone == "Etc/GMT-2") << "run through ctest: " << zone.constData();
    }

    // Each call builds a new view that reads the stored settings afresh, which the tests use to
    // check what was written.
    std::unique_ptr<AISceneSettingsView> openPage()
    {
        auto page = std::make_unique<AISceneSettingsView>();
        page->show();
        return page;
    }
};

TEST_F(SCENE_TAB_SUITE, AFreshAccountShowsTheDefaultsInLocalTimeAndStoresNothing)
{
    const auto page = openPage();
    const int east = hoursEastOfUTC();
    // The defaults are 08:00, 13:00 and 18:00 in UTC, shown in local time: two hours east they
    // read 10:00, 15:00 and 20:00.
    EXPECT_EQ(page->morningPicker()->time(), QTime(8 + east, 0));
    EXPECT_EQ(page->afternoonPicker()->time(), QTime(13 + east, 0));
    EXPECT_EQ(page->eveningPicker()->time(), QTime(18 + east, 0));
    // The shown text uses the HH:mm format, so two hours east it is "10:00".
    EXPECT_EQ(page->morningPicker()->text(), QTime(8 + east, 0).toString(QStringLiteral("HH:mm")));
    // The items say where an item goes on this desktop; each stands for the
    // stored value of its choice.
    EXPECT_EQ(page->saveLocationPicker()->currentText(), QStringLiteral("Always to the Calendar"));
    EXPECT_EQ(page->chatStylePicker()->currentText(), QStringLiteral("unspecified"));
    // The titles and the stored values are compared in order, so the item at each index pairs a
    // title with its stored value.
    EXPECT_EQ(test::itemTitles(page->saveLocationPicker()),
              (QStringList{"Always to the Calendar", "Always to the Reminder List",
                           "With an end date to the Calendar, others to the Reminder List"}));
    EXPECT_EQ(test::itemValues(page->saveLocationPicker()),
              (QStringList{"Always To Apple Calendar", "Always To Apple Reminders",
                           "Enddates to Calendar, others to Reminders"}));
    EXPECT_EQ(test::itemTitles(page->chatStylePicker()), (QStringList{"unspecified", "female", "male"}));
    // Only showing the defaults writes no settings file.
    EXPECT_FALSE(test::settingsFileExists());
}

TEST_F(SCENE_TAB_SUITE, APickedTimeIsStoredAsTheInstantOfThatLocalTimeOnItsDay)
{
    const auto page = openPage();
    typeTime(page->morningPicker(), QStringLiteral("07"), QStringLiteral("30"));
    EXPECT_EQ(page->morningPicker()->time(), QTime(7, 30));
    // 07:30 in UTC is 7.5 hours after the epoch; two hours east it is 5.5.
    const double expected = (7.5 - hoursEastOfUTC()) * 3600;
    EXPECT_DOUBLE_EQ(settings::dayPartStart(SettingsKey::morning), expected);
    // Only the time of day changes, so the stored value is an instant on 1 January 1970.
    EXPECT_EQ(page->morningPicker()->date(), QDate(1970, 1, 1)) << "the picked day stays";

    // Nothing checks the order: an evening before the morning is kept.
    typeTime(page->eveningPicker(), QStringLiteral("06"), QStringLiteral("00"));
    // 06:00 gives 21600 seconds in UTC and 4 × 3600 = 14400 two hours east.
    EXPECT_DOUBLE_EQ(settings::dayPartStart(SettingsKey::evening), (6.0 - hoursEastOfUTC()) * 3600);
    // Only the pickers that were edited are written; the afternoon key stays absent.
    EXPECT_FALSE(sharedDefaults().contains(SettingsKey::afternoon));

    // A new page turns the stored instants back into local times, so 07:30 and 06:00 come back
    // unchanged.
    const auto again = openPage();
    EXPECT_EQ(again->morningPicker()->time(), QTime(7, 30));
    EXPECT_EQ(again->eveningPicker()->time(), QTime(6, 0));
}

TEST_F(SCENE_TAB_SUITE, PickersStoreTheRawValueOfTheChoice)
{
    // A pointer to a member function picks the combo box on each new page, so one loop covers both
    // pickers.
    struct Case {
        QComboBox* (AISceneSettingsView::*picker)() const;
        QString key;
        QString title;
        QString stored;
    };
    const Case cases[] = {
        {&AISceneSettingsView::saveLocationPicker, SettingsKey::todoSaveOption,
         QStringLiteral("With an end date to the Calendar, others to the Reminder List"),
         QStringLiteral("Enddates to Calendar, others to Reminders")},
        {&AISceneSettingsView::saveLocationPicker, SettingsKey::todoSaveOption,
         QStringLiteral("Always to the Reminder List"), QStringLiteral("Always To Apple Reminders")},
        {&AISceneSettingsView::saveLocationPicker, SettingsKey::todoSaveOption,
         QStringLiteral("Always to the Calendar"), QStringLiteral("Always To Apple Calendar")},
        {&AISceneSettingsView::chatStylePicker, SettingsKey::chatStyle, QStringLiteral("female"),
         QStringLiteral("female")},
        {&AISceneSettingsView::chatStylePicker, SettingsKey::chatStyle, QStringLiteral("male"), QStringLiteral("male")},
    };
    for (const Case& c : cases) {
        // The page is a temporary and is destroyed at the end of this statement, so the choice
        // must already be stored when it is picked.
        test::choose((openPage().get()->*c.picker)(), c.title);
        EXPECT_EQ(sharedDefaults().string(c.key), c.stored);
        EXPECT_EQ((openPage().get()->*c.picker)()->currentText(), c.title) << "shown when the tab opens again";
    }
    // The last case stored "male", and chatRole() reads it back from the same key.
    EXPECT_EQ(settings::chatRole(), QStringLiteral("male"));
}

TEST_F(SCENE_TAB_SUITE, StoredValuesThatAreNoChoiceAreShownAsDefaultsAndKept)
{
    // Each value matches no choice: the wrong letter case for both pickers, a text where a time is
    // expected, and 1e300.
    sharedDefaults().setValue(SettingsKey::todoSaveOption, QStringLiteral("always to apple calendar"));
    sharedDefaults().setValue(SettingsKey::chatStyle, QStringLiteral("Female"));
    sharedDefaults().setValue(SettingsKey::morning, QStringLiteral("early"));
    sharedDefaults().setValue(SettingsKey::afternoon, 1e300);
    // A snapshot of the bytes proves that opening the page rewrites none of these values.
    const QByteArray before = test::settingsFileBytes();

    const auto page = openPage();
    EXPECT_EQ(page->saveLocationPicker()->currentText(), QStringLiteral("Always to the Calendar"));
    EXPECT_EQ(page->chatStylePicker()->currentText(), QStringLiteral("unspecified"));
    EXPECT_EQ(page->morningPicker()->time(), QTime(8 + hoursEastOfUTC(), 0));
    EXPECT_EQ(page->afternoonPicker()->time(), QTime(13 + hoursEastOfUTC(), 0));
    EXPECT_EQ(test::settingsFileBytes(), before);
}

} // namespace
