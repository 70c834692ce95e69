// Runs with TZ=Europe/Berlin.
#include "ai/DateUtility.h"
#include "ai/PromptService.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeCalendarStore.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "todo/TodoErrors.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace orvantix;
using platform::CalendarEntity;

namespace {

// Only the gender is set, so every prompt here ends with "GenderInfo: unspecified".
const PromptContext roleOnly{std::nullopt, std::nullopt, QStringLiteral("unspecified"), std::nullopt};

// The full expected system prompt for 10:05 on 2024-01-31 in Berlin, with both list kinds offered
// and the day parts set in SetUp.
const char* const wholeSystemPrompt =
    R"(Act as a TODO manager and NLP parser. You should generate a TODO list based on the recognized text.

here's the response JSON structure:
{
  "title": <Task title>,
  "priority": <Task priority. Only pick the value from this list: "low", "medium", "high". Use the "high" priority if the task text specifies a word such as "urgent", "important", or an exclamation mark.>, leave empty if can not decide,
  "description": <Task description. A human-readable description of rewrite for the origin task text.>,
  "listTitle": <Task list title, such as the reminder list name or the calendar name.>,
  "startDate": <Task start date.  Use sensible defaults for common timeframes (e.g 09:00 for "morning", 14:00 for "afternoon", 19:00 for "evening"). A number with "a" or "p" appended (e.g. "1p" or "8a") should be treated as AM or PM. Never use dates before ${today} unless the specific month/day/year is provided. If the user includes a time before 10:05 and no date, assume they mean tomorrow>,
  "endDate": <Task end date. Keep the same format as startDate.>,
  "location": <Task location. If the task text specifies an location, include it here.>,
  "recurrence": {
    "frequency": <Recurrence frequency. Only pick the value from this list: "daily", "weekly", "monthly", "yearly".>,
    "interval": <Recurrence interval. An integer greater than 0 that specifies how often a pattern repeats. If a recurrence frequency is "weekly" rule and the interval is 1, then the pattern repeats every week. If a recurrence frequency is "monthly" rule and the interval is 3, then the pattern repeats every 3 months.>,
    "endDate": <Recurrence end date. A full day date (YYYY-MM-DD). If no end date is specified, the recurrence will repeat forever.>
  }
}

The following rules you must follow: You MUST return a valid, parsable JSON object, do not add any comments in the JSON; startDate or the endDate must in the ISO Date with format yyyy-MM-dd'T'HH:mm:ss.SSS'Z' and consider my timezone; Only the title key must in the response, if you can not make sure the other keys, do not contain the key in the response json.; The title is made up of all the words you can't parse, in order. NEVER drop words.; Don't include a time unless specifically indicated by the user.; Any text in quotes should be taken in its entirely as the task's title, and not interpreted for dates, priority, lists, etc.; Today is 2024-01-31 and current time is 10:05, timezone is Europe/Berlin.; Pay special attention to 'this' vs 'next' day of the week.; The weekend begins on Saturday and the week begins on Monday. (e.g. tasks for 'next week' would be scheduled for the upcoming Monday.; Any recurring task MUST include a startDate. If no due date is specified, use one that makes the most sense.; choose the listTitle from corresponding list: Local - Calendar, Home - Work; Local - Reminders. if there is startDate & endDate, choose from the titles before ';' in lists; Tody is Wednesday, Tomorrow is Thursday; This Month is January, Next Month is February; This Year is 2024, Next Year is 2025

You can generate better response by the context information: GenderInfo: unspecified)";

QDateTime utc(const char* iso)
{
    // Parses an ISO time with its offset and converts it to UTC, so each "Z" time in these tests
    // names exactly that instant.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// The rules part of a system prompt, one rule per entry.
QStringList rulesOf(const QString& system)
{
    // The rules sit between this header and the context header. Splitting on "; " gives one entry
    // per rule, unless a rule holds "; " itself.
    const QString start = "The following rules you must follow: ";
    const qsizetype from = system.indexOf(start) + start.size();
    const qsizetype to = system.indexOf("\n\nYou can generate better response");
    return system.mid(from, to - from).split("; ");
}

} // namespace

class TodoPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed English locale keeps the weekday names, month names and time format in the
        // prompt stable on any machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        setNow("2024-01-31T09:05:00Z"); // 10:05 in Berlin
        // Two event calendars and one reminder list; their source and title give the entries
        // "Local - Calendar, Home - Work" and "Local - Reminders".
        store.setCalendars(CalendarEntity::event,
                           {{"calendar", "Calendar", "Local", {}, true}, {"work", "Work", "Home", {}, true}});
        store.setCalendars(CalendarEntity::reminder, {{"reminders", "Reminders", "Local", {}, true}});
        // Day parts are stored in seconds. 28800, 46800 and 64800 are 08:00, 13:00 and 18:00 UTC
        // on 1 January 1970, which Berlin's winter time shows as 09:00, 14:00 and 19:00.
        sharedDefaults().setValue(SettingsKey::morning, 28800);
        sharedDefaults().setValue(SettingsKey::afternoon, 46800);
        sharedDefaults().setValue(SettingsKey::evening, 64800);
    }
    void TearDown() override
    {
        // The store, the clock and the default locale are process-wide, so each is put back for
        // the next test.
        test::FakeCalendarStore::uninstall();
        DateUtility::setClock({});
        QLocale::setDefault(QLocale::system());
    }

    void setNow(const char* iso)
    {
        const QDateTime now = utc(iso);
        // The clock returns this one instant on every call, so all the date rules within a build
        // agree.
        DateUtility::setClock([now] { return now; });
    }
    void setOption(const std::optional<QString>& option)
    {
        // Removing the key tests the unset case, rather than storing some value.
        if (option)
            sharedDefaults().setValue(SettingsKey::todoSaveOption, *option);
        else
            sharedDefaults().remove(SettingsKey::todoSaveOption);
    }
    PromptPair build(const QString& text = "Dentist tomorrow 10am")
    {
        return test::runTask(PromptService::shared().todoPrompt(text, roleOnly));
    }

    test::TestSettings settings;
    // Installed when the fixture is built, before SetUp fills it; it is uninstalled in TearDown.
    test::FakeCalendarStore& store = test::FakeCalendarStore::install();
};

TEST_F(TodoPromptTest, WholePromptWithBothListsAndTheDayParts)
{
    // This option offers both list kinds, giving the two lists joined by "; " in the expected list
    // rule.
    setOption("Enddates to Calendar, others to Reminders");
    const PromptPair pair = build("Call \"Mum\"\nurgent!");
    EXPECT_EQ(pair.system.toStdString(), wholeSystemPrompt);
    EXPECT_EQ(pair.user, "Task text: \"Call \"Mum\"\nurgent!\"");
    // Fourteen rules, plus one because the list rule splits at its own "; " between the event
    // lists and the reminder lists.
    EXPECT_EQ(rulesOf(pair.system).size(), 14 + 1); // rule 11 holds a "; " of its own
    // Access is asked for the event lists first, then the reminder lists, once each.
    EXPECT_EQ(store.accessRequests(), (QList<CalendarEntity>{CalendarEntity::event, CalendarEntity::reminder}));
}

TEST_F(TodoPromptTest, TheSaveOptionPicksTheListsOffered)
{
    struct Case {
        std::optional<QString> option;
        QString lists;
    };
    // Option matching is exact. An unset key reads as the calendar option, and a value in other
    // letter case matches neither known option, so both lists are offered.
    const Case cases[] = {
        // Unset reads as "Always To Apple Calendar", like every other reader.
        {std::nullopt, "Local - Calendar, Home - Work"},
        {QString("Always To Apple Calendar"), "Local - Calendar, Home - Work"},
        {QString("Always To Apple Reminders"), "Local - Reminders"},
        {QString("Enddates to Calendar, others to Reminders"), "Local - Calendar, Home - Work; Local - Reminders"},
        {QString("always to apple reminders"), "Local - Calendar, Home - Work; Local - Reminders"},
    };
    for (const Case& c : cases) {
        setOption(c.option);
        EXPECT_TRUE(build().system.contains("choose the listTitle from corresponding list: " + c.lists
                                            + ". if there is startDate & endDate, choose from the titles before ';' in lists"))
            << c.option.value_or("<unset>").toStdString();
    }

    // With no lists of either kind both halves are empty, leaving only the "; " separator before
    // the period.
    store.setCalendars(CalendarEntity::event, {});
    store.setCalendars(CalendarEntity::reminder, {});
    setOption("Enddates to Calendar, others to Reminders");
    EXPECT_TRUE(build().system.contains("corresponding list: ; . if there is"));
}

