// Runs with TZ=Europe/Berlin.
#include "core/Error.h"
#include "core/SettingsStore.h"
#include "platform/VdirCalendarStore.h"
#include "support/TestSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

// Lets Calendar free a parsed calendar with icalcomponent_free when it goes out of scope.
struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Calendar = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Converts to UTC so comparisons do not depend on the zone the text was written in.
QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Uses EXPECT, not ASSERT, because the helper returns a value; an unreadable file gives an empty
// array.
QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// An ASSERT failure here leaves only this helper; the calling test goes on.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type
    // bits, so the result compares directly with values such as 0700.
    return info.st_mode & 07777;
}

// Every entry of a folder, hidden ones included.
QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries are included, so a leftover temporary file from a failed save
    // would show up. Results are sorted by name, and "." and ".." are left out.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The one calendar file a save produced, parsed; with its entry component.
struct SavedFile {
    QString path;
    QByteArray text;
    Calendar calendar;
    // Points into calendar and is freed with it; it is null when parsing or the lookup failed.
    icalcomponent* entry = nullptr;
};

// Checks that the link is a local file named identifier plus ".ics", that it parses as a VCALENDAR
// holding exactly one VTODO or VEVENT of the wanted kind, that no value was unreadable, and that
// the UID equals the identifier. It returns early with a null entry if parsing fails, so callers
// ASSERT on entry before using it.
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
    file.entry = icalcomponent_get_first_component(file.calendar.get(), kind);
    EXPECT_TRUE(file.entry);
    if (file.entry) {
        EXPECT_EQ(QString::fromUtf8(icalcomponent_get_uid(file.entry)), saved.identifier);
    }
    return file;
}

QDateTime momentOf(icaltimetype time)
{
    // The time is read in the zone attached to the time itself, then shown as a UTC QDateTime.
    return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(time, time.zone), QTimeZone::utc());
}

NewReminder reminder()
{
    NewReminder r;
    r.title = "Dentist";
    r.notes = QString("Bring the card");
    r.calendarIdentifier = "reminders";
    // The due time is given as year, month, day, hour, minute and second with no zone: 2024-05-01
    // 10:30:15.
    r.due = {2024, 5, 1, 10, 30, 15};
    r.priority = 1;
    return r;
}

NewEvent event()
{
    NewEvent e;
    e.title = "Standup";
    e.calendarIdentifier = "calendar";
    // March in Berlin is UTC+1, so 09:00Z to 09:15Z is 10:00 to 10:15 local time.
    e.start = utc("2024-03-20T09:00:00Z"); // 10:00 winter time in Berlin
    e.end = utc("2024-03-20T09:15:00Z");
    return e;
}

} // namespace

// The store is built before SetUp writes the root setting, so these tests rely on it reading the
// root when called rather than when constructed.
class VdirCalendarStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root lies two levels below the temporary folder and does not exist yet, so
        // requestAccess has to create it together with its missing parent.
        root = parent.path() + "/data/calendars";
        sharedDefaults().setValue(VdirSettingsKey::root, root);
    }

    // A root with the two collections the store creates itself.
    void prepare() { ASSERT_TRUE(store.requestAccess(CalendarEntity::event)); }

    test::TestSettings settings;
    QTemporaryDir parent;
    QString root;
    VdirCalendarStore store;
};

