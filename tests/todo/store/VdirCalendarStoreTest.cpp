// Runs with TZ=Europe/Berlin.
#include "core/Error.h"
#include "core/SettingsStore.h"
#include "platform/lifecycle/ProcessSetup.h"
#include "support/TestSettings.h"
#include "todo/store/VdirCalendarStore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

// Lets a Calendar own a parsed component tree and free it when it goes out of scope.
struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Calendar = std::unique_ptr<icalcomponent, ComponentDeleter>;

QDateTime utc(const char* iso)
{
    // The ISO text ends in Z, and the result is kept in UTC so it compares directly with times
    // read back from files.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

QByteArray contents(const QString& path)
{
    // EXPECT rather than ASSERT, so a failing read reports the path and returns whatever readAll
    // gives for the file.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Keeps the permission bits together with setuid, setgid and sticky; a folder's 040700 gives 0700.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

// Every entry of a folder, hidden ones included.
QStringList entriesOf(const QString& folder)
{
    // Sorted by name and with hidden entries, so a check also sees leftover temporary files that
    // start with a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The one calendar file a save produced, parsed; with its entry component.
struct SavedFile {
    // The path of the saved file, taken from the saved entry's link.
    QString path;
    QByteArray text;
    // Owns the parsed tree; entry points into it and is valid only as long as calendar lives.
    Calendar calendar;
    icalcomponent* entry = nullptr;
};

// Checks that the file is named after the identifier, holds one VCALENDAR with exactly one entry
// of the given kind and none of the other, parses without errors, and has the identifier as its
// UID. On a parse failure it returns with entry null, so callers ASSERT on entry.
SavedFile readSaved(const SavedCalendarEntry& saved, icalcomponent_kind kind)
{
    SavedFile file;
    file.path = saved.link.toLocalFile();
    EXPECT_TRUE(saved.link.isLocalFile());
    EXPECT_EQ(QFileInfo(file.path).fileName(), saved.identifier + ".ics");
    file.text = contents(file.path);
    file.calendar.reset(icalparser_parse_string(file.text.constData()));
    EXPECT_TRUE(file.calendar);
    if (!file.calendar)
        return file;
    EXPECT_EQ(icalcomponent_isa(file.calendar.get()), ICAL_VCALENDAR_COMPONENT);
    EXPECT_EQ(icalcomponent_count_components(file.calendar.get(), kind), 1);
    EXPECT_EQ(icalcomponent_count_components(file.calendar.get(), ICAL_VTODO_COMPONENT)
                  + icalcomponent_count_components(file.calendar.get(), ICAL_VEVENT_COMPONENT),
              1);
    // libical turns a value it cannot read into an X-LIC-ERROR property.
    EXPECT_FALSE(file.text.contains("X-LIC-ERROR")) << file.text.toStdString();
    EXPECT_EQ(icalcomponent_count_errors(file.calendar.get()), 0) << file.text.toStdString();
    file.entry = icalcomponent_get_first_component(file.calendar.get(), kind);
    EXPECT_TRUE(file.entry);
    if (file.entry) {
        // The file name and the UID carry the same identifier.
        EXPECT_EQ(QString::fromUtf8(icalcomponent_get_uid(file.entry)), saved.identifier);
    }
    return file;
}

QDateTime momentOf(icaltimetype time)
{
    // Converts with the zone the parser attached, so a TZID time and a UTC time compare as the
    // same instant.
    return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, time.zone), QTimeZone::utc());
}

NewReminder reminder()
{
    // The due time is plain components: 1 May 2024, 10:30:15, with no zone.
    NewReminder r;
    r.title = "Dentist";
    r.notes = QString("Bring the card");
    r.calendarIdentifier = "reminders";
    r.due = {2024, 5, 1, 10, 30, 15};
    r.priority = 1;
    return r;
}

NewEvent event()
{
    // 09:00 to 09:15 UTC in the default "calendar" list, with no notes or recurrence.
    NewEvent e;
    e.title = "Standup";
    e.calendarIdentifier = "calendar";
    e.start = utc("2024-03-20T09:00:00Z"); // 10:00 winter time in Berlin
    e.end = utc("2024-03-20T09:15:00Z");
    return e;
}

} // namespace

class VdirCalendarStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = parent.path() + "/data/calendars";
        // The store member is built before SetUp runs, so it has to read the root setting when it
        // is used, not when it is constructed.
        sharedDefaults().setValue(VdirSettingsKey::root, root);
    }

    // A root with the two collections the store creates itself.
    void prepare() { ASSERT_TRUE(store.requestAccess(CalendarEntity::event)); }

    // Members are built in declaration order: the settings and the temporary folder exist before
    // the store.
    test::TestSettings settings;
    QTemporaryDir parent;
    QString root;
    VdirCalendarStore store;
};

