// The TODO scene's prompt: one JSON object with fixed keys, and rules that
// give the model the date, the time zone, the day parts and the user's lists.
#include "DateUtility.h"
#include "PromptService.h"
#include "core/SettingsKeys.h"
#include "todo/ReminderService.h"

#include <QLocale>

namespace orvantix {

namespace {

// Returns the list titles in their given order, joined with ", "; no lists give an empty string.
QString titles(const TODOsData& lists)
{
    QStringList result;
    for (const TodoCalendarItem& item : lists.items)
        result << item.title;
    return result.join(QStringLiteral(", "));
}

// The lists the model may choose from, by the save option.
QString listsText(const QString& saveOption, const QString& calendars, const QString& reminders)
{
    if (saveOption == rawValue(TODOSaveOption::alwaysToDos))
        return reminders;
    if (saveOption == rawValue(TODOSaveOption::alwaysToCalendar))
        return calendars;
    return calendars + QStringLiteral("; ") + reminders;
}

QString taskText(const QStringList& dayParts, const QString& time)
{
    // The JSON description is cut into fixed pieces so that the day-part times and the current
    // time can be spliced in between them by the join at the end.
    const QString pieceA = QStringList{
        QStringLiteral("generate a TODO list based on the recognized text."),
        QString(),
        QStringLiteral("here's the response JSON structure:"),
        QStringLiteral("{"),
        QStringLiteral(R"(  "title": <Task title>,)"),
        QStringLiteral(R"(  "priority": <Task priority. Only pick the value from this list: "low", "medium", "high". )"
                       R"(Use the "high" priority if the task text specifies a word such as "urgent", "important", )"
                       R"(or an exclamation mark.>, leave empty if can not decide,)"),
        QStringLiteral(R"(  "description": <Task description. A human-readable description of rewrite for the )"
                       R"(origin task text.>,)"),
        QStringLiteral(R"(  "listTitle": <Task list title, such as the reminder list name or the calendar name.>,)"),
        QStringLiteral(R"(  "startDate": <Task start date.  Use sensible defaults for common timeframes (e.g )"),
    }.join(QLatin1Char('\n'));
    const QString pieceB = QStringLiteral(R"( for "morning", )");
    const QString pieceC = QStringLiteral(R"( for "afternoon", )");
    const QString pieceD = QStringLiteral(
        R"( for "evening"). A number with "a" or "p" appended (e.g. "1p" or "8a") should be treated as AM or PM. )"
        R"(Never use dates before ${today} unless the specific month/day/year is provided. )"
        R"(If the user includes a time before )");
    const QString pieceE = QStringList{
        QStringLiteral(" and no date, assume they mean tomorrow>,"),
        QStringLiteral(R"(  "endDate": <Task end date. Keep the same format as startDate.>,)"),
        QStringLiteral(R"(  "location": <Task location. If the task text specifies an location, include it here.>,)"),
        QStringLiteral(R"(  "recurrence": {)"),
        QStringLiteral(R"(    "frequency": <Recurrence frequency. Only pick the value from this list: "daily", )"
                       R"("weekly", "monthly", "yearly".>,)"),
        QStringLiteral(R"(    "interval": <Recurrence interval. An integer greater than 0 that specifies how often )"
                       R"(a pattern repeats. If a recurrence frequency is "weekly" rule and the interval is 1, then )"
                       R"(the pattern repeats every week. If a recurrence frequency is "monthly" rule and the )"
                       R"(interval is 3, then the pattern repeats every 3 months.>,)"),
        QStringLiteral(R"(    "endDate": <Recurrence end date. A full day date (YYYY-MM-DD). If no end date is )"
                       R"(specified, the recurrence will repeat forever.>)"),
        QStringLiteral("  }"),
        QStringLiteral("}"),
    }.join(QLatin1Char('\n'));
    // dayParts needs at least three entries, which dayPeriodTimes always gives. With 08:00, 13:00
    // and 18:00 the text reads (e.g 08:00 for "morning", 13:00 for "afternoon", 18:00 for
    // "evening"), and the current time follows "a time before".
    return pieceA + dayParts[0] + pieceB + dayParts[1] + pieceC + dayParts[2] + pieceD + time + pieceE;
}

} // namespace

QStringList PromptService::dayPeriodTimes()
{
    QStringList times;
    // This order of morning, afternoon, evening is the order taskText expects.
    for (const QString& key : {SettingsKey::morning, SettingsKey::afternoon, SettingsKey::evening}) {
        // The setting holds seconds since 1970 as a double. It is scaled to milliseconds, read as
        // a UTC instant and moved to local time, and only its time of day is kept. For example,
        // 28800 is 08:00 UTC, shown as that instant's local clock time in the locale's short
        // format.
        const double seconds = settings::dayPartStart(key);
        const QDateTime moment =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0), QTimeZone::utc()).toLocalTime();
        times << QLocale().toString(moment.time(), QLocale::ShortFormat);
    }
    return times;
}

