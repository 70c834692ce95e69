/*
 * Checks how the reminder service lists calendars and picks a calendar id, against a fake store
 * that the fixture installs when it is built and removes in TearDown. Each test first fills the
 * fake with calendars and a default, then calls the service through runTask. Every log line goes
 * into the log member, so tests can check the informational message written when the default is
 * taken. Errors are told apart by their type and case: access failures, a refused type, and store
 * errors passed through with a prefix.
 */
#include "core/AppLog.h"
#include "fakes/FakeCalendarStore.h"
#include "support/TaskRunner.h"
#include "todo/ReminderService.h"
#include "todo/TodoErrors.h"

#include <gtest/gtest.h>

using namespace orvantix;
using platform::CalendarEntity;
using platform::CalendarInfo;

namespace {

// The parameters come as id, source, title, but CalendarInfo takes id, title, source, so the
// helper reorders them; the colour is an optional list of components.
CalendarInfo calendar(QString id, QString source, QString title, std::optional<QList<double>> color = {},
                      bool writable = true)
{
    return {std::move(id), std::move(title), std::move(source), std::move(color), writable};
}

} // namespace

class ReminderListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this, so TearDown clears it before the fixture goes away.
        appLog().setSink([this](AppLog::Level level, const QString& message) { log.append({level, message}); });
    }
    void TearDown() override
    {
        appLog().setSink({});
        test::FakeCalendarStore::uninstall();
    }

    TODOsData lists(quint64 type) { return test::runTask(service.getCalendars(type)); }
    std::optional<QString> choose(std::optional<QString> title, quint64 type)
    {
        return test::runTask(service.chooseCalendarIdentifier(std::move(title), type));
    }

    // Installed during member initialisation, so the fake is in place before SetUp and before any
    // test body runs.
    test::FakeCalendarStore& store = test::FakeCalendarStore::install();
    ReminderService& service = ReminderService::shared();
    QList<std::pair<AppLog::Level, QString>> log;
};

TEST_F(ReminderListsTest, ListsCarryCombinedTitlesColoursAndTheDefault)
{
    // Titles combine as "source - title". Only a three-component colour is converted: 1.0, 0.5,
    // 0.0 gives FF, 7F (127.5 truncated), 00. One component, or none at all, gives black. Only the
    // default id is marked.
    store.setCalendars(CalendarEntity::reminder,
                       {calendar("groceries", "Home", "Groceries", QList<double>{1.0, 0.5, 0.0}),
                        calendar("tasks", "Work", "Tasks"),
                        calendar("grey", "Work", "Grey", QList<double>{0.5}),
                        calendar("frozen", "Work", "Archive", QList<double>{0.0, 0.0, 0.0}, false)});
    store.setDefault(CalendarEntity::reminder, "tasks");

    const TODOsData data = lists(TodoType::reminder);
    EXPECT_EQ(data.todotype, TodoType::reminder);
    const QList<TodoCalendarItem> expected = {
        {"groceries", "Home - Groceries", "#FF7F00", false},
        {"tasks", "Work - Tasks", "#000000", true},
        {"grey", "Work - Grey", "#000000", false},
        // Reminder lists are offered whether or not they can be written.
        {"frozen", "Work - Archive", "#000000", false},
    };
    EXPECT_EQ(data.items, expected);
    // Listing asks the store for access exactly once, and only for the requested entity.
    EXPECT_EQ(store.accessRequests(), QList<CalendarEntity>{CalendarEntity::reminder});
}

TEST_F(ReminderListsTest, EventCalendarsThatCannotBeWrittenAreNotOffered)
{
    // The read-only calendar is left out of the list even though it is the default, so nothing in
    // the list is marked.
    store.setCalendars(CalendarEntity::event,
                       {calendar("holidays", "Local", "Holidays", {}, false), calendar("work", "Local", "Work")});
    store.setDefault(CalendarEntity::event, "holidays");

    const TODOsData data = lists(TodoType::event);
    EXPECT_EQ(data.todotype, TodoType::event);
    ASSERT_EQ(data.items.size(), 1);
    EXPECT_EQ(data.items[0].id, "work");
    EXPECT_FALSE(data.items[0].isDefault);
    // The default still comes from the store.
    EXPECT_EQ(choose(std::nullopt, TodoType::event), "holidays");
}