TEST_F(VdirCalendarStoreTest, AnEmptyRootGetsACalendarAndAReminderList)
{
    // The root does not exist yet: access is undetermined and nothing is listed.
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::notDetermined);
    EXPECT_TRUE(store.calendars(CalendarEntity::event).isEmpty());

    // Asking for reminders creates the root and both lists; the second request finds them in place
    // and also succeeds.
    ASSERT_TRUE(store.requestAccess(CalendarEntity::reminder));
    ASSERT_TRUE(store.requestAccess(CalendarEntity::event));
    // The new root is open to its owner only.
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(entriesOf(root), (QStringList{"calendar", "reminders"}));

    const QList<CalendarInfo> expected = {
        {"calendar", "Calendar", "Local", std::nullopt, true},
        {"reminders", "Reminders", "Local", std::nullopt, true},
    };
    // Both kinds of entry see the same collections.
    EXPECT_EQ(store.calendars(CalendarEntity::event), expected);
    EXPECT_EQ(store.calendars(CalendarEntity::reminder), expected);
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::event), "calendar");
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::reminder), "reminders");
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::fullAccess);
    // A new collection gets a displayname file and no colour file.
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
}

TEST_F(VdirCalendarStoreTest, ExistingCollectionsAreListedByFolderNameWithTheirTitlesAndColours)
{
    // ".hidden" starts with a dot and notes.txt is a file, so neither is listed as a collection.
    for (const char* name : {"work", "Alpha", ".hidden", "zeta", "calendar-archive"})
        ASSERT_TRUE(QDir().mkpath(root + "/" + name));
    writeText(root + "/notes.txt", "not a collection");
    // Only the first line becomes the title.
    writeText(root + "/work/displayname", "Work stuff\nsecond line");
    writeText(root + "/work/color", "#ff7f00\n");
    // The first six hex digits give the colour here: 11, 22, 33, each divided by 255.
    writeText(root + "/Alpha/color", "#11223344");
    // A blank title falls back to the folder name, and "red" gives no colour.
    writeText(root + "/zeta/displayname", "   \n");
    writeText(root + "/zeta/color", "red");

    ASSERT_TRUE(store.requestAccess(CalendarEntity::event));
    // The order is by name with capitals first, so "Alpha" precedes "calendar-archive".
    const QList<CalendarInfo> expected = {
        {"Alpha", "Alpha", "Local", QList<double>{0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0}, true},
        {"calendar-archive", "calendar-archive", "Local", std::nullopt, true},
        {"work", "Work stuff", "Local", QList<double>{1.0, 0x7f / 255.0, 0.0}, true},
        {"zeta", "zeta", "Local", std::nullopt, true},
    };
    EXPECT_EQ(store.calendars(CalendarEntity::reminder), expected);

    // No bootstrap next to the user's own collections, so no default either.
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::event), std::nullopt);
    struct Case {
        QString setting;
        std::optional<QString> expected;
    };
    // A configured default counts only when it names a listed collection: a path going up, a
    // hidden folder, a missing name and an empty setting all give none.
    for (const Case& c : {Case{"work", QString("work")}, Case{"missing", std::nullopt}, Case{"../data", std::nullopt},
                          Case{".hidden", std::nullopt}, Case{"", std::nullopt}}) {
        sharedDefaults().setValue(VdirSettingsKey::defaultReminderList, c.setting);
        EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::reminder), c.expected) << c.setting.toStdString();
    }
}

TEST_F(VdirCalendarStoreTest, ARootThatIsNoFolderFailsTheRequest)
{
    ASSERT_TRUE(QDir().mkpath(parent.path() + "/data"));
    writeText(root, "a file");
    // The status is reported as denied without throwing; requestAccess throws with the root in its
    // message.
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::denied);
    try {
        store.requestAccess(CalendarEntity::event);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "The calendar folder " + root + " is not a folder.");
    }
    EXPECT_THROW(store.saveEvent(event()), Error);
}

TEST_F(VdirCalendarStoreTest, AccessFollowsWhatTheFoldersAllow)
{
    // The owner-only modes below do not stop the superuser.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may read and write any folder";
    prepare();
    ::chmod(QFile::encodeName(root + "/calendar").constData(), 0500);
    EXPECT_FALSE(store.calendars(CalendarEntity::event)[0].allowsContentModifications);
    EXPECT_TRUE(store.calendars(CalendarEntity::event)[1].allowsContentModifications);
    EXPECT_THROW(store.saveEvent(event()), Error);
    // The refused save writes nothing into the collection.
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
    ::chmod(QFile::encodeName(root + "/calendar").constData(), 0700);

    ::chmod(QFile::encodeName(root).constData(), 0300);
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::writeOnly);
    EXPECT_FALSE(store.requestAccess(CalendarEntity::event));
    ::chmod(QFile::encodeName(root).constData(), 0000);
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::denied);
    ::chmod(QFile::encodeName(root).constData(), 0700);
}

