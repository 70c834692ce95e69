/*
 * Turns one new reminder or event into the text of a one-entry iCalendar file through libical.
 * Each public function first checks its dates with Qt. Then, under a process-wide mutex, it builds
 * a VCALENDAR wrapper, fills a VTODO or VEVENT with the uid, stamps, cleaned title and notes,
 * times and an optional RRULE, moves it into the wrapper and serialises the whole. Components sit
 * in unique_ptrs with libical deleters until release() hands them to the calendar, so a throw
 * midway frees everything. A timed event may also embed a clone of the system zone's VTIMEZONE.
 */
#include "ICalendarWriter.h"

#include "core/Error.h"

#include <QTimeZone>

#include <libical/ical.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace orvantix::platform {

namespace {

const QString domain = QStringLiteral("orvantix.calendar");

// Counting gives invertedDates 2 and invalidDate 3; the store's codes in the same domain start at
// 100, so they do not overlap.
enum ErrorCode { invalidInterval = 1, invertedDates, invalidDate };

// libical keeps process-wide time-zone tables; its use here is serialised.
std::mutex& libicalMutex()
{
    // A function-local static is created once, on first use, with initialisation the language
    // makes thread-safe.
    static std::mutex mutex;
    return mutex;
}

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

struct ZoneDeleter {
    // The 1 makes libical free the struct itself as well as its contents, matching
    // icaltimezone_new.
    void operator()(icaltimezone* zone) const { icaltimezone_free(zone, 1); }
};
using Zone = std::unique_ptr<icaltimezone, ZoneDeleter>;

// Line breaks become plain line feeds (libical escapes them); other control
// characters have no place in an iCalendar text and are dropped.
QByteArray cleanText(QString text)
{
    // CRLF must be replaced before lone CR: "a\r\nb" becomes "a\nb", while the reverse order would
    // give "a\n\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString clean;
    clean.reserve(text.size());
    // Line feed and tab survive; for example, U+0007 and DEL (0x7f) are dropped, and everything
    // from 0x80 up passes unchanged.
    for (QChar c : std::as_const(text)) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            continue;
        if (c.unicode() == 0x7f)
            continue;
        clean.append(c);
    }
    return clean.toUtf8();
}

icaltimetype dateTimeValue(const QDate& date, const QTime& time)
{
    // The null time is a floating date-time, with no zone and not a date, so only its fields need
    // filling.
    icaltimetype value = icaltime_null_time();
    value.year = date.year();
    value.month = date.month();
    value.day = date.day();
    value.hour = time.hour();
    value.minute = time.minute();
    value.second = time.second();
    return value;
}

icaltimetype dateValue(const QDate& date)
{
    // The null date carries the date-only flag, so libical writes it as VALUE=DATE without a time.
    icaltimetype value = icaltime_null_date();
    value.year = date.year();
    value.month = date.month();
    value.day = date.day();
    return value;
}

icaltimetype utcValue(const QDateTime& moment)
{
    const QDateTime utc = moment.toUTC();
    icaltimetype value = dateTimeValue(utc.date(), utc.time());
    // Attaching the UTC zone is what makes libical write the value with a trailing Z.
    return icaltime_set_timezone(&value, icaltimezone_get_utc_timezone());
}

void checkDate(const QDate& date, const char* what)
{
    // QDate allows negative years; anything before year 1 is refused.
    if (!date.isValid() || date.year() < 1)
        throw Error(domain, invalidDate, QStringLiteral("The %1 is not a valid date.").arg(QLatin1String(what)));
    // libical writes every time after the year 3000 as 00000000T000000, a
    // date no reader takes for the one meant: refused, never written wrong.
    if (date.year() > latestYear) {
        throw Error(domain, invalidDate,
                    QStringLiteral("The %1 lies after the year %2, which calendar files written here cannot hold.")
                        .arg(QLatin1String(what))
                        .arg(latestYear));
    }
}

void checkMoment(const QDateTime& moment, const char* what)
{
    if (!moment.isValid())
        throw Error(domain, invalidDate, QStringLiteral("The %1 is not a valid date.").arg(QLatin1String(what)));
    // Values are later written in UTC or in local time depending on the kind, so both dates must
    // pass: local 3000-12-31 23:00 at UTC−2 is 3001 in UTC and is refused.
    checkDate(moment.toUTC().date(), what);
    checkDate(moment.toLocalTime().date(), what);
}