TEST_F(ReminderListsTest, ChoosingAListMatchesTheExactCombinedTitle)
{
    store.setCalendars(CalendarEntity::reminder,
                       {calendar("a", "Home", "Groceries"), calendar("b", "Home", "Groceries"), calendar("c", "Home", "Work")});
    store.setDefault(CalendarEntity::reminder, "c");
    const QString defaultMessage = "There is not calendar list given, consider the default";

    struct Case {
        std::optional<QString> title;
        QString expected;
        bool logsDefault;
    };
    // Matching compares the whole combined title exactly, with case and spacing as given. The
    // first calendar with that title wins. Any miss, including an empty title or none at all,
    // falls back to the default and logs the info message.
    const Case cases[] = {
        {QString("Home - Groceries"), "a", false}, // the first of two equal titles
        {QString("Home - Work"), "c", false},
        {QString("Groceries"), "c", true},
        {QString("home - groceries"), "c", true},
        {QString("Home -  Groceries"), "c", true},
        {QString(""), "c", true},
        {std::nullopt, "c", true},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(choose(c.title, TodoType::reminder), c.expected) << c.title.value_or("<none>").toStdString();
        const bool logged = log.contains(std::pair{AppLog::Level::info, defaultMessage});
        EXPECT_EQ(logged, c.logsDefault) << c.title.value_or("<none>").toStdString();
    }
}

TEST_F(ReminderListsTest, WithoutADefaultNothingIsMarkedAndNothingIsChosen)
{
    // With no default set, nothing is marked and a title that matches nothing yields nullopt.
    store.setCalendars(CalendarEntity::reminder, {calendar("a", "Home", "Groceries")});
    EXPECT_FALSE(lists(TodoType::reminder).items[0].isDefault);
    EXPECT_EQ(choose(QString("Nowhere"), TodoType::reminder), std::nullopt);
}

TEST_F(ReminderListsTest, AnUnknownTypeIsRefusedWithoutAskingTheStore)
{
    ::testing::internal::CaptureStdout();
    try {
        lists(2);
        ADD_FAILURE() << "no error";
    } catch (const TODOError& error) {
        EXPECT_EQ(error.errorCase(), TODOError::Case::accessDenied);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unkown type\n");
    EXPECT_TRUE(store.accessRequests().isEmpty());
}

TEST_F(ReminderListsTest, RefusedOrFailedAccessFailsTheListsAndTheChoice)
{
    store.setAccess(CalendarEntity::event, false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // The void casts let one expression call either function on the two attempts.
            attempt == 0 ? (void)lists(TodoType::event) : (void)choose(QString("x"), TodoType::event);
            ADD_FAILURE() << "no error";
        } catch (const TODOError& error) {
            EXPECT_EQ(error.errorCase(), TODOError::Case::accessDenied);
        }
    }

    // When the access request itself fails, listing throws a RemindersError generalError instead.
    // Its text names the entity and ends with the store's message.
    store.setAccess(CalendarEntity::event, Error("test", 1, "the folder is gone"));
    store.setAccess(CalendarEntity::reminder, Error("test", 1, "the folder is gone"));
    struct Case {
        quint64 type;
        QString message;
    };
    for (const Case& c : {Case{TodoType::event, "Failed to request full event access: the folder is gone"},
                          Case{TodoType::reminder, "Failed to request full reminder access: the folder is gone"}}) {
        try {
            lists(c.type);
            ADD_FAILURE() << "no error";
        } catch (const RemindersError& error) {
            EXPECT_EQ(error.errorCase(), RemindersError::Case::generalError);
            EXPECT_EQ(error.description(), c.message);
        }
    }
}

// Each component is multiplied by 255, truncated, and clamped to 0..255, and NaN becomes 0. For
// example, 0.999 gives 254.7 (FE), 0.0039 gives 0.99 (00), and 0.0041 gives 1.05 (01). The loop
// after the table checks that v/255 maps back to exactly v for every byte.
TEST(ReminderListsColour, ComponentsBecomeTruncatedClampedHex)
{
    struct Case {
        double r, g, b;
        QString expected;
    };
    const Case cases[] = {
        {1.0, 0.5, 0.0, "#FF7F00"},
        {0.0, 0.0, 0.0, "#000000"},
        {1.0, 1.0, 1.0, "#FFFFFF"},
        {0x12 / 255.0, 0xAB / 255.0, 0x7F / 255.0, "#12AB7F"},
        {0.999, 0.0039, 0.0041, "#FE0001"},
        {2.0, -1.0, std::nan(""), "#FF0000"},
    };
    // Values above 1 clamp to FF, while negatives and NaN give 00.
    for (const Case& c : cases)
        EXPECT_EQ(ReminderService::hexColor(c.r, c.g, c.b), c.expected) << c.expected.toStdString();
    // Every colour a collection file can name survives the round trip.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(ReminderService::hexColor(v / 255.0, 0, 0), QString("#%1%2").arg(v, 2, 16, QChar('0')).toUpper().arg("0000"));
}