TEST_F(TodoPromptTest, DateRulesFollowTheClockAcrossMonthAndYearEnds)
{
    struct Case {
        const char* now;
        QString today;
        QString weekdays;
        QString months;
        QString years;
    };
    // Berlin is UTC+1 in all three cases. One is just before midnight at year end, one is just
    // after it and already New Year's Day, and one falls on the day summer time starts, when 00:30
    // UTC is still an hour ahead.
    const Case cases[] = {
        {"2024-12-31T22:59:00Z", "Today is 2024-12-31 and current time is 23:59, timezone is Europe/Berlin.",
         "Tody is Tuesday, Tomorrow is Wednesday", "This Month is December, Next Month is January",
         "This Year is 2024, Next Year is 2025"},
        // Already the next day in Berlin.
        {"2024-12-31T23:30:00Z", "Today is 2025-01-01 and current time is 00:30, timezone is Europe/Berlin.",
         "Tody is Wednesday, Tomorrow is Thursday", "This Month is January, Next Month is February",
         "This Year is 2025, Next Year is 2026"},
        {"2024-03-31T00:30:00Z", "Today is 2024-03-31 and current time is 01:30, timezone is Europe/Berlin.",
         "Tody is Sunday, Tomorrow is Monday", "This Month is March, Next Month is April",
         "This Year is 2024, Next Year is 2025"},
    };
    // Reminders only, so the list rule holds no "; " and the rules split into exactly fourteen.
    // Today is at index 6, and the day, month and year names are at 11 to 13.
    setOption("Always To Apple Reminders");
    for (const Case& c : cases) {
        setNow(c.now);
        const QStringList rules = rulesOf(build().system);
        ASSERT_EQ(rules.size(), 14);
        EXPECT_EQ(rules[6], c.today) << c.now;
        EXPECT_EQ(rules[11], c.weekdays) << c.now;
        EXPECT_EQ(rules[12], c.months) << c.now;
        EXPECT_EQ(rules[13], c.years) << c.now;
    }
}

TEST_F(TodoPromptTest, NamesAndTimesFollowTheUsersLocale)
{
    // Weekday and month names follow the default locale, while the day-part times keep the HH:mm
    // form.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString system = build().system;
    EXPECT_TRUE(system.contains("Tody is Mittwoch, Tomorrow is Donnerstag"));
    EXPECT_TRUE(system.contains("This Month is Januar, Next Month is Februar"));
    EXPECT_TRUE(system.contains("(e.g 09:00 for \"morning\", 14:00 for \"afternoon\", 19:00 for \"evening\")"));
}

TEST_F(TodoPromptTest, UnsetDayPartsAreTheTimesTheSceneTabShows)
{
    // 08:00, 13:00 and 18:00 UTC on 1 January 1970, in Berlin's winter time;
    // a value no picker can show counts as unset too.
    for (const QString& key : {SettingsKey::morning, SettingsKey::afternoon, SettingsKey::evening})
        sharedDefaults().remove(key);
    // Unset keys give the same 09:00, 14:00 and 19:00 as the SetUp values.
    EXPECT_EQ(PromptService::dayPeriodTimes(), (QStringList{"09:00", "14:00", "19:00"}));
    EXPECT_TRUE(build().system.contains("(e.g 09:00 for \"morning\", 14:00 for \"afternoon\", 19:00 for \"evening\")"));

    // A string and a number too large for any time both fall back to their defaults. 0 is a real
    // time, midnight UTC, which is 01:00 in Berlin.
    sharedDefaults().setValue(SettingsKey::morning, QStringLiteral("early"));
    sharedDefaults().setValue(SettingsKey::evening, 1e300);
    sharedDefaults().setValue(SettingsKey::afternoon, 0);
    EXPECT_EQ(PromptService::dayPeriodTimes(), (QStringList{"09:00", "01:00", "19:00"}));
}

TEST_F(TodoPromptTest, ARefusedListFailsTheBuild)
{
    // Event access is asked for first, and refusing it ends the build before the reminder lists
    // are asked for.
    store.setAccess(CalendarEntity::event, false);
    try {
        build();
        ADD_FAILURE() << "built";
    } catch (const TODOError& error) {
        EXPECT_EQ(error.errorCase(), TODOError::Case::accessDenied);
    }
    // The reminder lists were not asked for.
    EXPECT_EQ(store.accessRequests(), QList<CalendarEntity>{CalendarEntity::event});

    store.setAccess(CalendarEntity::event, true);
    // Reminder access is asked for after event access is granted, and its refusal also fails the
    // build. Requests add up across builds in the one store.
    store.setAccess(CalendarEntity::reminder, false);
    EXPECT_THROW(build(), TODOError);
    EXPECT_EQ(store.accessRequests(),
              (QList<CalendarEntity>{CalendarEntity::event, CalendarEntity::event, CalendarEntity::reminder}));
}
