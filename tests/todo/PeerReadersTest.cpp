// Entries saved by the reminders service, read by two programs that share
// the vdir layout: todoman (reminders) and khal (events). Both run with their
// own configuration in a temporary home, pointed at a temporary root.
// Runs with TZ=Europe/Berlin.
#include "core/SettingsStore.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "todo/ReminderService.h"
#include "todo/store/VdirCalendarStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

// Parses ISO-8601 text and converts it to UTC, so saved and expected moments compare equal
// whatever zone the test runs in; every call here passes an explicit Z.
QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Builds the smallest entry the service saves; the save reason decides whether it is written as an
// event or as a reminder, and every other field keeps its default.
EventResponse entry(const QString& title, const char* start, const QString& reason)
{
    EventResponse item;
    item.title = title;
    item.startDate = utc(start);
    item.saveReason = reason;
    return item;
}

// Result of one peer run; an exit code of -1 stands for a program that was not found, timed out or
// crashed.
struct Output {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class PeerReadersTest : public ::testing::Test {
protected:
    // Points the shared vdir root setting at a fresh folder inside the temporary home and clears
    // the installed calendar store, so that the service's first call below works on that root. The
    // folders made next are the configuration, cache and data homes that run() hands to the peers.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        root = home.path() + "/calendars";
        sharedDefaults().setValue(platform::VdirSettingsKey::root, root);
        platform::CalendarStore::setInstance(nullptr);
        for (const char* folder : {"config/todoman", "config/khal", "cache", "data"})
            ASSERT_TRUE(QDir().mkpath(home.path() + "/" + folder));
        // Creates the two collections.
        ASSERT_EQ(test::runTask(service.getCalendars(TodoType::event)).items.size(), 2);
    }

