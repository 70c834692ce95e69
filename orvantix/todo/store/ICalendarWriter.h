#pragma once

#include "CalendarStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace orvantix::platform {

// Builds the iCalendar text of one new entry, through libical's setters, so
// that every text is escaped and folded the way the format demands.
//
// - A reminder is a VTODO whose due time is floating (a wall-clock time
//   without a zone); a repeating one also starts at its due time, which
//   anchors the rule, and its rule's UNTIL is floating as well.
// - A timed event carries the system zone's TZID with its VTIMEZONE, so that
//   a repeating event keeps its local time across daylight-saving changes;
//   its UNTIL is in UTC. Where libical does not know the system zone, the
//   times are written in UTC.
// - An all-day event covers whole local days and ends on the exclusive next
//   day; its UNTIL is a date.
//
// `now` stamps the entry. An empty title or note is left out. Throws
// orvantix::Error for an entry the file cannot hold (a repeat interval
// outside 1..32767, an end before the start, an invalid date, a date after
// the year 3000).
QByteArray reminderToICalendar(const NewReminder& reminder, const QString& uid, const QDateTime& now);
QByteArray eventToICalendar(const NewEvent& event, const QString& uid, const QDateTime& now);

// The latest year a date written here may lie in.
inline constexpr int latestYear = 3000;

// The largest repeat interval an iCalendar file written here can hold.
inline constexpr qint64 maximumRecurrenceInterval = 32767;

} // namespace orvantix::platform
