#pragma once

#include "TodoModels.h"
#include "core/SettingsKeys.h"
#include "todo/store/CalendarStore.h"

#include <QCoroTask>
#include <QUrl>

#include <optional>

namespace orvantix {

// The one service through which the program touches the user's calendars
// and reminder lists: access, the lists, turning a model's TODO answer into
// an item, and saving an item as a reminder or an event.
//
// Every operation runs on the shared pool of worker threads while its caller
// awaits it (the caller's thread needs an event loop). Nothing is cached:
// every call asks the calendar store afresh. Failures are TODOError,
// RemindersError or the store's own orvantix::Error.
class ReminderService {
public:
    static ReminderService& shared();

    // --- access and lists ---

    QCoro::Task<bool> requestReminderAccess();
    QCoro::Task<bool> requestEventAccess();
    // The lists of one entity type (TodoType::event or TodoType::reminder);
    // event calendars that cannot be written are left out. Fails with
    // TODOError::accessDenied when access is refused or the type is unknown.
    QCoro::Task<TODOsData> getCalendars(quint64 entityType);
    // The id of the first list titled exactly `listTitle`, else the store's
    // default list of that type (absent when there is none).
    QCoro::Task<std::optional<QString>> chooseCalendarIdentifier(std::optional<QString> listTitle, quint64 entityType);

    static QList<platform::CalendarInfo> writableCalendars(const QList<platform::CalendarInfo>& calendars);
    static QList<TodoCalendarItem> makeCalendarItems(const QList<platform::CalendarInfo>& calendars,
                                                     const std::optional<QString>& defaultIdentifier);
    static TodoCalendarItem calendarEntry(const platform::CalendarInfo& calendar,
                                          const std::optional<QString>& defaultIdentifier);
    // "#RRGGBB" of three components in 0..1, each scaled to 0..255 and
    // truncated (values outside are clamped).
    static QString hexColor(double red, double green, double blue);

    // --- the model's answer ---

    // The item of a TODO answer under the stored save option, after asking
    // for the access the option needs. An answer that cannot be parsed gives
    // the plain item of the recognised text; only the save option and access
    // can fail this.
    QCoro::Task<EventResponse> createTODO(QString answer, QString recognizedText);
    // Fails with RemindersError::generalError carrying the reason.
    QCoro::Task<EventResponse> parseEventResponse(QString answer, TODOSaveOption option);
    // The item made of the recognised text alone, starting now. Never fails.
    QCoro::Task<EventResponse> plainEventResponse(QString text, TODOSaveOption option);

    // The save reason of an option for an item with or without an end date.
    static QString saveReason(TODOSaveOption option, bool hasEndDate);
    // The name of an option's case, as the log shows it.
    static QString caseName(TODOSaveOption option);

    // --- saving ---

    // Saves the item as an event ("calendar") or a reminder ("reminder") and
    // returns the address that opens the saved entry (empty when the store
    // gives none). Fails with TODOError::invalidSaveOption for any other save
    // reason.
    QCoro::Task<QUrl> saveItem(EventResponse item);
    QCoro::Task<QUrl> saveReminderItem(EventResponse item);
    // Fails with RemindersError::accessDenied without full access to events.
    QCoro::Task<QUrl> saveEventItem(EventResponse item);

    // "daily", "weekly", "monthly", "yearly" in any case; anything else daily.
    static platform::RecurrenceFrequency recurrenceFrequency(const QString& frequency);
    // "high" 1, "medium" 5 (in any case), anything else or none 9.
    static int reminderPriority(const std::optional<QString>& priority);

private:
    ReminderService() = default;

    // The blocking work behind the operations above, run on the pool.
    static bool requestAccessBlocking(platform::CalendarEntity entity);
    static TODOsData getCalendarsBlocking(quint64 entityType);
    static std::optional<QString> chooseCalendarIdentifierBlocking(const std::optional<QString>& listTitle,
                                                                   quint64 entityType);
    static EventResponse createTODOBlocking(const QString& answer, const QString& recognizedText);
    static EventResponse parseEventResponseBlocking(const QString& answer, TODOSaveOption option);
    static EventResponse plainEventResponseBlocking(const QString& text, TODOSaveOption option);
    static QUrl saveItemBlocking(const EventResponse& item);
    static QUrl saveReminderItemBlocking(const EventResponse& item);
    static QUrl saveEventItemBlocking(const EventResponse& item);
};

} // namespace orvantix