    // Looks the program up on PATH; when it is missing, the -1 exit code and the message in err
    // make the caller's exit-code check fail with that text. HOME and the XDG folders keep both
    // peers inside the temporary home, and the fixed locale and zone keep their printed times in
    // Berlin time. After 60 s the process is killed, and it is waited for again so that its exit
    // status is final.
    Output run(const QString& program, const QStringList& arguments)
    {
        const QString executable = QStandardPaths::findExecutable(program);
        if (executable.isEmpty())
            return {-1, {}, program + " is not installed (scripts/setup-debian.sh --tests installs it)"};
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("XDG_CACHE_HOME", home.path() + "/cache");
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("LC_ALL", "C.UTF-8");
        environment.insert("TZ", "Europe/Berlin");
        process.setProcessEnvironment(environment);
        process.start(executable, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        // The exit code only counts after a normal exit; a killed or crashed process reports -1.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // WriteOnly truncates any earlier configuration. A failed ASSERT here only leaves this helper,
    // so the caller still runs the peer.
    void writeFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // todoman's tasks as its stable JSON form.
    QJsonArray todomanTasks()
    {
        const QString config = home.path() + "/config/todoman/config.py";
        writeFile(config, QStringLiteral("path = \"%1/*\"\n"
                                         "date_format = \"%Y-%m-%d\"\n"
                                         "time_format = \"%H:%M\"\n"
                                         "default_list = \"reminders\"\n"
                                         "cache_path = \"%2/cache/todoman.sqlite3\"\n")
                              .arg(root, home.path())
                              .toUtf8());
        const Output output = run("todoman", {"--porcelain", "--config", config, "list"});
        EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
        // Unparsable output gives an empty array, so the caller's size check fails and prints the
        // tasks.
        const QJsonDocument document = QJsonDocument::fromJson(output.out.toUtf8());
        EXPECT_TRUE(document.isArray()) << output.out.toStdString();
        return document.array();
    }

    // khal's events between two days, one line each: start, end, title.
    std::string khalEvents(const QString& from, const QString& to)
    {
        // Reads only the collection folder named calendar. Every date and time format is fixed to
        // ISO-like digits and both zones are Berlin, so the expected lines can be written out
        // literally.
        const QString config = home.path() + "/config/khal/config";
        writeFile(config, QStringLiteral("[calendars]\n"
                                         "[[calendar]]\n"
                                         "path = %1/calendar\n"
                                         "[locale]\n"
                                         "timeformat = %H:%M\n"
                                         "dateformat = %Y-%m-%d\n"
                                         "longdateformat = %Y-%m-%d\n"
                                         "datetimeformat = %Y-%m-%d %H:%M\n"
                                         "longdatetimeformat = %Y-%m-%d %H:%M\n"
                                         "local_timezone = Europe/Berlin\n"
                                         "default_timezone = Europe/Berlin\n"
                                         "[sqlite]\n"
                                         "path = %2/data/khal.db\n")
                              .arg(root, home.path())
                              .toUtf8());
        // The empty day format suppresses day headings; splitting with SkipEmptyParts then drops
        // any blank lines left in the output.
        const Output output = run("khal", {"-c", config, "list", "--format", "{start} | {end} | {title}",
                                           "--day-format", "", from, to});
        EXPECT_EQ(output.exitCode, 0) << output.err.toStdString();
        // The substring "rror" catches both "Error" and "error" in whatever khal writes to stderr.
        EXPECT_FALSE(output.err.contains("rror")) << output.err.toStdString();
        return output.out.split('\n', Qt::SkipEmptyParts).join('\n').toStdString();
    }

    test::TestSettings settings;
    QTemporaryDir home;
    QString root;
    // A process-wide instance; SetUp resets the store it uses, so that nothing carries over from
    // an earlier test.
    ReminderService& service = ReminderService::shared();
};

TEST_F(PeerReadersTest, TodomanListsTheReminderWithItsDueTimeAndPriority)
{
    // Due at 10:30 in Berlin.
    EventResponse reminder = entry("Dentist; bring card, \"insurance\"\nEND:VTODO", "2024-05-01T08:30:00Z",
                                   SaveReason::reminder);
    reminder.description = "Room 4";
    reminder.priority = "High";
    reminder.todoStoreID = "reminders";
    // The title's semicolon, comma, quotes, line break and END:VTODO text must come back as the
    // exact summary, because the lookup below uses reminder.title.
    test::runTask(service.saveItem(reminder));

    EventResponse repeating = entry("Water plants", "2024-05-02T16:00:00Z", SaveReason::reminder);
    repeating.priority = "medium";
    // A two-weekly rule ending 1 August; only the first due time is checked.
    repeating.recurrence = Recurrence{"Weekly", 2, utc("2024-08-01T00:00:00Z")};
    test::runTask(service.saveItem(repeating));

    const QJsonArray tasks = todomanTasks();
    ASSERT_EQ(tasks.size(), 2) << QJsonDocument(tasks).toJson().toStdString();
    QMap<QString, QJsonObject> bySummary;
    for (const QJsonValue& task : tasks)
        bySummary.insert(task.toObject().value("summary").toString(), task.toObject());

    const QJsonObject dentist = bySummary.value(reminder.title);
    ASSERT_FALSE(dentist.isEmpty()) << QJsonDocument(tasks).toJson().toStdString();
    EXPECT_EQ(dentist.value("due").toInteger(), utc("2024-05-01T08:30:00Z").toSecsSinceEpoch());
    EXPECT_EQ(dentist.value("priority").toInt(), 1);
    EXPECT_EQ(dentist.value("description").toString(), "Room 4");
    EXPECT_EQ(dentist.value("list").toString(), "Reminders");

    const QJsonObject plants = bySummary.value("Water plants");
    EXPECT_EQ(plants.value("due").toInteger(), utc("2024-05-02T16:00:00Z").toSecsSinceEpoch());
    // The lower-case "medium" maps to priority 5.
    EXPECT_EQ(plants.value("priority").toInt(), 5);
}

TEST_F(PeerReadersTest, KhalListsEventsAtTheirLocalTimeAcrossTheChangeToSummerTime)
{
    // With no end date the event lasts one hour, hence 10:30 to 11:30 in the first khal check.
    EventResponse dentist = entry("Dentist", "2024-05-01T08:30:00Z", SaveReason::calendar); // 10:30 in Berlin
    dentist.todoStoreID = "calendar";
    test::runTask(service.saveItem(dentist));

    // Weekly at 10:00 from a winter Wednesday; clocks go forward on 31 March.
    EventResponse standup = entry("Standup", "2024-03-20T09:00:00Z", SaveReason::calendar);
    // 09:00Z is 10:00 Berlin winter time (UTC+1). All four expected lines stay at 10:00 local
    // after 31 March, when 10:00 becomes 08:00Z, so the weekly rule must follow local time; a UTC
    // rule would show 11:00 from 3 April on. The end, 12:00Z on 10 April, still includes that
    // day's 08:00Z occurrence.
    standup.endDate = utc("2024-03-20T09:15:00Z");
    standup.recurrence = Recurrence{"weekly", 1, utc("2024-04-10T12:00:00Z")};
    test::runTask(service.saveItem(standup));

    EventResponse holiday = entry("Holiday", "2024-05-09T10:00:00Z", SaveReason::calendar);
    holiday.endDate = utc("2024-05-09T11:00:00Z");
    // Marked all-day, so khal shows the date alone: 10:00Z is noon in Berlin on 9 May, and the
    // clock times are dropped.
    holiday.allDay = true;
    test::runTask(service.saveItem(holiday));

    EXPECT_EQ(khalEvents("2024-05-01", "2024-05-02"), "2024-05-01 10:30 | 2024-05-01 11:30 | Dentist");
    // 18 March to 20 April holds the four Wednesdays from 20 March to 10 April.
    EXPECT_EQ(khalEvents("2024-03-18", "2024-04-20"),
              "2024-03-20 10:00 | 2024-03-20 10:15 | Standup\n"
              "2024-03-27 10:00 | 2024-03-27 10:15 | Standup\n"
              "2024-04-03 10:00 | 2024-04-03 10:15 | Standup\n"
              "2024-04-10 10:00 | 2024-04-10 10:15 | Standup");
    // One day: khal shows the exclusive end as the last day itself.
    EXPECT_EQ(khalEvents("2024-05-08", "2024-05-11"), "2024-05-09 | 2024-05-09 | Holiday");
}
