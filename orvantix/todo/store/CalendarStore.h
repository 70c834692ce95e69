#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace orvantix::platform {

// The two kinds of entry the user's calendar store holds. The numbers are the
// ones the TODO road passes around (0 = events, 1 = reminders).
enum class CalendarEntity { event = 0, reminder = 1 };

// How far the user lets the program into the store.
enum class CalendarAuthorization {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    fullAccess = 3,
    writeOnly = 4,
};

// One calendar or reminder list as the store describes it.
struct CalendarInfo {
    QString identifier;
    QString title;
    // The title of the account that holds it.
    QString sourceTitle;
    // Red, green, blue (0..1) in this order; absent without a colour. May hold
    // fewer than three components.
    std::optional<QList<double>> colorComponents;
    bool allowsContentModifications = true;

    friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

enum class RecurrenceFrequency { daily = 0, weekly = 1, monthly = 2, yearly = 3 };

// A rule "every `interval` periods", up to an optional end.
struct RecurrenceRule {
    RecurrenceFrequency frequency = RecurrenceFrequency::daily;
    qint64 interval = 1;
    std::optional<QDateTime> end;
};

// A wall-clock moment without a time zone: the due time of a reminder stays
// at its clock time wherever the user travels.
struct DateComponents {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

struct NewReminder {
    QString title;
    std::optional<QString> notes;
    QString calendarIdentifier;
    DateComponents due;
    // 1 is the highest priority, 9 the lowest, 0 none.
    int priority = 0;
    std::optional<RecurrenceRule> recurrence;
};

struct NewEvent {
    QString title;
    std::optional<QString> notes;
    QString calendarIdentifier;
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    std::optional<RecurrenceRule> recurrence;
};

// A saved entry: its identifier and where the user can open it (empty when
// the store has no address for it).
struct SavedCalendarEntry {
    QString identifier;
    QUrl link;
};

// The user's calendars and reminder lists. Every operation may block on the
// disk: call them off the main thread. Implementations are safe to use from
// several threads at once. Failures throw orvantix::Error.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;

    // Asks for access to the entries of one kind: true when granted, false
    // when refused. Throws when the request itself fails.
    virtual bool requestAccess(CalendarEntity entity) = 0;
    // The current authorisation for one kind, without asking.
    virtual CalendarAuthorization authorizationStatus(CalendarEntity entity) = 0;
    // Every calendar of one kind, in the store's order.
    virtual QList<CalendarInfo> calendars(CalendarEntity entity) = 0;
    // The calendar new entries of that kind go to; absent when there is none.
    virtual std::optional<QString> defaultCalendarIdentifier(CalendarEntity entity) = 0;

    // Write one new entry and commit it. Throw when the store refuses; nothing
    // half-written stays behind.
    virtual SavedCalendarEntry saveReminder(const NewReminder& reminder) = 0;
    virtual SavedCalendarEntry saveEvent(const NewEvent& event) = 0;

    // The process-wide store: the vdir store unless a test installed another.
    static CalendarStore& instance();
    static void setInstance(std::unique_ptr<CalendarStore> replacement);
};

} // namespace orvantix::platform