TEST_F(VdirCalendarStoreTest, AReminderIsAVTodoDueAtAFloatingTime)
{
    prepare();
    NewReminder r = reminder();
    // The end 08:00 UTC is 10:00 summer time in Berlin, so the floating UNTIL below reads
    // 20240701T100000.
    r.recurrence = RecurrenceRule{RecurrenceFrequency::weekly, 2, utc("2024-07-01T08:00:00Z")};
    const SavedCalendarEntry saved = store.saveReminder(r);
    // The file is written into the reminder list's folder and is readable only by its owner.
    EXPECT_EQ(QFileInfo(saved.link.toLocalFile()).absolutePath(), root + "/reminders");
    EXPECT_EQ(modeOf(saved.link.toLocalFile()), 0600u);

    const SavedFile file = readSaved(saved, ICAL_VTODO_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_STREQ(icalcomponent_get_summary(file.entry), "Dentist");
    EXPECT_STREQ(icalcomponent_get_description(file.entry), "Bring the card");
    const icaltimetype due = icalcomponent_get_due(file.entry);
    // A due time with neither zone nor date-only flag is the floating local time 10:30:15.
    EXPECT_EQ(due.zone, nullptr); // floating: no TZID, no Z
    EXPECT_FALSE(due.is_date);
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(due)), "20240501T103015");
    EXPECT_EQ(icalproperty_get_priority(icalcomponent_get_first_property(file.entry, ICAL_PRIORITY_PROPERTY)), 1);
    // A new reminder starts as NEEDS-ACTION.
    EXPECT_EQ(icalcomponent_get_status(file.entry), ICAL_STATUS_NEEDSACTION);
    // The rule is anchored at the due time and ends at a floating time too.
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(icalcomponent_get_dtstart(file.entry))), "20240501T103015");
    const icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(file.entry, ICAL_RRULE_PROPERTY));
    EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
    EXPECT_EQ(rule.interval, 2);
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(rule.until)), "20240701T100000");
    // With every time floating, no time-zone definition is written.
    EXPECT_FALSE(file.text.contains("VTIMEZONE"));
}

TEST_F(VdirCalendarStoreTest, ATimedEventCarriesTheSystemZone)
{
    prepare();
    NewEvent e = event();
    e.notes = QString("Room 4");
    e.recurrence = RecurrenceRule{RecurrenceFrequency::weekly, 1, utc("2024-05-01T09:00:00Z")};
    const SavedFile file = readSaved(store.saveEvent(e), ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(file.entry);

    // 09:00 UTC on 20 March is 10:00 in Berlin (UTC+1), written as wall time with the zone's TZID.
    EXPECT_TRUE(file.text.contains("DTSTART;TZID=Europe/Berlin:20240320T100000")) << file.text.toStdString();
    EXPECT_TRUE(file.text.contains("DTEND;TZID=Europe/Berlin:20240320T101500"));
    icalcomponent* zone = icalcomponent_get_first_component(file.calendar.get(), ICAL_VTIMEZONE_COMPONENT);
    ASSERT_TRUE(zone);
    EXPECT_STREQ(icalproperty_get_tzid(icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY)), "Europe/Berlin");
    // Read back through its zone, each time is the same instant that was saved.
    EXPECT_EQ(momentOf(icalcomponent_get_dtstart(file.entry)), e.start);
    EXPECT_EQ(momentOf(icalcomponent_get_dtend(file.entry)), e.end);
    EXPECT_STREQ(icalcomponent_get_description(file.entry), "Room 4");

    const icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(file.entry, ICAL_RRULE_PROPERTY));
    EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
    // For a zoned event, UNTIL is written in UTC with a Z, unlike the reminder's floating one.
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(rule.until)), "20240501T090000Z");

    // The occurrence after the change to summer time stays at 10:00 local.
    icalrecur_iterator* it = icalrecur_iterator_new(rule, icalcomponent_get_dtstart(file.entry));
    ASSERT_TRUE(it);
    QList<QDateTime> occurrences;
    for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next); next = icalrecur_iterator_next(it))
        occurrences.append(momentOf(next));
    icalrecur_iterator_free(it);
    // Weekly from 20 March to 1 May gives 20 and 27 March, 3, 10, 17 and 24 April and 1 May: seven
    // occurrences. The last, 10:00 local or 08:00 UTC, lies before UNTIL at 09:00 UTC.
    ASSERT_EQ(occurrences.size(), 7);
    // 27 March is still winter time, 09:00 UTC; from 3 April, after the change on 31 March, 10:00
    // local is 08:00 UTC.
    EXPECT_EQ(occurrences[1], utc("2024-03-27T09:00:00Z"));
    EXPECT_EQ(occurrences[2], utc("2024-04-03T08:00:00Z"));
}

