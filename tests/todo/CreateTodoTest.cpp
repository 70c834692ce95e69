// Runs with TZ=Europe/Berlin.
#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "fakes/FakeCalendarStore.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "todo/ReminderService.h"
#include "todo/TodoDateFormats.h"
#include "todo/TodoErrors.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::CalendarEntity;

namespace {

QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

const QString calendarOption = "Always To Apple Calendar";
const QString remindersOption = "Always To Apple Reminders";
const QString byDateOption = "Enddates to Calendar, others to Reminders";

} // namespace

class CreateTodoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TodoDateFormats::shared().reset();
        appLog().setSink([this](AppLog::Level level, const QString& message) { log.append({level, message}); });
        store.setCalendars(CalendarEntity::event, {{"work", "Work", "Local", {}, true}, {"home", "Home", "Local", {}, true}});
        store.setCalendars(CalendarEntity::reminder, {{"todo", "Todo", "Local", {}, true}, {"shop", "Shopping", "Local", {}, true}});
        store.setDefault(CalendarEntity::event, "home");
        store.setDefault(CalendarEntity::reminder, "todo");
    }
    void TearDown() override
    {
        appLog().setSink({});
        test::FakeCalendarStore::uninstall();
        TodoDateFormats::shared().reset();
    }

    EventResponse create(const QString& answer, const std::optional<QString>& option,
                         const QString& recognized = "recognised words")
    {
        if (option)
            sharedDefaults().setValue(SettingsKey::todoSaveOption, *option);
        else
            sharedDefaults().remove(SettingsKey::todoSaveOption);
        return test::runTask(service.createTODO(answer, recognized));
    }

    test::TestSettings settings;
    test::FakeCalendarStore& store = test::FakeCalendarStore::install();
    ReminderService& service = ReminderService::shared();
    QList<std::pair<AppLog::Level, QString>> log;
};

TEST_F(CreateTodoTest, AnAnswerBecomesAnItemUnderEachSaveOption)
{
    const QString dentist = R"({"title": "Dentist", "startDate": "2024-05-01 10:00"})";
    const QString withEnd = R"({"title": "Dentist", "startDate": "2024-05-01 10:00", "endDate": "2024-05-01T12:30:00Z"})";
    const QString badEnd = R"({"title": "Dentist", "startDate": "2024-05-01 10:00", "endDate": "half past"})";
    struct Case {
        const char* name;
        std::optional<QString> option;
        QString answer;
        QString reason;
        std::optional<QDateTime> end;
        QString list;
    };
    const Case cases[] = {
        {"calendar, no end", calendarOption, dentist, "calendar", utc("2024-05-01T09:00:00Z"), "home"},
        {"unset option counts as calendar", std::nullopt, dentist, "calendar", utc("2024-05-01T09:00:00Z"), "home"},
        {"calendar with end", calendarOption, withEnd, "calendar", utc("2024-05-01T10:30:00Z"), "home"},
        {"reminders keep a readable end", remindersOption, withEnd, "reminder", utc("2024-05-01T10:30:00Z"), "todo"},
        {"reminders, no end", remindersOption, dentist, "reminder", std::nullopt, "todo"},
        {"by date with end", byDateOption, withEnd, "calendar", utc("2024-05-01T10:30:00Z"), "home"},
        {"by date, no end", byDateOption, dentist, "reminder", std::nullopt, "todo"},
        {"by date, unreadable end", byDateOption, badEnd, "reminder", std::nullopt, "todo"},
        {"calendar, unreadable end", calendarOption, badEnd, "calendar", utc("2024-05-01T09:00:00Z"), "home"},
    };
    for (const Case& c : cases) {
        const EventResponse item = create(c.answer, c.option);
        EXPECT_EQ(item.title, "Dentist") << c.name;
        EXPECT_EQ(item.startDate, utc("2024-05-01T08:00:00Z")) << c.name;
        EXPECT_EQ(item.saveReason, c.reason) << c.name;
        EXPECT_EQ(item.endDate, c.end) << c.name;
        EXPECT_EQ(item.todoStoreID, c.list) << c.name;
        EXPECT_FALSE(item.allDay.has_value()) << c.name;
        EXPECT_FALSE(item.recurrence.has_value()) << c.name;
    }
}

