// The reminders service: turning the model's TODO answer into an item.
#include "LenientJson.h"
#include "ReminderService.h"
#include "TodoDateFormats.h"
#include "TodoErrors.h"
#include "WorkerPool.h"
#include "core/AppLog.h"

#include <QStringEncoder>

namespace orvantix {

using platform::CalendarEntity;
using platform::CalendarStore;

namespace {

// Length given to an event that has no end date.
constexpr qint64 secondsPerHour = 3600;

CalendarEntity entityOf(const QString& reason)
{
    // Any reason other than the calendar one maps to reminders.
    return reason == SaveReason::calendar ? CalendarEntity::event : CalendarEntity::reminder;
}

quint64 todoTypeOf(const QString& reason)
{
    return reason == SaveReason::calendar ? TodoType::event : TodoType::reminder;
}

// The answer's recurrence, when it names both a frequency and an interval.
std::optional<Recurrence> readRecurrence(const LenientJson& value)
{
    // Frequency must be a JSON string, while interval may be a number or a Boolean (see
    // integer()); if either is missing, there is no recurrence.
    const std::optional<QString> frequency = value[QStringLiteral("frequency")].string();
    const std::optional<qint64> interval = value[QStringLiteral("interval")].integer();
    if (!frequency || !interval)
        return std::nullopt;
    Recurrence recurrence{*frequency, *interval, std::nullopt};
    // The end date is optional and is read only when it is a string.
    if (const auto end = value[QStringLiteral("endDate")].string())
        recurrence.endDate = TodoDateFormats::shared().readInHeldZones(*end);
    return recurrence;
}

} // namespace

QString ReminderService::saveReason(TODOSaveOption option, bool hasEndDate)
{
    switch (option) {
    case TODOSaveOption::alwaysToCalendar: return SaveReason::calendar;
    case TODOSaveOption::alwaysToDos: return SaveReason::reminder;
    // With basedOnDate, an answer that carries an end date becomes an event, and one without
    // becomes a reminder.
    case TODOSaveOption::basedOnDate: return hasEndDate ? SaveReason::calendar : SaveReason::reminder;
    }
    // Reached only for a value outside the enum's cases.
    return SaveReason::reminder;
}

QString ReminderService::caseName(TODOSaveOption option)
{
    switch (option) {
    case TODOSaveOption::alwaysToCalendar: return QStringLiteral("alwaysToCalendar");
    case TODOSaveOption::alwaysToDos: return QStringLiteral("alwaysToDos");
    case TODOSaveOption::basedOnDate: return QStringLiteral("basedOnDate");
    }
    return {};
}

EventResponse ReminderService::createTODOBlocking(const QString& answer, const QString& recognizedText)
{
    // The stored option must name a known case; otherwise the call fails before any access is
    // requested.
    const std::optional<TODOSaveOption> option = todoSaveOptionFromRawValue(settings::todoSaveOptionText());
    if (!option)
        throw TODOError::invalidSaveOption();

    bool granted = false;
    switch (*option) {
    case TODOSaveOption::alwaysToCalendar: granted = requestAccessBlocking(CalendarEntity::event); break;
    case TODOSaveOption::alwaysToDos: granted = requestAccessBlocking(CalendarEntity::reminder); break;
    case TODOSaveOption::basedOnDate:
        // basedOnDate may save either kind, so it needs both accesses; && skips the event request
        // when reminder access is refused.
        granted = requestAccessBlocking(CalendarEntity::reminder) && requestAccessBlocking(CalendarEntity::event);
        break;
    }
    if (!granted)
        throw RemindersError::accessDenied();

    // Any failure while parsing (bad text, bad JSON, a missing start date, list lookup) falls back
    // to the plain item; the option and access failures above are not caught.
    try {
        return parseEventResponseBlocking(answer, *option);
    } catch (...) {
        appLog().error(QStringLiteral("Error while creating EventResponse: ")
                       + describeException(std::current_exception()));
        appLog().info(QStringLiteral("Try to create EventResponse from fallback: ") + recognizedText
                      + QStringLiteral(" with ") + caseName(*option));
        return plainEventResponseBlocking(recognizedText, *option);
    }
}

QCoro::Task<EventResponse> ReminderService::createTODO(QString answer, QString recognizedText)
{
    return runOnWorkerPool([answer, recognizedText] { return createTODOBlocking(answer, recognizedText); });
}

EventResponse ReminderService::parseEventResponseBlocking(const QString& answer, TODOSaveOption option)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray data = encoder.encode(answer);
    // An answer that cannot be encoded as UTF-8, for example one with an unpaired surrogate, is
    // rejected before parsing.
    if (encoder.hasError())
        throw RemindersError::generalError(QStringLiteral("Invalid response data: Cannot convert response string to data"));