// Before the root exists, the status is notDetermined and no calendars are listed. A request
// creates the root with owner-only mode 0700, plus one collection for events and one for
// reminders. Each collection holds only a displayname file. Both collections are listed for both
// entry kinds, each kind's default points at its own collection, and access becomes full.
TEST_F(VdirCalendarStoreTest, AnEmptyRootGetsACalendarAndAReminderList)
{
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::notDetermined);
    EXPECT_TRUE(store.calendars(CalendarEntity::event).isEmpty());

    ASSERT_TRUE(store.requestAccess(CalendarEntity::reminder));
    ASSERT_TRUE(store.requestAccess(CalendarEntity::event));
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(entriesOf(root), (QStringList{"calendar", "reminders"}));

    // Each entry gives the folder name, the shown title, "Local", no colour, and a writable flag.
    const QList<CalendarInfo> expected = {
        {"calendar", "Calendar", "Local", std::nullopt, true},
        {"reminders", "Reminders", "Local", std::nullopt, true},
    };
    EXPECT_EQ(store.calendars(CalendarEntity::event), expected);
    EXPECT_EQ(store.calendars(CalendarEntity::reminder), expected);
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::event), "calendar");
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::reminder), "reminders");
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::fullAccess);
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
}

// Hidden folders and plain files are not listed. The title is the first line of displayname, and a
// blank one falls back to the folder name. A colour of #rrggbb or #rrggbbaa becomes three
// fractions with any alpha dropped, and anything else gives no colour. "calendar-archive" is an
// ordinary collection, not the built-in one.
TEST_F(VdirCalendarStoreTest, ExistingCollectionsAreListedByFolderNameWithTheirTitlesAndColours)
{
    for (const char* name : {"work", "Alpha", ".hidden", "zeta", "calendar-archive"})
        ASSERT_TRUE(QDir().mkpath(root + "/" + name));
    writeText(root + "/notes.txt", "not a collection");
    writeText(root + "/work/displayname", "Work stuff\nsecond line");
    writeText(root + "/work/color", "#ff7f00\n");
    writeText(root + "/Alpha/color", "#11223344");
    writeText(root + "/zeta/displayname", "   \n");
    writeText(root + "/zeta/color", "red");

    ASSERT_TRUE(store.requestAccess(CalendarEntity::event));
    // Worked colour: #ff7f00 gives 255/255, 127/255 (about 0.498) and 0/255.
    const QList<CalendarInfo> expected = {
        {"Alpha", "Alpha", "Local", QList<double>{0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0}, true},
        {"calendar-archive", "calendar-archive", "Local", std::nullopt, true},
        {"work", "Work stuff", "Local", QList<double>{1.0, 0x7f / 255.0, 0.0}, true},
        {"zeta", "zeta", "Local", std::nullopt, true},
    };
    // Reminder lists and calendars are the same folders, so the reminder kind sees the same list.
    EXPECT_EQ(store.calendars(CalendarEntity::reminder), expected);

    // No bootstrap next to the user's own collections, so no default either.
    EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::event), std::nullopt);
    struct Case {
        QString setting;
        std::optional<QString> expected;
    };
    // The setting is used only when it names a visible folder that exists directly under the root.
    // Paths that climb out, hidden folders, missing names and the empty string all give nullopt.
    for (const Case& c : {Case{"work", QString("work")}, Case{"missing", std::nullopt}, Case{"../data", std::nullopt},
                          Case{".hidden", std::nullopt}, Case{"", std::nullopt}}) {
        sharedDefaults().setValue(VdirSettingsKey::defaultReminderList, c.setting);
        EXPECT_EQ(store.defaultCalendarIdentifier(CalendarEntity::reminder), c.expected) << c.setting.toStdString();
    }
}

// A regular file sits at the root path. The status reads denied even before any request, the
// request throws an error naming the path, and saving an event throws too.
TEST_F(VdirCalendarStoreTest, ARootThatIsNoFolderFailsTheRequest)
{
    ASSERT_TRUE(QDir().mkpath(parent.path() + "/data"));
    writeText(root, "a file");
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::denied);
    try {
        store.requestAccess(CalendarEntity::event);
        // Reached only if requestAccess returned instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "The calendar folder " + root + " is not a folder.");
    }
    EXPECT_THROW(store.saveEvent(event()), Error);
}