TEST_F(VdirCalendarStoreTest, AnAllDayEventEndsOnTheExclusiveNextDay)
{
    prepare();
    struct Case {
        const char* start;
        const char* end;
        const char* dtstart;
        const char* dtend;
    };
    // First case: 08:00 UTC is 10:00 on 1 May in Berlin, so DTSTART is 20240501 and the exclusive
    // DTEND is the next day. Third case: 21:59:59 UTC on 2 May is 23:59:59 local, so 2 May is
    // included and DTEND is 20240503. A start equal to the end still gives one day.
    const Case cases[] = {
        {"2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z", "20240501", "20240502"},
        // Midnight closes the day before it.
        {"2024-04-30T22:00:00Z", "2024-05-01T22:00:00Z", "20240501", "20240502"},
        {"2024-04-30T22:00:00Z", "2024-05-02T21:59:59Z", "20240501", "20240503"},
        // Local days, not UTC days: 00:30 in Berlin is still 30 April in UTC.
        {"2024-04-30T22:30:00Z", "2024-04-30T23:30:00Z", "20240501", "20240502"},
        {"2024-05-01T08:00:00Z", "2024-05-01T08:00:00Z", "20240501", "20240502"},
    };
    for (const Case& c : cases) {
        NewEvent e = event();
        e.allDay = true;
        e.start = utc(c.start);
        e.end = utc(c.end);
        // The repetition's end 08:00 UTC is 10:00 on 1 May 2030 local, written as the date
        // 20300501.
        e.recurrence = RecurrenceRule{RecurrenceFrequency::yearly, 1, utc("2030-05-01T08:00:00Z")};
        const SavedFile file = readSaved(store.saveEvent(e), ICAL_VEVENT_COMPONENT);
        ASSERT_TRUE(file.entry);
        const icaltimetype start = icalcomponent_get_dtstart(file.entry);
        const icaltimetype end = icalcomponent_get_dtend(file.entry);
        EXPECT_TRUE(start.is_date && end.is_date) << c.start;
        EXPECT_STREQ(icaltime_as_ical_string(start), c.dtstart) << c.start;
        EXPECT_STREQ(icaltime_as_ical_string(end), c.dtend) << c.start << " - " << c.end;
        const icalrecurrencetype rule =
            icalproperty_get_rrule(icalcomponent_get_first_property(file.entry, ICAL_RRULE_PROPERTY));
        EXPECT_TRUE(rule.until.is_date);
        EXPECT_STREQ(icaltime_as_ical_string(rule.until), "20300501");
        // Date-only values need no time-zone definition.
        EXPECT_FALSE(file.text.contains("VTIMEZONE"));
    }
}

TEST_F(VdirCalendarStoreTest, HostileTextsStayInsideTheirProperty)
{
    prepare();
    // The title mixes line breaks of every kind, property-like text and a control character.
    const QString title = "Lunch; with Bob, Ann\nEND:VTODO\r\nBEGIN:VEVENT\rUID:evil\\n\x01";
    const QString notes = QString::fromUtf8("line one\nEND:VCALENDAR\n\nDESCRIPTION:forged \xe2\x80\xa8 \xf0\x9f\x8d\xb1");
    NewReminder r = reminder();
    r.title = title;
    r.notes = notes;
    const SavedCalendarEntry saved = store.saveReminder(r);
    const SavedFile file = readSaved(saved, ICAL_VTODO_COMPONENT);
    ASSERT_TRUE(file.entry);
    // Each CR LF and lone CR becomes LF, the control character is dropped, and the backslash
    // followed by n stays as those two characters.
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_summary(file.entry)),
              "Lunch; with Bob, Ann\nEND:VTODO\nBEGIN:VEVENT\nUID:evil\\n");
    // The notes, non-ASCII characters included, come back exactly as given.
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_description(file.entry)), notes);
    // Text that looks like a UID line stays inside the summary: there is still only the one UID.
    EXPECT_EQ(icalcomponent_count_properties(file.entry, ICAL_UID_PROPERTY), 1);
    // Only two lines begin with END:, so nothing in the texts started a line of its own.
    EXPECT_EQ(file.text.count("\nEND:"), 2); // the entry's and the calendar's
}

TEST_F(VdirCalendarStoreTest, WhatTheFileCannotHoldIsRefusedAndNothingIsWritten)
{
    prepare();
    struct Case {
        const char* name;
        std::function<void(NewEvent&)> change;
        QString message;
    };
    // An interval is accepted from 1 to 32767.
    const QString intervalMessage = "The item cannot repeat every %1 periods: the interval must lie between 1 and 32767.";
    const Case cases[] = {
        {"interval 0", [](NewEvent& e) { e.recurrence = RecurrenceRule{RecurrenceFrequency::daily, 0, {}}; },
         intervalMessage.arg(0)},
        {"interval -2", [](NewEvent& e) { e.recurrence = RecurrenceRule{RecurrenceFrequency::daily, -2, {}}; },
         intervalMessage.arg(-2)},
        {"interval 32768", [](NewEvent& e) { e.recurrence = RecurrenceRule{RecurrenceFrequency::daily, 32768, {}}; },
         intervalMessage.arg(32768)},
        {"interval 2^32+1", [](NewEvent& e) { e.recurrence = RecurrenceRule{RecurrenceFrequency::daily, 4294967297, {}}; },
         intervalMessage.arg(4294967297)},
        {"inverted", [](NewEvent& e) { e.end = e.start.addSecs(-60); }, "The event cannot end before it starts."},
        {"inverted all day",
         [](NewEvent& e) {
             e.allDay = true;
             // For an all-day event, an end two days before the start is refused too.
             e.end = e.start.addDays(-2);
         },
         "The event cannot end before it starts."},
        {"invalid start", [](NewEvent& e) { e.start = QDateTime(); }, "The start of the event is not a valid date."},
        {"year 10000", [](NewEvent& e) { e.end = utc("9999-12-31T23:30:00Z"); },
         "The end of the event lies after the year 3000, which calendar files written here cannot hold."},
    };
    for (const Case& c : cases) {
        NewEvent e = event();
        c.change(e);
        try {
            store.saveEvent(e);
            ADD_FAILURE() << c.name << ": saved";
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), c.message) << c.name;
        }
    }
    NewReminder r = reminder();
    // There is no 30 February, so the due date is refused.
    r.due = {2024, 2, 30, 10, 0, 0};
    EXPECT_THROW(store.saveReminder(r), Error);
    // None of the refusals left a file in either collection.
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
    EXPECT_EQ(entriesOf(root + "/reminders"), QStringList{"displayname"});

    NewEvent largest = event();
    // The largest interval allowed is saved and read back unchanged.
    largest.recurrence = RecurrenceRule{RecurrenceFrequency::daily, 32767, {}};
    const SavedFile file = readSaved(store.saveEvent(largest), ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_EQ(icalproperty_get_rrule(icalcomponent_get_first_property(file.entry, ICAL_RRULE_PROPERTY)).interval, 32767);
}

