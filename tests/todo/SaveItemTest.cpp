// Runs with TZ=Europe/Berlin.
#include "fakes/FakeCalendarStore.h"
#include "support/TaskRunner.h"
#include "todo/ReminderService.h"
#include "todo/TodoErrors.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::CalendarAuthorization;
using platform::CalendarEntity;
using platform::RecurrenceFrequency;

namespace {

// Parses ISO-8601 text into UTC, so expected moments do not depend on the TZ setting.
QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Builds one entry whose save reason picks an event or a reminder; every test starts from these
// fields.
EventResponse item(const QString& reason)
{
    EventResponse item;
    item.title = "Dentist";
    item.description = "Bring the card";
    item.startDate = utc("2024-05-01T08:30:15Z"); // 10:30:15 in Berlin
    item.saveReason = reason;
    return item;
}

} // namespace

class SaveItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.setCalendars(CalendarEntity::event, {{"work", "Work", "Local", {}, true},
                                                   {"holidays", "Holidays", "Local", {}, false},
                                                   {"home", "Home", "Local", {}, true}});
        store.setCalendars(CalendarEntity::reminder, {{"todo", "Todo", "Local", {}, true}, {"shop", "Shop", "Local", {}, true}});
        store.setDefault(CalendarEntity::event, "home");
        store.setDefault(CalendarEntity::reminder, "todo");
    }
    void TearDown() override { test::FakeCalendarStore::uninstall(); }

    // Returns the file address the store reports for the saved entry.
    QUrl save(const EventResponse& item) { return test::runTask(service.saveItem(item)); }

    // The fake is installed while members are built, before SetUp fills it.
    test::FakeCalendarStore& store = test::FakeCalendarStore::install();
    ReminderService& service = ReminderService::shared();
};

TEST_F(SaveItemTest, AReminderIsDueAtItsLocalClockTimeWithItsPriority)
{
    EventResponse reminder = item("reminder");
    reminder.priority = "High";
    reminder.endDate = utc("2024-05-03T08:00:00Z");
    // End date and all-day are set but do not reach the reminder: only the due time, notes,
    // priority and list are saved.
    reminder.allDay = true;
    reminder.todoStoreID = "shop";
    const QUrl link = save(reminder);

    ASSERT_EQ(store.savedReminders().size(), 1);
    const platform::NewReminder saved = store.savedReminders()[0];
    EXPECT_EQ(saved.title, "Dentist");
    EXPECT_EQ(saved.notes, "Bring the card");
    // The due time is local clock components with seconds kept: 08:30:15Z is 10:30:15 in Berlin
    // summer time (UTC+2).
    EXPECT_EQ(saved.due, (platform::DateComponents{2024, 5, 1, 10, 30, 15}));
    EXPECT_EQ(saved.priority, 1);
    EXPECT_EQ(saved.calendarIdentifier, "shop");
    EXPECT_FALSE(saved.recurrence.has_value());
    EXPECT_EQ(link, QUrl("file:///fake/shop/entry-1.ics"));
    EXPECT_TRUE(store.savedEvents().isEmpty());
}

TEST_F(SaveItemTest, PriorityAndFrequencyWordsMapInAnyCase)
{
    // Priority words match without case: high gives 1 and medium gives 5. Anything else, including
    // an empty word or none, gives 9.
    const std::pair<std::optional<QString>, int> priorities[] = {
        {QString("high"), 1}, {QString("HIGH"), 1}, {QString("Medium"), 5}, {QString("MEDIUM"), 5},
        {QString("low"), 9},  {QString("urgent"), 9}, {QString(""), 9},     {std::nullopt, 9},
    };
    for (const auto& [word, expected] : priorities) {
        EventResponse reminder = item("reminder");
        reminder.priority = word;
        save(reminder);
        EXPECT_EQ(store.savedReminders().last().priority, expected) << word.value_or("<none>").toStdString();
    }

    // Frequency words match without case, and an unknown or empty word becomes daily. The interval
    // and end pass through unchanged.
    const std::pair<QString, RecurrenceFrequency> frequencies[] = {
        {"daily", RecurrenceFrequency::daily},     {"Weekly", RecurrenceFrequency::weekly},
        {"MONTHLY", RecurrenceFrequency::monthly}, {"yearly", RecurrenceFrequency::yearly},
        {"fortnightly", RecurrenceFrequency::daily}, {"", RecurrenceFrequency::daily},
    };
    for (const auto& [word, expected] : frequencies) {
        EventResponse event = item("calendar");
        event.recurrence = Recurrence{word, 2, utc("2024-12-31T00:00:00Z")};
        save(event);
        const auto rule = store.savedEvents().last().recurrence;
        ASSERT_TRUE(rule.has_value());
        EXPECT_EQ(rule->frequency, expected) << word.toStdString();
        EXPECT_EQ(rule->interval, 2);
        EXPECT_EQ(rule->end, utc("2024-12-31T00:00:00Z"));
    }
}

