// The reminders service: saving an item as a reminder or an event.
#include "ReminderService.h"
#include "TodoErrors.h"
#include "WorkerPool.h"

#include <algorithm>

namespace orvantix {

using platform::CalendarAuthorization;
using platform::CalendarEntity;
using platform::CalendarStore;
using platform::RecurrenceFrequency;

namespace {

// Length given to a saved event whose item has no end date.
constexpr qint64 defaultEventSeconds = 3600;

// The list `identifier` names among every list of the kind (read-only ones
// included), else the store's default; empty when there is neither.
QString chooseList(CalendarStore& store, CalendarEntity entity, const std::optional<QString>& identifier)
{
    // The identifier is checked against every list of the kind; an unknown one, such as that of a
    // deleted list, falls back to the default, and empty text is returned when there is no default
    // either.
    if (identifier) {
        const QList<platform::CalendarInfo> calendars = store.calendars(entity);
        const bool known = std::any_of(calendars.begin(), calendars.end(),
                                       [&](const platform::CalendarInfo& c) { return c.identifier == *identifier; });
        if (known)
            return *identifier;
    }
    return store.defaultCalendarIdentifier(entity).value_or(QString());
}

std::optional<platform::RecurrenceRule> recurrenceRule(const std::optional<Recurrence>& recurrence)
{
    if (!recurrence)
        return std::nullopt;
    // The frequency word is mapped to the enum; the interval and the end date are carried over as
    // they are.
    return platform::RecurrenceRule{ReminderService::recurrenceFrequency(recurrence->frequency),
                                    recurrence->interval, recurrence->endDate};
}

} // namespace

RecurrenceFrequency ReminderService::recurrenceFrequency(const QString& frequency)
{
    // The comparison ignores case, so "Weekly" gives weekly, while "hourly" or an empty word gives
    // daily.
    const QString word = frequency.toLower();
    if (word == QLatin1String("weekly"))
        return RecurrenceFrequency::weekly;
    if (word == QLatin1String("monthly"))
        return RecurrenceFrequency::monthly;
    if (word == QLatin1String("yearly"))
        return RecurrenceFrequency::yearly;
    return RecurrenceFrequency::daily;
}

int ReminderService::reminderPriority(const std::optional<QString>& priority)
{
    // A missing priority becomes empty text and so gets 9.
    const QString word = priority.value_or(QString()).toLower();
    if (word == QLatin1String("high"))
        return 1;
    if (word == QLatin1String("medium"))
        return 5;
    return 9;
}

QUrl ReminderService::saveItemBlocking(const EventResponse& item)
{
    // The save reason must equal one of the two texts exactly; any other value fails with
    // invalidSaveOption.
    if (item.saveReason == SaveReason::calendar)
        return saveEventItemBlocking(item);
    if (item.saveReason == SaveReason::reminder)
        return saveReminderItemBlocking(item);
    throw TODOError::invalidSaveOption();
}

QCoro::Task<QUrl> ReminderService::saveItem(EventResponse item)
{
    return runOnWorkerPool([item] { return saveItemBlocking(item); });
}

QUrl ReminderService::saveReminderItemBlocking(const EventResponse& item)
{
    CalendarStore& store = CalendarStore::instance();
    platform::NewReminder reminder;
    reminder.title = item.title;
    reminder.notes = item.description;
    // The due time stays at its clock time: the components of the local
    // time, without a zone.
    const QDateTime due = item.startDate.toLocalTime();
    // The due date keeps local clock fields only, so 14:30 UTC on a machine two hours ahead is
    // stored as 16:30.
    reminder.due = {due.date().year(), due.date().month(), due.date().day(),
                    due.time().hour(), due.time().minute(), due.time().second()};
    reminder.priority = reminderPriority(item.priority);
    // Uses the item's list when the store still knows it, else the default list.
    reminder.calendarIdentifier = chooseList(store, CalendarEntity::reminder, item.todoStoreID);
    reminder.recurrence = recurrenceRule(item.recurrence);
    // The store's link may be empty; that still counts as a successful save.
    return store.saveReminder(reminder).link;
}

QCoro::Task<QUrl> ReminderService::saveReminderItem(EventResponse item)
{
    return runOnWorkerPool([item] { return saveReminderItemBlocking(item); });
}

QUrl ReminderService::saveEventItemBlocking(const EventResponse& item)
{
    CalendarStore& store = CalendarStore::instance();
    // This checks the current status without requesting access, unlike the reminder path, which
    // makes no check here.
    if (store.authorizationStatus(CalendarEntity::event) != CalendarAuthorization::fullAccess)
        throw RemindersError::accessDenied();

    platform::NewEvent event;
    event.title = item.title;
    event.notes = item.description;
    event.start = item.startDate;
    // An item without an end becomes a one-hour event.
    event.end = item.endDate.value_or(item.startDate.addSecs(defaultEventSeconds));
    // A missing all-day flag saves a timed event.
    event.allDay = item.allDay.value_or(false);
    event.calendarIdentifier = chooseList(store, CalendarEntity::event, item.todoStoreID);
    event.recurrence = recurrenceRule(item.recurrence);
    // A saved event is a success even when the store has no address for it.
    return store.saveEvent(event).link;
}

QCoro::Task<QUrl> ReminderService::saveEventItem(EventResponse item)
{
    // The item is copied into the lambda so that it outlives the call while the pool saves it.
    return runOnWorkerPool([item] { return saveEventItemBlocking(item); });
}

} // namespace orvantix
