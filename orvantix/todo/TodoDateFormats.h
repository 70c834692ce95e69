#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <array>
#include <mutex>
#include <optional>

namespace orvantix {

// The six date formats a TODO answer's dates are read with, tried in order,
// each matching only the whole text:
//
//   1. yyyy-MM-ddTHH:mm:ss.SSSZ   (the Z is a literal letter)
//   2. yyyy-MM-ddTHH:mm:ssZ       (likewise)
//   3. yyyy-MM-ddTHH:mm:ss+hh:mm  (the offset, or Z, read from the text)
//   4. yyyy-MM-dd HH:mm:ss
//   5. yyyy-MM-dd
//   6. yyyy-MM-dd HH:mm
//
// Each format keeps a time zone of its own, which is how it reads the times
// that carry no offset: UTC at first for formats 1, 2, 4 and 5, the current
// zone for 3 and 6. Reading a start or end date moves every format it tries
// to the current time zone first, and the format keeps that zone; a
// recurrence's end date is read in whatever zone each format holds at that
// moment. The formats are shared by every parse and safe to use from several
// threads.
class TodoDateFormats {
public:
    static constexpr int formatCount = 6;

    static TodoDateFormats& shared();

    // A start or end date: each format tried is first set to the current
    // time zone.
    std::optional<QDateTime> readDate(const QString& text);
    // A recurrence's end date: each format reads in the zone it holds.
    std::optional<QDateTime> readInHeldZones(const QString& text);

    // Back to the zones the formats were created with (tests).
    void reset();

private:
    TodoDateFormats();
    std::optional<QDateTime> read(const QString& text, bool setCurrentZone);

    std::mutex m_mutex;
    std::array<QTimeZone, formatCount> m_zones;
};

// A wall-clock time in `zone` as a moment. A time that falls into a
// daylight-saving gap is read with the offset before the gap (02:30 on the
// night clocks jump from 02:00 to 03:00 becomes 03:30).
QDateTime momentInZone(const QDate& date, const QTime& time, const QTimeZone& zone);

} // namespace orvantix