TEST_F(VdirCalendarStoreTest, AccessFollowsWhatTheFoldersAllow)
{
    // Permission bits do not restrict the superuser, so the checks below would not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may read and write any folder";
    prepare();
    ::chmod(QFile::encodeName(root + "/calendar").constData(), 0500);
    EXPECT_FALSE(store.calendars(CalendarEntity::event)[0].allowsContentModifications);
    EXPECT_TRUE(store.calendars(CalendarEntity::event)[1].allowsContentModifications);
    EXPECT_THROW(store.saveEvent(event()), Error);
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
    ::chmod(QFile::encodeName(root + "/calendar").constData(), 0700);

    ::chmod(QFile::encodeName(root).constData(), 0300);
    // With mode 0300 the root can be written but not listed: the status is writeOnly and the
    // request returns false instead of throwing. With 0000 the status is denied. The final 0700
    // lets QTemporaryDir delete the tree.
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::writeOnly);
    EXPECT_FALSE(store.requestAccess(CalendarEntity::event));
    ::chmod(QFile::encodeName(root).constData(), 0000);
    EXPECT_EQ(store.authorizationStatus(CalendarEntity::event), CalendarAuthorization::denied);
    ::chmod(QFile::encodeName(root).constData(), 0700);
}

// The reminder is saved in the reminders folder with mode 0600, as a VTODO. It has a floating due
// time, priority 1 and NEEDS-ACTION status, its DTSTART equals the due time, and there is no
// VTIMEZONE. The end of the repeat rule, 08:00Z on 1 July, is 10:00 in Berlin summer time (UTC+2),
// and it is written floating as 20240701T100000.
TEST_F(VdirCalendarStoreTest, AReminderIsAVTodoDueAtAFloatingTime)
{
    prepare();
    NewReminder r = reminder();
    r.recurrence = RecurrenceRule{RecurrenceFrequency::weekly, 2, utc("2024-07-01T08:00:00Z")};
    const SavedCalendarEntry saved = store.saveReminder(r);
    EXPECT_EQ(QFileInfo(saved.link.toLocalFile()).absolutePath(), root + "/reminders");
    EXPECT_EQ(modeOf(saved.link.toLocalFile()), 0600u);

    const SavedFile file = readSaved(saved, ICAL_VTODO_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_STREQ(icalcomponent_get_summary(file.entry), "Dentist");
    EXPECT_STREQ(icalcomponent_get_description(file.entry), "Bring the card");
    const icaltimetype due = icalcomponent_get_due(file.entry);
    EXPECT_EQ(due.zone, nullptr); // floating: no TZID, no Z
    EXPECT_FALSE(due.is_date);
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(due)), "20240501T103015");
    EXPECT_EQ(icalproperty_get_priority(icalcomponent_get_first_property(file.entry, ICAL_PRIORITY_PROPERTY)), 1);
    EXPECT_EQ(icalcomponent_get_status(file.entry), ICAL_STATUS_NEEDSACTION);
    // The rule is anchored at the due time and ends at a floating time too.
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(icalcomponent_get_dtstart(file.entry))), "20240501T103015");
    const icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(file.entry, ICAL_RRULE_PROPERTY));
    EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
    EXPECT_EQ(rule.interval, 2);
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(rule.until)), "20240701T100000");
    EXPECT_FALSE(file.text.contains("VTIMEZONE"));
}