TEST_F(VdirCalendarStoreTest, AListThatIsNoCollectionOfTheRootIsRefused)
{
    prepare();
    ASSERT_TRUE(QDir().mkpath(root + "/.hidden"));
    const QStringList before = entriesOf(parent.path());
    // Identifiers that go up, are absolute, nest, end in a slash, are hidden, do not exist or are
    // empty.
    for (const QString& id : {QString("../data"), QString(".."), QString("."), QString("/tmp"), QString("calendar/../reminders"),
                              QString("calendar/"), QString(".hidden"), QString("missing"), QString("")}) {
        NewEvent e = event();
        e.calendarIdentifier = id;
        EXPECT_THROW(store.saveEvent(e), Error) << id.toStdString();
        NewReminder r = reminder();
        r.calendarIdentifier = id;
        EXPECT_THROW(store.saveReminder(r), Error) << id.toStdString();
    }
    // No refused save created anything above, in or beside the root.
    EXPECT_EQ(entriesOf(parent.path()), before);
    EXPECT_EQ(entriesOf(parent.path() + "/data"), QStringList{"calendars"});
    EXPECT_EQ(entriesOf(root), (QStringList{".hidden", "calendar", "reminders"}));
    EXPECT_TRUE(entriesOf(root + "/.hidden").isEmpty());
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
}

void link(const QString& target, const QString& name)
{
    // ASSERT in a void helper only ends the helper; the failure is still recorded, with the link's
    // name.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0)
        << name.toStdString();
}

// The lists and their metadata are what lies inside the root: a folder or a
// file that is a link out of it is neither listed, read nor written through,
// whatever it points at.
TEST_F(VdirCalendarStoreTest, LinksOutOfTheRootAreNeitherListedReadNorWrittenThrough)
{
    prepare();
    const QString outside = parent.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    writeText(outside + "/displayname", "Somebody else's");
    writeText(outside + "/secret", "root:x:0:0:root:/root:/bin/bash\n");
    writeText(outside + "/color", "#ff0000\n");
    // Left there by a save killed long ago, it seems.
    writeText(outside + "/.orvantix-Ab12Cd.tmp", "not ours to remove");
    // The stray file is backdated a day, old enough that a cleanup of temporary files would remove
    // it were it inside a collection.
    QFile stale(outside + "/.orvantix-Ab12Cd.tmp");
    ASSERT_TRUE(stale.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stale.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    stale.close();
    // Compared at the end: nothing in the outside folder may change or go.
    const QStringList outsideBefore = entriesOf(outside);

    link(outside, root + "/escape");                         // a folder out of the root
    link("../../outside", root + "/relative");               // the same, relative
    link(root + "/../../outside/../outside", root + "/roundabout");
    link(".", root + "/itself");                            // the root is no list
    link("..", root + "/above");
    link("/", root + "/top");
    link(outside + "/nowhere", root + "/dangling");
    // The collection's title file is replaced by a link out of the root.
    QFile::remove(root + "/calendar/displayname");
    link(outside + "/secret", root + "/calendar/displayname"); // a title from out of the root
    link(outside + "/color", root + "/calendar/color");

    // Its metadata leads out of the root, so "calendar" shows its folder name and no colour, and
    // none of the links is listed.
    const QList<CalendarInfo> expected = {
        {"calendar", "calendar", "Local", std::nullopt, true},
        {"reminders", "Reminders", "Local", std::nullopt, true},
    };
    EXPECT_EQ(store.calendars(CalendarEntity::event), expected);
    for (const char* name : {"escape", "relative", "roundabout", "itself", "above", "top", "dangling"}) {
        SCOPED_TRACE(name);
        // A link's name set as the default gives no default.
        sharedDefaults().setValue(VdirSettingsKey::defaultEventCalendar, QString(name));
        EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::event), std::nullopt);
        NewEvent e = event();
        e.calendarIdentifier = name;
        EXPECT_THROW(store.saveEvent(e), Error);
        NewReminder r = reminder();
        r.calendarIdentifier = name;
        EXPECT_THROW(store.saveReminder(r), Error);
    }
    EXPECT_EQ(entriesOf(outside), outsideBefore);
    EXPECT_EQ(contents(outside + "/secret"), "root:x:0:0:root:/root:/bin/bash\n");
    // No new entry appeared next to the root's data folder.
    EXPECT_EQ(entriesOf(parent.path()), (QStringList{"data", "outside"}));
}

