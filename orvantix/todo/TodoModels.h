#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvantix {

// How a TODO item repeats.
struct Recurrence {
    // The period word as the model wrote it ("daily", "weekly", "monthly",
    // "yearly"); any other word counts as daily when the item is saved.
    QString frequency;
    // Every `interval` periods, stored as read (0 and negative included).
    qint64 interval = 0;
    // When the repetition ends; absent: never.
    std::optional<QDateTime> endDate;

    friend bool operator==(const Recurrence&, const Recurrence&) = default;
};

// One TODO item, from the model's answer through the editor to the store.
struct EventResponse {
    QString title;
    std::optional<QString> description;
    // The `id` of the list the item goes to; absent: the default list.
    std::optional<QString> todoStoreID;
    // A reminder's due time or an event's start.
    QDateTime startDate;
    // An event's end; a reminder may carry one, its save ignores it.
    std::optional<QDateTime> endDate;
    std::optional<bool> allDay;
    // Carried with the item; never written to the store.
    std::optional<QString> location;
    // "high", "medium" or anything else; reminders only.
    std::optional<QString> priority;
    std::optional<Recurrence> recurrence;
    // "calendar" (an event) or "reminder".
    std::optional<QString> saveReason;

    friend bool operator==(const EventResponse&, const EventResponse&) = default;
};

// The two values `saveReason` takes.
namespace SaveReason {
inline const QString calendar = QStringLiteral("calendar");
inline const QString reminder = QStringLiteral("reminder");
} // namespace SaveReason

// One calendar or reminder list as the program offers it.
struct TodoCalendarItem {
    QString id;
    // "<source title> - <list title>".
    QString title;
    // "#RRGGBB" in upper case; "#000000" without a colour.
    QString color;
    bool isDefault = false;

    friend bool operator==(const TodoCalendarItem&, const TodoCalendarItem&) = default;
};

// The kind of list: the entity types of the calendar store.
namespace TodoType {
inline constexpr quint64 event = 0;
inline constexpr quint64 reminder = 1;
} // namespace TodoType

// The lists the editor offers for one item.
struct TODOsData {
    QList<TodoCalendarItem> items;
    // TodoType::event or TodoType::reminder.
    quint64 todotype = TodoType::event;

    friend bool operator==(const TODOsData&, const TODOsData&) = default;
};

} // namespace orvantix