// Start and end are written as Berlin wall times with a TZID, and a VTIMEZONE definition is
// included. The repeat rule's UNTIL stays in UTC with a trailing Z.
TEST_F(VdirCalendarStoreTest, ATimedEventCarriesTheSystemZone)
{
    prepare();
    NewEvent e = event();
    e.notes = QString("Room 4");
    e.recurrence = RecurrenceRule{RecurrenceFrequency::weekly, 1, utc("2024-05-01T09:00:00Z")};
    const SavedFile file = readSaved(store.saveEvent(e), ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(file.entry);

    EXPECT_TRUE(file.text.contains("DTSTART;TZID=Europe/Berlin:20240320T100000")) << file.text.toStdString();
    EXPECT_TRUE(file.text.contains("DTEND;TZID=Europe/Berlin:20240320T101500"));
    icalcomponent* zone = icalcomponent_get_first_component(file.calendar.get(), ICAL_VTIMEZONE_COMPONENT);
    ASSERT_TRUE(zone);
    EXPECT_STREQ(icalproperty_get_tzid(icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY)), "Europe/Berlin");
    EXPECT_EQ(momentOf(icalcomponent_get_dtstart(file.entry)), e.start);
    EXPECT_EQ(momentOf(icalcomponent_get_dtend(file.entry)), e.end);
    EXPECT_STREQ(icalcomponent_get_description(file.entry), "Room 4");

    const icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(file.entry, ICAL_RRULE_PROPERTY));
    EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
    EXPECT_EQ(QString::fromLatin1(icaltime_as_ical_string(rule.until)), "20240501T090000Z");

    // The occurrence after the change to summer time stays at 10:00 local.
    icalrecur_iterator* it = icalrecur_iterator_new(rule, icalcomponent_get_dtstart(file.entry));
    ASSERT_TRUE(it);
    QList<QDateTime> occurrences;
    for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next); next = icalrecur_iterator_next(it))
        occurrences.append(momentOf(next));
    icalrecur_iterator_free(it);
    ASSERT_EQ(occurrences.size(), 7);
    EXPECT_EQ(occurrences[1], utc("2024-03-27T09:00:00Z"));
    EXPECT_EQ(occurrences[2], utc("2024-04-03T08:00:00Z"));
}

// Berlin in May is UTC+2. Case 2: an end at 22:00Z on 1 May is midnight starting 2 May, so DTEND
// is 20240502. Case 3: an end at 21:59:59Z on 2 May is 23:59:59 local, so the day is included and
// DTEND is 20240503. Case 5: a zero-length span still covers one whole day.
TEST_F(VdirCalendarStoreTest, AnAllDayEventEndsOnTheExclusiveNextDay)
{
    prepare();
    struct Case {
        const char* start;
        const char* end;
        const char* dtstart;
        const char* dtend;
    };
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
        // 08:00Z on 1 May 2030 is 10:00 local on the same day, so UNTIL becomes the date 20300501.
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
        EXPECT_FALSE(file.text.contains("VTIMEZONE"));
    }
}

// The title holds separators, LF, CRLF and a lone CR, a literal backslash-n and a control
// character. In the result, each line break becomes one LF, the control character is dropped, and
// the rest survives inside SUMMARY. The notes, including multi-byte UTF-8, must come back
// unchanged. There is still exactly one UID, and only two lines begin with END.
TEST_F(VdirCalendarStoreTest, HostileTextsStayInsideTheirProperty)
{
    prepare();
    const QString title = "Lunch; with Bob, Ann\nEND:VTODO\r\nBEGIN:VEVENT\rUID:evil\\n\x01";
    const QString notes = QString::fromUtf8("line one\nEND:VCALENDAR\n\nDESCRIPTION:forged \xe2\x80\xa8 \xf0\x9f\x8d\xb1");
    NewReminder r = reminder();
    r.title = title;
    r.notes = notes;
    const SavedCalendarEntry saved = store.saveReminder(r);
    const SavedFile file = readSaved(saved, ICAL_VTODO_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_summary(file.entry)),
              "Lunch; with Bob, Ann\nEND:VTODO\nBEGIN:VEVENT\nUID:evil\\n");
    EXPECT_EQ(QString::fromUtf8(icalcomponent_get_description(file.entry)), notes);
    EXPECT_EQ(icalcomponent_count_properties(file.entry, ICAL_UID_PROPERTY), 1);
    EXPECT_EQ(file.text.count("\nEND:"), 2); // the entry's and the calendar's
}