// A root whose list folders are links only out of it gets its own lists,
// and writes nothing through the links.
TEST_F(VdirCalendarStoreTest, TheFirstListsAreMadeInsideTheRootNotThroughALinkOfTheirName)
{
    const QString outside = parent.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(root));
    // The name "calendar" is taken by a link out of the root before access is first requested.
    link(outside, root + "/calendar");

    ASSERT_TRUE(store.requestAccess(CalendarEntity::event));
    // Nothing was created through the link.
    EXPECT_TRUE(entriesOf(outside).isEmpty());
    // Only the reminder list exists inside the root; the link is not listed, so events have no
    // default and a save to "calendar" is refused.
    EXPECT_EQ(store.calendars(CalendarEntity::event),
              (QList<CalendarInfo>{{"reminders", "Reminders", "Local", std::nullopt, true}}));
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::event), std::nullopt);
    EXPECT_THROW(store.saveEvent(event()), Error);
    EXPECT_TRUE(entriesOf(outside).isEmpty());
}

// Links that stay inside the root are followed: a root that is itself a
// link (a synchronised folder kept elsewhere), a readable name for a
// collection that a synchronisation tool named by its identifier, and a
// title shared with another collection. Entries go where the link leads,
// inside the root.
TEST_F(VdirCalendarStoreTest, LinksThatStayInsideTheRootAreFollowed)
{
    const QString real = parent.path() + "/sync/calendars";
    ASSERT_TRUE(QDir().mkpath(real + "/4f1c-9a2e"));
    ASSERT_TRUE(QDir().mkpath(real + "/.archive/old"));
    ASSERT_TRUE(QDir().mkpath(parent.path() + "/data"));
    // The root itself is a link to the folder that holds the collections.
    link(real, root);
    writeText(real + "/4f1c-9a2e/displayname", "Work\n");
    writeText(real + "/4f1c-9a2e/color", "#102030\n");
    // A relative link gives the collection a readable name beside its identifier.
    link("4f1c-9a2e", real + "/work");
    // A visible name leads to a hidden folder inside the root.
    link(real + "/.archive/old", real + "/old");
    // Resolved from .archive/old, the link reaches 4f1c-9a2e's title, still inside the root; "old"
    // has no colour file.
    link("../../4f1c-9a2e/displayname", real + "/.archive/old/displayname");

    ASSERT_TRUE(store.requestAccess(CalendarEntity::event));
    const QList<double> colour = {0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0};
    // Each way in is listed under its own name, sorted by name.
    const QList<CalendarInfo> expected = {
        {"4f1c-9a2e", "Work", "Local", colour, true},
        {"old", "Work", "Local", std::nullopt, true},
        {"work", "Work", "Local", colour, true},
    };
    EXPECT_EQ(store.calendars(CalendarEntity::event), expected);
    sharedDefaults().setValue(VdirSettingsKey::defaultEventCalendar, QString("work"));
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::event), "work");

    NewEvent e = event();
    e.calendarIdentifier = "work";
    const SavedCalendarEntry saved = store.saveEvent(e);
    // The link keeps the path through the root link and the collection link; the file itself lies
    // in the target folder.
    EXPECT_EQ(saved.link.toLocalFile(), root + "/work/" + saved.identifier + ".ics");
    EXPECT_TRUE(QFile::exists(real + "/4f1c-9a2e/" + saved.identifier + ".ics"));
    readSaved(saved, ICAL_VEVENT_COMPONENT);
    NewReminder r = reminder();
    r.calendarIdentifier = "old";
    const SavedCalendarEntry kept = store.saveReminder(r);
    EXPECT_TRUE(QFile::exists(real + "/.archive/old/" + kept.identifier + ".ics"));
}

TEST_F(VdirCalendarStoreTest, AWriteThatFailsHalfwayLeavesNothingBehind)
{
    prepare();
    // A file-size limit stops the write partway even for root (who may
    // write any folder). The signal it raises is ignored, so write() fails.
    struct rlimit saved {};
    // The old limit is saved so it can be put back.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, exceeding the limit makes write() fail with EFBIG instead of ending
    // the process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, to 512 bytes.
    limited.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::optional<Error> failure;
    try {
        store.saveEvent(event()); // its time-zone definition alone is several kilobytes
    } catch (const Error& error) {
        failure = error;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(failure.has_value());
    // The message carries the system's text for EFBIG.
    EXPECT_EQ(failure->description(), "Could not save the file: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    // The partly written temporary file was removed; only the title file remains.
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});

    // The next save goes through.
    EXPECT_NO_THROW(store.saveEvent(event()));
    // The title file plus the one saved entry.
    EXPECT_EQ(entriesOf(root + "/calendar").size(), 2);
}

