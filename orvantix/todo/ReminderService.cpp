// The reminders service: access requests and the user's lists.
#include "ReminderService.h"

#include "TodoErrors.h"
#include "WorkerPool.h"
#include "core/AppLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvantix {

using platform::CalendarEntity;
using platform::CalendarInfo;
using platform::CalendarStore;

ReminderService& ReminderService::shared()
{
    // The function-local static is created on the first call, with initialisation that C++
    // guarantees to be thread-safe, and it lives until the program exits.
    static ReminderService service;
    return service;
}

bool ReminderService::requestAccessBlocking(CalendarEntity entity)
{
    try {
        return CalendarStore::instance().requestAccess(entity);
    } catch (const std::exception&) {
        const QString prefix = entity == CalendarEntity::reminder
            ? QStringLiteral("Failed to request full reminder access: ")
            : QStringLiteral("Failed to request full event access: ");
        throw RemindersError::generalError(prefix + describeException(std::current_exception()));
    }
}

QCoro::Task<bool> ReminderService::requestReminderAccess()
{
    // The lambda captures nothing, so the blocking request runs on the pool while the caller
    // awaits the resulting bool.
    return runOnWorkerPool([] { return requestAccessBlocking(CalendarEntity::reminder); });
}

QCoro::Task<bool> ReminderService::requestEventAccess()
{
    return runOnWorkerPool([] { return requestAccessBlocking(CalendarEntity::event); });
}

TODOsData ReminderService::getCalendarsBlocking(quint64 entityType)
{
    // A type other than event or reminder is reported on stdout and fails with the same
    // accessDenied error as a refused request.
    if (entityType != TodoType::event && entityType != TodoType::reminder) {
        std::fputs("Unkown type\n", stdout);
        std::fflush(stdout);
        throw TODOError::accessDenied();
    }
    const auto entity = static_cast<CalendarEntity>(entityType);
    // Access is requested again on every call; a refusal throws accessDenied, while a failing
    // request surfaces as generalError from requestAccessBlocking.
    if (!requestAccessBlocking(entity))
        throw TODOError::accessDenied();

    CalendarStore& store = CalendarStore::instance();
    QList<CalendarInfo> calendars = store.calendars(entity);
    // Events only go to calendars that take them; reminder lists are all
    // offered.
    if (entity == CalendarEntity::event)
        calendars = writableCalendars(calendars);
    // Passing the store's default identifier marks the matching item as default; the entity type
    // is returned unchanged beside the items.
    return {makeCalendarItems(calendars, store.defaultCalendarIdentifier(entity)), entityType};
}

QCoro::Task<TODOsData> ReminderService::getCalendars(quint64 entityType)
{
    return runOnWorkerPool([entityType] { return getCalendarsBlocking(entityType); });
}

std::optional<QString> ReminderService::chooseCalendarIdentifierBlocking(const std::optional<QString>& listTitle,
                                                                         quint64 entityType)
{
    // Errors from loading the lists, such as a denied access, propagate to the caller unchanged.
    const TODOsData lists = getCalendarsBlocking(entityType);
    if (listTitle) {
        // The comparison is exact and case-sensitive against the item title, which calendarEntry
        // builds as "source - title"; a bare list name matches only when it equals that combined
        // text. The first match wins when titles repeat.
        const auto match = std::find_if(lists.items.begin(), lists.items.end(),
                                        [&](const TodoCalendarItem& item) { return item.title == *listTitle; });
        if (match != lists.items.end())
            return match->id;
    }
    // Reached when no title was given or none matched.
    appLog().info(QStringLiteral("There is not calendar list given, consider the default"));
    // The default comes from the store, even a calendar left out of the
    // lists above.
    return CalendarStore::instance().defaultCalendarIdentifier(
        entityType == TodoType::event ? CalendarEntity::event : CalendarEntity::reminder);
}

QCoro::Task<std::optional<QString>> ReminderService::chooseCalendarIdentifier(std::optional<QString> listTitle,
                                                                              quint64 entityType)
{
    // The title and type are captured by value, so they stay alive while the pool runs the work.
    return runOnWorkerPool([listTitle, entityType] { return chooseCalendarIdentifierBlocking(listTitle, entityType); });
}

QList<CalendarInfo> ReminderService::writableCalendars(const QList<CalendarInfo>& calendars)
{
    QList<CalendarInfo> writable;
    // The order of the lists is kept; lists that refuse content modifications are dropped.
    std::copy_if(calendars.begin(), calendars.end(), std::back_inserter(writable),
                 [](const CalendarInfo& calendar) { return calendar.allowsContentModifications; });
    return writable;
}

QList<TodoCalendarItem> ReminderService::makeCalendarItems(const QList<CalendarInfo>& calendars,
                                                           const std::optional<QString>& defaultIdentifier)
{
    QList<TodoCalendarItem> items;
    // One item is made per calendar, so reserving the full count avoids regrowing the list.
    items.reserve(calendars.size());
    for (const CalendarInfo& calendar : calendars)
        items.append(calendarEntry(calendar, defaultIdentifier));
    return items;
}

TodoCalendarItem ReminderService::calendarEntry(const CalendarInfo& calendar,
                                                const std::optional<QString>& defaultIdentifier)
{
    TodoCalendarItem item;
    item.id = calendar.identifier;
    // For example, source "Home" and calendar "Chores" give the title "Home - Chores".
    item.title = calendar.sourceTitle + QStringLiteral(" - ") + calendar.title;
    const auto& components = calendar.colorComponents;
    // Missing components, or fewer than three, give black; any components past the third are
    // ignored.
    item.color = components && components->size() >= 3
        ? hexColor(components->at(0), components->at(1), components->at(2))
        : QStringLiteral("#000000");
    // Without a default identifier, no item is marked as default.
    item.isDefault = defaultIdentifier && *defaultIdentifier == calendar.identifier;
    return item;
}

QString ReminderService::hexColor(double red, double green, double blue)
{
    auto channel = [](double component) {
        const double scaled = component * 255.0;
        // For example, 0.5 scales to 127.5 and truncates to 127 ("7F"), 1.2 clamps to 255 ("FF"),
        // and -0.1 gives 0.
        if (!(scaled > 0.0)) // also NaN
            return 0;
        return static_cast<int>(std::min(scaled, 255.0));
    };
    // Each channel is padded to two hex digits and the whole text is upper-cased, so (0.5, 0, 1)
    // gives "#7F00FF".
    return QStringLiteral("#%1%2%3")
        .arg(channel(red), 2, 16, QLatin1Char('0'))
        .arg(channel(green), 2, 16, QLatin1Char('0'))
        .arg(channel(blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace orvantix