// The text and context are taken by value so they stay alive in the coroutine frame across both
// awaits.
QCoro::Task<PromptPair> PromptService::todoPrompt(QString text, PromptContext context) const
{
    const QString saveOption = settings::todoSaveOptionText();
    ReminderService& reminders = ReminderService::shared();
    // The two lookups are awaited in turn: the reminder lists are asked for only after the
    // calendars have arrived.
    const TODOsData calendars = co_await reminders.getCalendars(TodoType::event);
    const TODOsData reminderLists = co_await reminders.getCalendars(TodoType::reminder);
    const QString lists = listsText(saveOption, titles(calendars), titles(reminderLists));

    const DateUtility& dates = DateUtility::shared();
    const QDateTime now = dates.now();
    // Tomorrow and next month are stepped from local time so they land on the local calendar. For
    // example, on 31 January addMonths(1) gives the last day of February, so next month reads
    // "February".
    const QDateTime localNow = dates.local(now);
    // The system zone's identifier comes as bytes and is decoded as UTF-8.
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const QString today = dates.format(now, QStringLiteral("yyyy-MM-dd"));
    const QString time = dates.format(now, QStringLiteral("HH:mm"));
    const QString weekday = dates.format(now, QStringLiteral("dddd"));
    const QString tomorrow = dates.format(localNow.addDays(1), QStringLiteral("dddd"));
    const QString month = dates.format(now, QStringLiteral("MMMM"));
    const QString nextMonth = dates.format(localNow.addMonths(1), QStringLiteral("MMMM"));
    const QString year = dates.format(now, QStringLiteral("yyyy"));

    // The fixed rules come first, then those built from the date, time, zone, lists, weekdays,
    // months and years; buildPrompt joins them all with "; " into one system paragraph.
    const QStringList rules{
        QStringLiteral("You MUST return a valid, parsable JSON object, do not add any comments in the JSON"),
        QStringLiteral("startDate or the endDate must in the ISO Date with format yyyy-MM-dd'T'HH:mm:ss.SSS'Z' and "
                       "consider my timezone"),
        QStringLiteral("Only the title key must in the response, if you can not make sure the other keys, do not "
                       "contain the key in the response json."),
        QStringLiteral("The title is made up of all the words you can't parse, in order. NEVER drop words."),
        QStringLiteral("Don't include a time unless specifically indicated by the user."),
        QStringLiteral("Any text in quotes should be taken in its entirely as the task's title, and not interpreted "
                       "for dates, priority, lists, etc."),
        QStringLiteral("Today is ") + today + QStringLiteral(" and current time is ") + time
            + QStringLiteral(", timezone is ") + zone + QStringLiteral("."),
        QStringLiteral("Pay special attention to 'this' vs 'next' day of the week."),
        QStringLiteral("The weekend begins on Saturday and the week begins on Monday. (e.g. tasks for 'next week' "
                       "would be scheduled for the upcoming Monday."),
        QStringLiteral("Any recurring task MUST include a startDate. If no due date is specified, use one that makes "
                       "the most sense."),
        QStringLiteral("choose the listTitle from corresponding list: ") + lists
            + QStringLiteral(". if there is startDate & endDate, choose from the titles before ';' in lists"),
        QStringLiteral("Tody is ") + weekday + QStringLiteral(", Tomorrow is ") + tomorrow,
        QStringLiteral("This Month is ") + month + QStringLiteral(", Next Month is ") + nextMonth,
        QStringLiteral("This Year is ") + year + QStringLiteral(", Next Year is ") + dates.nextYearString(),
    };
    // The current time appears twice: in the "Today is" rule and in the startDate guidance of the
    // task text.
    co_return buildPrompt(QStringLiteral("TODO manager and NLP parser"), taskText(dayPeriodTimes(), time), rules,
                          text, context);
}

} // namespace orvantix