// libical writes every time after the year 3000 as 00000000T000000; such a
// date is refused with a clear error, and the latest one it can hold is
// written as meant.
TEST_F(VdirCalendarStoreTest, ADateAfterTheYear3000IsRefusedNeverWrittenWrong)
{
    prepare();
    // The shared ending of the messages; each begins with the value that is too late.
    const QString tooLate = "lies after the year 3000, which calendar files written here cannot hold.";
    struct Case {
        const char* name;
        std::function<void()> save;
        QString message;
    };
    const Case cases[] = {
        {"start in 3001",
         [&] {
             NewEvent e = event();
             e.start = utc("3001-01-01T12:00:00Z");
             e.end = e.start.addSecs(3600);
             store.saveEvent(e);
         },
         "The start of the event " + tooLate},
        {"end in 9999",
         [&] {
             NewEvent e = event();
             e.end = utc("9999-06-01T12:00:00Z");
             store.saveEvent(e);
         },
         "The end of the event " + tooLate},
        {"all-day in 4000",
         [&] {
             NewEvent e = event();
             e.allDay = true;
             e.start = utc("4000-02-01T12:00:00Z");
             // All-day with the start repeated as the end, so the start is the first value
             // refused.
             e.end = e.start;
             store.saveEvent(e);
         },
         "The start of the event " + tooLate},
        {"repetition until 5000",
         [&] {
             NewEvent e = event();
             // The event is valid; only the repetition's end lies too late.
             e.recurrence = RecurrenceRule{RecurrenceFrequency::weekly, 1, utc("5000-01-01T00:00:00Z")};
             store.saveEvent(e);
         },
         "The end of the repetition " + tooLate},
        {"reminder due in 3001",
         [&] {
             NewReminder r = reminder();
             r.due = {3001, 1, 1, 9, 0, 0};
             store.saveReminder(r);
         },
         "The due date " + tooLate},
    };
    for (const Case& c : cases) {
        try {
            c.save();
            ADD_FAILURE() << c.name << ": saved";
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), c.message) << c.name;
        }
    }
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
    EXPECT_EQ(entriesOf(root + "/reminders"), QStringList{"displayname"});

    NewEvent latest = event();
    // 20:00 UTC on 31 December 3000 is 21:00 in Berlin and the end is 22:00, both still within
    // 3000, which is accepted.
    latest.start = utc("3000-12-31T20:00:00Z");
    latest.end = utc("3000-12-31T21:00:00Z");
    const SavedFile file = readSaved(store.saveEvent(latest), ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_FALSE(file.text.contains("00000000T000000")) << file.text.toStdString();
    EXPECT_EQ(momentOf(icalcomponent_get_dtstart(file.entry)), latest.start);
    EXPECT_EQ(momentOf(icalcomponent_get_dtend(file.entry)), latest.end);
}

// libical reads an empty SUMMARY or DESCRIPTION as an error and drops it: an
// empty title or note is left out, and the file reads back cleanly.
TEST_F(VdirCalendarStoreTest, AnEmptyTitleOrNoteIsLeftOut)
{
    prepare();
    NewReminder r = reminder();
    // Both texts are empty; neither property may appear.
    r.title = "";
    r.notes = QString("");
    SavedFile file = readSaved(store.saveReminder(r), ICAL_VTODO_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_EQ(icalcomponent_count_properties(file.entry, ICAL_SUMMARY_PROPERTY), 0);
    EXPECT_EQ(icalcomponent_count_properties(file.entry, ICAL_DESCRIPTION_PROPERTY), 0);

    NewEvent e = event();
    e.title = "\x01\x02"; // nothing left once the control characters go
    e.notes = QString("Agenda");
    file = readSaved(store.saveEvent(e), ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_EQ(icalcomponent_count_properties(file.entry, ICAL_SUMMARY_PROPERTY), 0);
    // The notes are still written when only the title is empty.
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_description(file.entry)), "Agenda");
}