TEST_F(CreateTodoTest, FieldsAreReadOnlyFromTheirOwnJsonKind)
{
    const EventResponse item = create(R"({"title": 2024, "description": "Bring the card", "startDate": "2024-05-01",
        "allDay": true, "location": ["not", "text"], "priority": "High", "listTitle": "Local - Work"})",
                                      calendarOption);
    EXPECT_EQ(item.title, "2024");
    EXPECT_EQ(item.description, "Bring the card");
    EXPECT_EQ(item.startDate, utc("2024-04-30T22:00:00Z"));
    EXPECT_EQ(item.allDay, true);
    EXPECT_FALSE(item.location.has_value());
    EXPECT_EQ(item.priority, "High");
    EXPECT_EQ(item.todoStoreID, "work");

    const EventResponse other = create(R"({"startDate": "2024-05-01", "allDay": "true", "description": null,
        "location": "Room 4", "priority": 1, "listTitle": "Local - Shopping"})",
                                       remindersOption);
    EXPECT_EQ(other.title, "");
    EXPECT_FALSE(other.allDay.has_value());
    EXPECT_FALSE(other.description.has_value());
    EXPECT_EQ(other.location, "Room 4");
    EXPECT_FALSE(other.priority.has_value());
    EXPECT_EQ(other.todoStoreID, "shop");
}

