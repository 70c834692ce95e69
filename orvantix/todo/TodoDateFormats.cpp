/*
 * Reads a date text against six anchored regular expressions in a fixed order and returns the
 * first reading that gives a valid moment, in UTC. match turns one pattern's captures into a date,
 * a time and an optional offset. A text that carries an offset is placed by that offset; any other
 * text is placed through momentInZone in the zone its format holds in m_zones. m_zones is shared
 * between calls: readDate overwrites the zone of each format it tries, up to and including the one
 * that matches, and readInHeldZones later reads with whatever zones were left there. One mutex
 * guards the zones for the whole of a read.
 */
#include "TodoDateFormats.h"

#include <QRegularExpression>

namespace orvantix {

namespace {

// One format's reading of the text, before any zone is applied to it.
struct Reading {
    QDate date;
    QTime time;
    // Seconds ahead of UTC, when the text names an offset.
    std::optional<int> offset;
};

// Groups 1 to 3 are year, month and day, and a following timePart adds hours, minutes and seconds
// as 4 to 6, so each format's extra groups start at 7.
const QString datePart = QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})");
const QString timePart = QStringLiteral("([0-9]{2}):([0-9]{2}):([0-9]{2})");

// Each format matches only the whole text: anchored with \A and \z, since
// "$" also matches before a final line break.
QRegularExpression wholeText(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

const std::array<QRegularExpression, TodoDateFormats::formatCount>& patterns()
{
    // Built once on first use and then shared. The array index is the format number used by read
    // and by m_zones.
    static const std::array<QRegularExpression, TodoDateFormats::formatCount> all = {
        wholeText(QStringLiteral("%1T%2\\.([0-9]{1,9})Z").arg(datePart, timePart)),
        wholeText(QStringLiteral("%1T%2Z").arg(datePart, timePart)),
        wholeText(QStringLiteral("%1T%2(?:Z|([+-])([0-9]{2}):([0-9]{2}))").arg(datePart, timePart)),
        wholeText(QStringLiteral("%1 %2").arg(datePart, timePart)),
        wholeText(datePart),
        wholeText(QStringLiteral("%1 ([0-9]{2}):([0-9]{2})").arg(datePart)),
    };
    return all;
}

std::optional<Reading> match(int format, const QString& text)
{
    const QRegularExpressionMatch m = patterns()[format].match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return m.captured(group).toInt(); };

    Reading reading;
    reading.date = QDate(number(1), number(2), number(3));
    int milliseconds = 0;
    // The fraction is scaled to milliseconds: "5" pads to "500" and "123456" cuts to "123". Digits
    // past the third are dropped, not rounded.
    if (format == 0)
        milliseconds = m.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    switch (format) {
    // The date-only format reads as midnight.
    case 4: reading.time = QTime(0, 0); break;
    case 5: reading.time = QTime(number(4), number(5)); break;
    default: reading.time = QTime(number(4), number(5), number(6), milliseconds); break;
    }
    // Group 7 is the sign and is empty when the text ends in Z, which means offset 0. Offsets
    // beyond 18:00 are refused, so +18:30 fails, while -05:30 gives -19800 seconds.
    if (format == 2 && m.capturedLength(7) > 0) {
        const int hours = number(8);
        const int minutes = number(9);
        if (hours > 18 || minutes > 59 || hours * 60 + minutes > 18 * 60)
            return std::nullopt;
        const int seconds = (hours * 60 + minutes) * 60;
        reading.offset = m.captured(7) == QLatin1String("-") ? -seconds : seconds;
    } else if (format == 2) {
        reading.offset = 0;
    }
    // Catches values the patterns let through but the calendar rejects, such as month 13, February
    // 30 or hour 24.
    if (!reading.date.isValid() || !reading.time.isValid())
        return std::nullopt;
    return reading;
}

QTimeZone currentZone()
{
    // Asked afresh on each call, so a change of the system zone shows in the next read.
    return QTimeZone::systemTimeZone();
}

} // namespace

QDateTime momentInZone(const QDate& date, const QTime& time, const QTimeZone& zone)
{
    QDateTime moment(date, time, zone);
    if (moment.isValid())
        return moment.toUTC();
    // In a daylight-saving gap: take the offset in force before it.
    const QDateTime asIfUtc(date, time, QTimeZone::utc());
    // The offset a day earlier stands for the offset before the gap. With +1h before and +2h
    // after, 02:30 taken as UTC minus 3600 seconds is 01:30 UTC.
    const int before = zone.offsetFromUtc(asIfUtc.addDays(-1));
    return asIfUtc.addSecs(-before);
}

TodoDateFormats::TodoDateFormats()
{
    reset();
}

TodoDateFormats& TodoDateFormats::shared()
{
    static TodoDateFormats formats;
    return formats;
}

void TodoDateFormats::reset()
{
    // Taken so that a reset never interleaves with a read that is rewriting the same zones.
    std::lock_guard lock(m_mutex);
    const QTimeZone utc = QTimeZone::utc();
    m_zones = {utc, utc, currentZone(), utc, utc, currentZone()};
}

std::optional<QDateTime> TodoDateFormats::readDate(const QString& text)
{
    return read(text, true);
}

std::optional<QDateTime> TodoDateFormats::readInHeldZones(const QString& text)
{
    return read(text, false);
}

std::optional<QDateTime> TodoDateFormats::read(const QString& text, bool setCurrentZone)
{
    std::lock_guard lock(m_mutex);
    // The first format that both matches and gives a valid moment wins; a match without a valid
    // moment falls through to the next format.
    for (int format = 0; format < formatCount; ++format) {
        if (setCurrentZone)
            m_zones[format] = currentZone();
        const std::optional<Reading> reading = match(format, text);
        if (!reading)
            continue;
        // An offset written in the text overrides the format's held zone.
        if (reading->offset)
            return QDateTime(reading->date, reading->time, QTimeZone(*reading->offset)).toUTC();
        const QDateTime moment = momentInZone(reading->date, reading->time, m_zones[format]);
        if (moment.isValid())
            return moment;
    }
    return std::nullopt;
}

} // namespace orvantix