// A pipe (or anything else that is no regular file) named like a metadata
// file never stalls the listing.
TEST_F(VdirCalendarStoreTest, MetadataIsReadFromRegularFilesOnly)
{
    ASSERT_TRUE(QDir().mkpath(root + "/work"));
    ASSERT_TRUE(QDir().mkpath(root + "/home"));
    const QByteArray titlePipe = QFile::encodeName(root + "/work/displayname");
    const QByteArray colorPipe = QFile::encodeName(root + "/work/color");
    // Opening a pipe for reading waits until a writer opens it, so reading either one would stall
    // the listing.
    ASSERT_EQ(::mkfifo(titlePipe.constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(colorPipe.constData(), 0600), 0);
    // /dev/zero never ends and is no regular file; "home" falls back to its folder name.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(root + "/home/displayname").constData()), 0);
    // A regular file with a valid first line and a tail of a mebibyte still gives its colour.
    writeText(root + "/home/color", "#102030\n" + QByteArray(1 << 20, 'x'));

    QList<CalendarInfo> listed;
    // Listing runs in its own thread so a stall shows up as a timeout instead of hanging the test.
    QThread* lister = QThread::create([&] { listed = store.calendars(CalendarEntity::event); });
    lister->start();
    const bool finished = lister->wait(QDeadlineTimer(std::chrono::seconds(20)));
    // Let a stalled reader go: a writer that opens and closes at once gives
    // it the end of the file.
    while (!finished && !lister->wait(QDeadlineTimer(std::chrono::milliseconds(100)))) {
        for (const QByteArray& pipe : {titlePipe, colorPipe}) {
            // O_NONBLOCK keeps this open from waiting when no reader is there; it then fails,
            // hence the check on fd.
            const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    // The loop runs until the thread has finished, so it is deleted only after it stopped.
    delete lister;
    ASSERT_TRUE(finished) << "listing stalled on a pipe";
    const QList<CalendarInfo> expected = {
        {"home", "home", "Local", QList<double>{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0}, true},
        {"work", "work", "Local", std::nullopt, true},
    };
    EXPECT_EQ(listed, expected);
}

// A save that was killed leaves its temporary file behind. Leftovers of ours
// go when the collection is next listed or written; a temporary file that a
// save (here or in another process) still writes stays.
TEST_F(VdirCalendarStoreTest, TemporaryFilesLeftByAKilledSaveAreRemoved)
{
    prepare();
    const QString folder = root + "/calendar";
    // Writes a short file and backdates its modification time by the given seconds.
    auto makeFile = [&](const QString& name, qint64 ageSeconds) {
        const QString path = folder + "/" + name;
        writeText(path, "BEGIN:VCALENDAR\n");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
    };
    makeFile(".orvantix-Ab12Cd.tmp", 3600);  // left by a killed save
    makeFile(".orvantix-Fresh1.tmp", 5);     // a save that may have just begun
    makeFile(".orvantix-Locked.tmp", 3600);  // a slow save still writing
    makeFile(".other-Ab12Cd.tmp", 3600);     // not ours
    makeFile(".orvantix-Ab12Cd.tmp.ics", 3600);
    // A link with our temporary name leads nowhere; it is neither followed nor removed.
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(folder + "/.orvantix-Link00.tmp").constData()), 0);
    // The slow save holds the lock on its file, as a save does while it writes.
    const int writing = ::open(QFile::encodeName(folder + "/.orvantix-Locked.tmp").constData(), O_RDWR);
    ASSERT_GE(writing, 0);
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);

    // Listing the collections runs the cleanup.
    store.calendars(CalendarEntity::event);
    // Of these, only .orvantix-Ab12Cd.tmp is gone: ours, a regular file, an hour old and unlocked.
    // The others are five seconds old, locked, a link, of another prefix, or end in .ics.
    const QStringList kept = {".orvantix-Ab12Cd.tmp.ics", ".orvantix-Fresh1.tmp", ".orvantix-Link00.tmp",
                              ".orvantix-Locked.tmp", ".other-Ab12Cd.tmp", "displayname"};
    EXPECT_EQ(entriesOf(folder), kept);

    // Writing the collection clears what a save left since, once it is stale.
    ::close(writing);
    makeFile(".orvantix-Locked.tmp", 3600);
    const SavedCalendarEntry saved = store.saveEvent(event());
    // The save removes the unlocked file; the five-second one is still too young.
    QStringList afterSave = {".orvantix-Ab12Cd.tmp.ics", ".orvantix-Fresh1.tmp", ".orvantix-Link00.tmp",
                             ".other-Ab12Cd.tmp", "displayname", saved.identifier + ".ics"};
    // Sorted to match entriesOf, since the new identifier can fall anywhere in the order.
    afterSave.sort();
    EXPECT_EQ(entriesOf(folder), afterSave);
}

// A file-size limit (ulimit -f) makes a save fail with an error; the
// program's start-up keeps the signal it raises from ending the process.
TEST_F(VdirCalendarStoreTest, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProgram)
{
    prepare();
    // The save runs in a child process, so if the signal ends anything, it ends only the child,
    // and the parent can see which signal it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The same call start-up makes; the signal handler is not set to ignore here, so only this
        // call can keep SIGXFSZ from ending the child.
        platform::ignoreWriteSignals();
        struct rlimit limited {};
        ::getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = 512;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        // 0: the expected error; 1: another error; 2: saved; 3 stays only if no branch ran.
        int status = 3;
        try {
            store.saveEvent(event()); // several kilobytes with its time zone
            status = 2;
        } catch (const Error& error) {
            status = error.description().contains(QString::fromLocal8Bit(std::strerror(EFBIG))) ? 0 : 1;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Being ended by a signal means the start-up call did not keep the limit from stopping the
    // program.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another error, 2: saved";
    // The child's failed save left nothing in the shared folder.
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
}