TEST_F(CreateTodoTest, ARecurrenceNeedsATextFrequencyAndANumericInterval)
{
    struct Case {
        const char* recurrence;
        std::optional<Recurrence> expected;
    };
    const Case cases[] = {
        {R"({"frequency": "weekly", "interval": 2})", Recurrence{"weekly", 2, std::nullopt}},
        {R"({"frequency": "Weekly", "interval": 2.7})", Recurrence{"Weekly", 2, std::nullopt}},
        {R"({"frequency": "daily", "interval": true})", Recurrence{"daily", 1, std::nullopt}},
        {R"({"frequency": "daily", "interval": 0})", Recurrence{"daily", 0, std::nullopt}},
        {R"({"frequency": "daily", "interval": -3})", Recurrence{"daily", -3, std::nullopt}},
        {R"({"frequency": "fortnightly", "interval": 1})", Recurrence{"fortnightly", 1, std::nullopt}},
        {R"({"frequency": "daily", "interval": 1, "endDate": "someday"})", Recurrence{"daily", 1, std::nullopt}},
        // The start date below moved every format to local time.
        {R"({"frequency": "daily", "interval": 1, "endDate": "2024-12-31"})",
         Recurrence{"daily", 1, utc("2024-12-30T23:00:00Z")}},
        {R"({"frequency": "daily", "interval": "2"})", std::nullopt},
        {R"({"frequency": "daily"})", std::nullopt},
        {R"({"frequency": 7, "interval": 1})", std::nullopt},
        {R"({"interval": 1})", std::nullopt},
        {R"("weekly")", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString answer =
            QStringLiteral(R"({"title": "Water plants", "startDate": "2024-05-01 10:00", "recurrence": %1})")
                .arg(QString::fromUtf8(c.recurrence));
        EXPECT_EQ(create(answer, remindersOption).recurrence, c.expected) << c.recurrence;
    }
}

TEST_F(CreateTodoTest, AnUnreadableAnswerGivesThePlainItemAndLogsTwice)
{
    struct Case {
        const char* answer;
        QString reason;
    };
    const Case cases[] = {
        {"Sure! Here is your TODO.", "Invalid JSON format: "},
        {R"(["Dentist", "2024-05-01 10:00"])", "Invalid date format in JSON response: Cannot parse startDate"},
        {R"({"title": "Dentist"})", "Invalid date format in JSON response: Cannot parse startDate"},
        {R"({"title": "Dentist", "startDate": ""})", "Invalid date format in JSON response: Cannot parse startDate"},
        {R"({"title": "Dentist", "startDate": 1714550400})", "Invalid date format in JSON response: Cannot parse startDate"},
        {R"({"title": "Dentist", "startDate": "2024-05-01T10:00:00"})",
         "Invalid date format in JSON response: Cannot parse startDate"},
        {R"({"title": "Dentist", "startDate": "9999-99-99 99:99"})",
         "Invalid date format in JSON response: Cannot parse startDate"},
    };
    const std::pair<QString, QString> options[] = {
        {calendarOption, "alwaysToCalendar"}, {remindersOption, "alwaysToDos"}, {byDateOption, "basedOnDate"}};
    for (const Case& c : cases) {
        for (const auto& [option, caseName] : options) {
            log.clear();
            const QDateTime before = QDateTime::currentDateTimeUtc();
            const EventResponse item = create(QString::fromUtf8(c.answer), option, "Call Anna\nat noon");
            const QDateTime after = QDateTime::currentDateTimeUtc();

            EXPECT_EQ(item.title, "Call Anna\nat noon") << c.answer;
            EXPECT_GE(item.startDate, before);
            EXPECT_LE(item.startDate, after);
            EXPECT_EQ(item.allDay, false);
            EXPECT_FALSE(item.description || item.location || item.priority || item.recurrence);
            const bool calendar = option == calendarOption;
            EXPECT_EQ(item.saveReason, calendar ? "calendar" : "reminder") << c.answer;
            EXPECT_EQ(item.todoStoreID, calendar ? "home" : "todo");
            EXPECT_EQ(item.endDate, calendar ? std::optional(item.startDate.addSecs(3600)) : std::nullopt);

            ASSERT_EQ(log.size(), 2) << c.answer;
            EXPECT_EQ(log[0].first, AppLog::Level::error);
            EXPECT_TRUE(log[0].second.startsWith("Error while creating EventResponse: " + c.reason))
                << log[0].second.toStdString();
            EXPECT_EQ(log[1], std::pair(AppLog::Level::info,
                                        "Try to create EventResponse from fallback: Call Anna\nat noon with " + caseName));
        }
    }
}

TEST_F(CreateTodoTest, OptionAndAccessFailuresAreReported)
{
    const QString answer = R"({"title": "Dentist", "startDate": "2024-05-01 10:00"})";
    try {
        create(answer, calendarOption + " ");
        ADD_FAILURE() << "no error";
    } catch (const TODOError& error) {
        EXPECT_EQ(error.errorCase(), TODOError::Case::invalidSaveOption);
    }
    EXPECT_TRUE(store.accessRequests().isEmpty());

    // By date asks for reminders first and stops at a refusal.
    store.setAccess(CalendarEntity::reminder, false);
    try {
        create(answer, byDateOption);
        ADD_FAILURE() << "no error";
    } catch (const RemindersError& error) {
        EXPECT_EQ(error.errorCase(), RemindersError::Case::accessDenied);
        EXPECT_EQ(error.description(), "Access denied.");
    }
    EXPECT_EQ(store.accessRequests(), QList<CalendarEntity>{CalendarEntity::reminder});

    store.setAccess(CalendarEntity::event, Error("test", 5, "no calendar folder"));
    try {
        create(answer, calendarOption);
        ADD_FAILURE() << "no error";
    } catch (const RemindersError& error) {
        EXPECT_EQ(error.description(), "Failed to request full event access: no calendar folder");
    }
}

TEST_F(CreateTodoTest, TheParserNamesWhatWentWrong)
{
    auto reasonOf = [&](const QString& answer) -> QString {
        try {
            test::runTask(service.parseEventResponse(answer, TODOSaveOption::alwaysToDos));
        } catch (const RemindersError& error) {
            EXPECT_EQ(error.errorCase(), RemindersError::Case::generalError);
            return error.description();
        }
        return "no error";
    };
    EXPECT_EQ(reasonOf(QString(QChar(0xD800)) + "{}"), "Invalid response data: Cannot convert response string to data");
    EXPECT_TRUE(reasonOf("42").startsWith("Invalid JSON format: "));
    EXPECT_EQ(reasonOf("{}"), "Invalid date format in JSON response: Cannot parse startDate");

    store.setAccess(CalendarEntity::reminder, false);
    EXPECT_EQ(reasonOf(R"({"title": "x", "startDate": "2024-05-01"})"), "Error getting TODO store ID: accessDenied");
}

TEST_F(CreateTodoTest, APlainItemAsksForNoAccess)
{
    const EventResponse item = test::runTask(service.plainEventResponse("Buy milk", TODOSaveOption::basedOnDate));
    EXPECT_EQ(item.title, "Buy milk");
    EXPECT_EQ(item.saveReason, "reminder");
    EXPECT_EQ(item.todoStoreID, "todo");
    EXPECT_FALSE(item.endDate.has_value());
    EXPECT_TRUE(store.accessRequests().isEmpty());

    store.setDefault(CalendarEntity::event, std::nullopt);
    const EventResponse event = test::runTask(service.plainEventResponse("Meeting", TODOSaveOption::alwaysToCalendar));
    EXPECT_FALSE(event.todoStoreID.has_value());
    EXPECT_EQ(event.endDate, event.startDate.addSecs(3600));
}