TEST_F(SaveItemTest, AnEventWithoutEndLastsAnHourAndIsNotAllDay)
{
    EventResponse event = item("calendar");
    event.priority = "high";
    event.todoStoreID = "work";
    save(event);
    ASSERT_EQ(store.savedEvents().size(), 1);
    const platform::NewEvent saved = store.savedEvents()[0];
    // With no end date, the event ends 3600 s after its start and is not all-day.
    EXPECT_EQ(saved.start, event.startDate);
    EXPECT_EQ(saved.end, event.startDate.addSecs(3600));
    EXPECT_FALSE(saved.allDay);
    EXPECT_EQ(saved.calendarIdentifier, "work");
    EXPECT_EQ(saved.notes, "Bring the card");

    // A given end date and the all-day flag are both kept.
    event.endDate = utc("2024-05-02T08:00:00Z");
    event.allDay = true;
    save(event);
    EXPECT_EQ(store.savedEvents().last().end, utc("2024-05-02T08:00:00Z"));
    EXPECT_TRUE(store.savedEvents().last().allDay);
}

TEST_F(SaveItemTest, TheListIsTheOneNamedElseTheDefault)
{
    struct Case {
        const char* reason;
        std::optional<QString> id;
        QString expected;
    };
    // An id is used only when it is exactly a calendar id of the entry's kind. A title like
    // "Work", a path, or an empty string falls back to the default.
    const Case cases[] = {
        {"calendar", QString("holidays"), "holidays"}, // read-only calendars are not filtered here
        {"calendar", std::nullopt, "home"},
        {"calendar", QString("Work"), "home"},
        {"calendar", QString("../../etc"), "home"},
        {"calendar", QString("/tmp/work"), "home"},
        {"reminder", QString("todo/../shop"), "todo"},
        {"reminder", QString(""), "todo"},
        {"reminder", QString("shop"), "shop"},
    };
    for (const Case& c : cases) {
        EventResponse entry = item(c.reason);
        entry.todoStoreID = c.id;
        const QUrl link = save(entry);
        const QString chosen = QString(c.reason) == "calendar" ? store.savedEvents().last().calendarIdentifier
                                                               : store.savedReminders().last().calendarIdentifier;
        EXPECT_EQ(chosen, c.expected) << c.id.value_or("<none>").toStdString();
        // The link's folder shows which calendar the store wrote to.
        EXPECT_TRUE(link.toString().startsWith("file:///fake/" + c.expected + "/"));
    }
}

TEST_F(SaveItemTest, OnlyTheTwoExactSaveReasonsAreSaved)
{
    // The reason must be exactly "calendar" or "reminder"; a different case, an empty string or
    // none throws invalidSaveOption before the store is touched.
    for (const std::optional<QString>& reason : {std::optional<QString>("Calendar"), std::optional<QString>("REMINDER"),
                                                 std::optional<QString>(""), std::optional<QString>()}) {
        EventResponse entry = item("calendar");
        entry.saveReason = reason;
        try {
            save(entry);
            ADD_FAILURE() << "saved with " << reason.value_or("<none>").toStdString();
        } catch (const TODOError& error) {
            EXPECT_EQ(error.errorCase(), TODOError::Case::invalidSaveOption);
        }
    }
    EXPECT_TRUE(store.savedEvents().isEmpty());
    EXPECT_TRUE(store.savedReminders().isEmpty());
}

TEST_F(SaveItemTest, AnEventNeedsFullAccessAReminderDoesNotAsk)
{
    // Each status other than full access refuses the event with RemindersError accessDenied. The
    // reminder that follows is saved anyway, giving four reminders, and no access is ever
    // requested.
    for (CalendarAuthorization status : {CalendarAuthorization::writeOnly, CalendarAuthorization::denied,
                                         CalendarAuthorization::notDetermined, CalendarAuthorization::restricted}) {
        store.setAuthorization(status);
        try {
            save(item("calendar"));
            ADD_FAILURE() << "saved with status " << int(status);
        } catch (const RemindersError& error) {
            EXPECT_EQ(error.errorCase(), RemindersError::Case::accessDenied);
        }
        save(item("reminder"));
    }
    EXPECT_TRUE(store.savedEvents().isEmpty());
    EXPECT_EQ(store.savedReminders().size(), 4);
    EXPECT_TRUE(store.accessRequests().isEmpty());
}

TEST_F(SaveItemTest, TheStoresRefusalIsPassedOnUnchanged)
{
    // The store's error is rethrown with its domain, code and text unchanged, for both kinds of
    // entry.
    store.setSaveError(Error("orvantix.calendar", 102, "Could not save the file: Read-only file system"));
    for (const char* reason : {"calendar", "reminder"}) {
        try {
            save(item(reason));
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "orvantix.calendar");
            EXPECT_EQ(error.code(), 102);
            EXPECT_EQ(error.description(), "Could not save the file: Read-only file system");
        }
    }
}

TEST_F(SaveItemTest, ASavedEntryWithoutAnAddressIsStillASuccess)
{
    // An entry saved with no file address returns an empty URL rather than failing.
    store.setSavedEntry(platform::SavedCalendarEntry{});
    EXPECT_TRUE(save(item("calendar")).isEmpty());
    EXPECT_EQ(store.savedEvents().size(), 1);
}