    QString parseError;
    const std::optional<LenientJson> json = LenientJson::parse(data, &parseError);
    if (!json)
        throw RemindersError::generalError(QStringLiteral("Invalid JSON format: ") + parseError);

    const LenientJson& root = *json;
    EventResponse item;
    // Title and start date use stringValue, so a numeric title 42 becomes "42" and a missing one
    // becomes empty; the other fields are kept only when they are JSON strings.
    item.title = root[QStringLiteral("title")].stringValue();
    item.description = root[QStringLiteral("description")].string();
    const QString startText = root[QStringLiteral("startDate")].stringValue();
    const std::optional<QString> endText = root[QStringLiteral("endDate")].string();
    item.allDay = root[QStringLiteral("allDay")].boolean();
    item.location = root[QStringLiteral("location")].string();
    const std::optional<QString> listTitle = root[QStringLiteral("listTitle")].string();
    item.priority = root[QStringLiteral("priority")].string();

    TodoDateFormats& formats = TodoDateFormats::shared();
    const std::optional<QDateTime> start = formats.readDate(startText);
    // An end date that is not a string, or that readDate cannot read, leaves the item without one.
    if (endText)
        item.endDate = formats.readDate(*endText);
    // The start date is the only field whose absence fails the parse.
    if (!start)
        throw RemindersError::generalError(QStringLiteral("Invalid date format in JSON response: Cannot parse startDate"));
    item.startDate = *start;
    item.recurrence = readRecurrence(root[QStringLiteral("recurrence")]);

    // Decided before the default end below, which never turns a reminder
    // into an event.
    const QString reason = saveReason(option, item.endDate.has_value());
    item.saveReason = reason;
    // For example, an event starting at 09:00 with no end gets an end of 10:00.
    if (reason == SaveReason::calendar && !item.endDate)
        item.endDate = item.startDate.addSecs(secondsPerHour);

    try {
        // The list is looked up for the kind just decided, which requests access again; any
        // failure is rewrapped as generalError so that createTODO's fallback catches it.
        item.todoStoreID = chooseCalendarIdentifierBlocking(listTitle, todoTypeOf(reason));
    } catch (...) {
        throw RemindersError::generalError(QStringLiteral("Error getting TODO store ID: ")
                                           + describeException(std::current_exception()));
    }
    return item;
}

QCoro::Task<EventResponse> ReminderService::parseEventResponse(QString answer, TODOSaveOption option)
{
    return runOnWorkerPool([answer, option] { return parseEventResponseBlocking(answer, option); });
}

EventResponse ReminderService::plainEventResponseBlocking(const QString& text, TODOSaveOption option)
{
    EventResponse item;
    item.title = text;
    // The item starts now in UTC. Since the reason is decided with no end date, basedOnDate gives
    // a reminder here.
    item.startDate = QDateTime::currentDateTimeUtc();
    item.allDay = false;
    const QString reason = saveReason(option, false);
    item.saveReason = reason;
    try {
        // A failure to read the default leaves the list identifier unset rather than failing the
        // item.
        item.todoStoreID = CalendarStore::instance().defaultCalendarIdentifier(entityOf(reason));
    } catch (const std::exception&) {
        // The plain item is the last resort: without a default list it goes
        // to whichever list the user picks.
    }
    // Only an event needs an end, one hour after the start; reminders keep none.
    if (reason == SaveReason::calendar)
        item.endDate = item.startDate.addSecs(secondsPerHour);
    return item;
}

QCoro::Task<EventResponse> ReminderService::plainEventResponse(QString text, TODOSaveOption option)
{
    // The text is captured by value for the pool thread.
    return runOnWorkerPool([text, option] { return plainEventResponseBlocking(text, option); });
}

} // namespace orvantix