// The system time zone as libical knows it, under its plain TZID (libical's
// own tables prefix every TZID with a path of theirs). Null where libical has
// no such zone, or the zone is UTC itself.
Zone systemZone()
{
    static const QList<QByteArray> utcNames = {"UTC", "Etc/UTC", "Etc/UCT", "Etc/GMT", "GMT", "UCT", "Universal",
                                               "Etc/Universal", "Zulu", "Etc/Zulu"};
    const QByteArray id = QTimeZone::systemTimeZoneId();
    // Returning null here makes the event writer fall back to plain UTC times.
    if (id.isEmpty() || utcNames.contains(id))
        return nullptr;
    icaltimezone* builtin = icaltimezone_get_builtin_timezone(id.constData());
    if (!builtin)
        return nullptr;
    icalcomponent* definition = icaltimezone_get_component(builtin);
    if (!definition)
        return nullptr;
    // The builtin definition belongs to libical's shared table, so the TZID is renamed on a clone,
    // never on the original.
    icalcomponent* copy = icalcomponent_new_clone(definition);
    if (icalproperty* tzid = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, id.constData());
    Zone zone(icaltimezone_new());
    // On success the zone owns the copy; on failure the copy is freed here and the empty zone by
    // its deleter.
    if (!icaltimezone_set_component(zone.get(), copy)) {
        icalcomponent_free(copy);
        return nullptr;
    }
    return zone;
}

icalrecurrencetype_frequency icalFrequency(RecurrenceFrequency frequency)
{
    switch (frequency) {
    case RecurrenceFrequency::daily: return ICAL_DAILY_RECURRENCE;
    case RecurrenceFrequency::weekly: return ICAL_WEEKLY_RECURRENCE;
    case RecurrenceFrequency::monthly: return ICAL_MONTHLY_RECURRENCE;
    case RecurrenceFrequency::yearly: return ICAL_YEARLY_RECURRENCE;
    }
    return ICAL_DAILY_RECURRENCE;
}

// UNTIL takes the kind of the start: a floating time, a UTC time or a date.
enum class TimeKind { floating, utc, date };

icalproperty* recurrenceProperty(const RecurrenceRule& rule, TimeKind kind)
{
    // The bounds keep the cast to short below lossless, since 32767 is the largest short.
    if (rule.interval < 1 || rule.interval > maximumRecurrenceInterval) {
        throw Error(domain, invalidInterval,
                    QStringLiteral("The item cannot repeat every %1 periods: the interval must lie between 1 and %2.")
                        .arg(rule.interval)
                        .arg(maximumRecurrenceInterval));
    }
    icalrecurrencetype recurrence;
    // Clearing first marks every other rule part as unset before frequency and interval are filled
    // in.
    icalrecurrencetype_clear(&recurrence);
    recurrence.freq = icalFrequency(rule.frequency);
    recurrence.interval = static_cast<short>(rule.interval);
    if (rule.end) {
        checkMoment(*rule.end, "end of the repetition");
        switch (kind) {
        case TimeKind::floating: {
            // A floating UNTIL matches a floating due time: the end is taken as the user's local
            // wall-clock time.
            const QDateTime local = rule.end->toLocalTime();
            recurrence.until = dateTimeValue(local.date(), local.time());
            break;
        }
        case TimeKind::utc: recurrence.until = utcValue(*rule.end); break;
        // An all-day start is a date, so UNTIL is the local calendar day of the end.
        case TimeKind::date: recurrence.until = dateValue(rule.end->toLocalTime().date()); break;
        }
    }
    return icalproperty_new_rrule(recurrence);
}

Component newCalendar()
{
    Component calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Orvantix//Orvantix//EN"));
    return calendar;
}

void setCommonProperties(icalcomponent* entry, const QString& uid, const QString& title,
                         const std::optional<QString>& notes, const QDateTime& now)
{
    // DTSTAMP, CREATED and LAST-MODIFIED all carry the same UTC instant, `now`.
    icalcomponent_set_uid(entry, uid.toUtf8().constData());
    const icaltimetype stamp = utcValue(now);
    icalcomponent_set_dtstamp(entry, stamp);
    icalcomponent_add_property(entry, icalproperty_new_created(stamp));
    icalcomponent_add_property(entry, icalproperty_new_lastmodified(stamp));
    // An empty text property reads back as an error (libical turns it into
    // X-LIC-ERROR and drops it): an empty title or note is left out.
    const QByteArray summary = cleanText(title);
    if (!summary.isEmpty())
        icalcomponent_set_summary(entry, summary.constData());
    if (notes) {
        const QByteArray description = cleanText(*notes);
        if (!description.isEmpty())
            icalcomponent_set_description(entry, description.constData());
    }
}

QByteArray serialise(icalcomponent* calendar)
{
    // The _r variant returns a heap string owned by the caller, hence the std::free.
    char* text = icalcomponent_as_ical_string_r(calendar);
    QByteArray result(text);
    std::free(text);
    return result;
}

} // namespace