// Each case must fail with its exact message, and afterwards no file may exist in either
// collection. Intervals must lie between 1 and 32767. 4294967297 is 2^32+1, which would read as 1
// if cut to 32 bits, so it must be refused, not wrapped. 23:30Z on 31 December 9999 is 00:30 on 1
// January 10000 in Berlin (UTC+1), past a four-digit year.
TEST_F(VdirCalendarStoreTest, WhatTheFileCannotHoldIsRefusedAndNothingIsWritten)
{
    prepare();
    struct Case {
        const char* name;
        std::function<void(NewEvent&)> change;
        QString message;
    };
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
             e.end = e.start.addDays(-2);
         },
         "The event cannot end before it starts."},
        {"invalid start", [](NewEvent& e) { e.start = QDateTime(); }, "The start of the event is not a valid date."},
        {"year 10000", [](NewEvent& e) { e.end = utc("9999-12-31T23:30:00Z"); }, "The end of the event is not a valid date."},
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
    // 30 February is not a date, so the reminder is refused.
    r.due = {2024, 2, 30, 10, 0, 0};
    EXPECT_THROW(store.saveReminder(r), Error);
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
    EXPECT_EQ(entriesOf(root + "/reminders"), QStringList{"displayname"});

    NewEvent largest = event();
    // 32767, the upper limit, is accepted and stored unchanged.
    largest.recurrence = RecurrenceRule{RecurrenceFrequency::daily, 32767, {}};
    const SavedFile file = readSaved(store.saveEvent(largest), ICAL_VEVENT_COMPONENT);
    ASSERT_TRUE(file.entry);
    EXPECT_EQ(icalproperty_get_rrule(icalcomponent_get_first_property(file.entry, ICAL_RRULE_PROPERTY)).interval, 32767);
}

// Identifiers that climb out of the root, name the root or a path with a slash, point at hidden or
// missing folders, or are empty are refused for both kinds. The listings before and after show
// that nothing was created anywhere, even outside the root.
TEST_F(VdirCalendarStoreTest, AListThatIsNoCollectionOfTheRootIsRefused)
{
    prepare();
    ASSERT_TRUE(QDir().mkpath(root + "/.hidden"));
    const QStringList before = entriesOf(parent.path());
    for (const QString& id : {QString("../data"), QString(".."), QString("."), QString("/tmp"), QString("calendar/../reminders"),
                              QString("calendar/"), QString(".hidden"), QString("missing"), QString("")}) {
        NewEvent e = event();
        e.calendarIdentifier = id;
        EXPECT_THROW(store.saveEvent(e), Error) << id.toStdString();
        NewReminder r = reminder();
        r.calendarIdentifier = id;
        EXPECT_THROW(store.saveReminder(r), Error) << id.toStdString();
    }
    EXPECT_EQ(entriesOf(parent.path()), before);
    EXPECT_EQ(entriesOf(parent.path() + "/data"), QStringList{"calendars"});
    EXPECT_EQ(entriesOf(root), (QStringList{".hidden", "calendar", "reminders"}));
    EXPECT_TRUE(entriesOf(root + "/.hidden").isEmpty());
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});
}

TEST_F(VdirCalendarStoreTest, AWriteThatFailsHalfwayLeavesNothingBehind)
{
    prepare();
    // A file-size limit stops the write partway even for root (who may
    // write any folder). The signal it raises is ignored, so write() fails.
    struct rlimit saved {};
    // The old limit is read first so it can be restored. Only rlim_cur is lowered, so raising it
    // back needs no privilege.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Without ignoring SIGXFSZ, crossing the limit would end the test process instead of making
    // write() fail with EFBIG.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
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
    EXPECT_EQ(failure->description(), "Could not save the file: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Hidden entries are listed too, so this also shows that no partial or temporary file remains.
    EXPECT_EQ(entriesOf(root + "/calendar"), QStringList{"displayname"});

    // The next save goes through.
    EXPECT_NO_THROW(store.saveEvent(event()));
    // The second entry is displayname plus the new .ics file.
    EXPECT_EQ(entriesOf(root + "/calendar").size(), 2);
}