QByteArray reminderToICalendar(const NewReminder& reminder, const QString& uid, const QDateTime& now)
{
    const DateComponents& due = reminder.due;
    // Out-of-range parts such as month 13, or the all-zero defaults, give an invalid QDate, which
    // checkDate refuses.
    const QDate dueDate(due.year, due.month, due.day);
    const QTime dueTime(due.hour, due.minute, due.second);
    checkDate(dueDate, "due date");
    // Hour 24 or minute 60, for example, make the QTime invalid.
    if (!dueTime.isValid())
        throw Error(domain, invalidDate, QStringLiteral("The due time is not a valid time of day."));

    // The lock is taken only after validation, since the checks above use Qt alone.
    std::lock_guard lock(libicalMutex());
    Component calendar = newCalendar();
    Component owner(icalcomponent_new_vtodo());
    icalcomponent* todo = owner.get();
    setCommonProperties(todo, uid, reminder.title, reminder.notes, now);

    const icaltimetype dueValue = dateTimeValue(dueDate, dueTime);
    icalcomponent_set_due(todo, dueValue);
    icalcomponent_set_status(todo, ICAL_STATUS_NEEDSACTION);
    // Priorities outside 0..9 are clamped: 12 becomes 9 and -3 becomes 0.
    icalcomponent_add_property(todo, icalproperty_new_priority(qBound(0, reminder.priority, 9)));
    if (reminder.recurrence) {
        // A rule is anchored at the start; a reminder starts when it is due.
        icalcomponent_set_dtstart(todo, dueValue);
        icalcomponent_add_property(todo, recurrenceProperty(*reminder.recurrence, TimeKind::floating));
    }
    icalcomponent_add_component(calendar.get(), owner.release());
    return serialise(calendar.get());
}

QByteArray eventToICalendar(const NewEvent& event, const QString& uid, const QDateTime& now)
{
    checkMoment(event.start, "start of the event");
    checkMoment(event.end, "end of the event");

    std::lock_guard lock(libicalMutex());
    Component calendar = newCalendar();
    Component owner(icalcomponent_new_vevent());
    icalcomponent* entry = owner.get();
    Zone zone;
    TimeKind kind = TimeKind::date;

    if (event.allDay) {
        // Example: start at day D 00:00 and end at D+1 00:00. The end is later and at midnight, so
        // lastDay is D, and DTEND D+1 gives exactly one day.
        const QDate firstDay = event.start.toLocalTime().date();
        const QDateTime localEnd = event.end.toLocalTime();
        // An end at midnight closes the day before it.
        QDate lastDay = localEnd.date();
        if (localEnd.time() == QTime(0, 0) && event.end > event.start)
            lastDay = lastDay.addDays(-1);
        // An end not before the start still keeps at least the first day; only a truly earlier end
        // throws.
        if (lastDay < firstDay) {
            if (event.end < event.start)
                throw Error(domain, invertedDates, QStringLiteral("The event cannot end before it starts."));
            lastDay = firstDay;
        }
        icalcomponent_set_dtstart(entry, dateValue(firstDay));
        icalcomponent_set_dtend(entry, dateValue(lastDay.addDays(1)));
    } else {
        if (event.end < event.start)
            throw Error(domain, invertedDates, QStringLiteral("The event cannot end before it starts."));
        // `zone` is declared outside this branch because the time values keep a pointer to it
        // until serialise has run.
        zone = systemZone();
        if (zone) {
            // The zone's TZID is the system id that systemZone set, so converting to it yields the
            // local wall-clock times.
            const QTimeZone local(icaltimezone_get_tzid(zone.get()));
            const QDateTime start = event.start.toTimeZone(local);
            const QDateTime end = event.end.toTimeZone(local);
            icaltimetype startValue = dateTimeValue(start.date(), start.time());
            icaltimetype endValue = dateTimeValue(end.date(), end.time());
            icalcomponent_set_dtstart(entry, icaltime_set_timezone(&startValue, zone.get()));
            icalcomponent_set_dtend(entry, icaltime_set_timezone(&endValue, zone.get()));
            // The VTIMEZONE clone travels with the file so readers can resolve the TZID used by
            // DTSTART and DTEND.
            icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(icaltimezone_get_component(zone.get())));
        } else {
            icalcomponent_set_dtstart(entry, utcValue(event.start));
            icalcomponent_set_dtend(entry, utcValue(event.end));
        }
        // Both timed branches anchor UNTIL in UTC, whether the start carries a zone or a Z.
        kind = TimeKind::utc;
    }

    setCommonProperties(entry, uid, event.title, event.notes, now);
    // `kind` is still `date` here only for all-day events.
    if (event.recurrence)
        icalcomponent_add_property(entry, recurrenceProperty(*event.recurrence, kind));
    icalcomponent_add_component(calendar.get(), owner.release());
    return serialise(calendar.get());
}

} // namespace orvantix::platform
