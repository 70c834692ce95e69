#pragma once

// An in-memory calendar store for tests: lists, defaults, access answers and
// failures are set by the test; saved entries are recorded. Safe to use from
// the worker threads the reminders service runs on.

#include "core/Error.h"
#include "todo/store/CalendarStore.h"

#include <QMap>

#include <condition_variable>
#include <map>
#include <mutex>
#include <variant>

namespace orvantix::test {

class FakeCalendarStore : public platform::CalendarStore {
public:
    using Entity = platform::CalendarEntity;

    // Installs a new fake as the process-wide store; `uninstall()` goes back
    // to the Linux store.
    static FakeCalendarStore& install()
    {
        auto fake = std::make_unique<FakeCalendarStore>();
        FakeCalendarStore& ref = *fake;
        platform::CalendarStore::setInstance(std::move(fake));
        return ref;
    }
    static void uninstall() { platform::CalendarStore::setInstance(nullptr); }

    // --- set by the test ---
    void setCalendars(Entity entity, QList<platform::CalendarInfo> calendars)
    {
        std::lock_guard lock(m_mutex);
        m_calendars[entity] = std::move(calendars);
    }
    void setDefault(Entity entity, std::optional<QString> identifier)
    {
        std::lock_guard lock(m_mutex);
        m_defaults[entity] = std::move(identifier);
    }
    // true, false, or an Error the request fails with.
    void setAccess(Entity entity, std::variant<bool, Error> answer)
    {
        std::lock_guard lock(m_mutex);
        m_access.insert_or_assign(entity, std::move(answer));
    }
    void setAuthorization(platform::CalendarAuthorization status)
    {
        std::lock_guard lock(m_mutex);
        m_authorization = status;
    }
    // The store refuses every save with this error.
    void setSaveError(std::optional<Error> error)
    {
        std::lock_guard lock(m_mutex);
        m_saveError = std::move(error);
    }
    // What a successful save reports; by default "<id>" and file:///fake/<id>.ics.
    void setSavedEntry(std::optional<platform::SavedCalendarEntry> entry)
    {
        std::lock_guard lock(m_mutex);
        m_savedEntry = std::move(entry);
    }

    // While saves are held, each waits on its worker thread until released,
    // so that a test sees the state in between.
    void holdSaves()
    {
        std::lock_guard lock(m_mutex);
        m_savesHeld = true;
    }
    void releaseSaves()
    {
        {
            std::lock_guard lock(m_mutex);
            m_savesHeld = false;
        }
        m_savesReleased.notify_all();
    }

    // --- read by the test ---
    QList<Entity> accessRequests() const
    {
        std::lock_guard lock(m_mutex);
        return m_accessRequests;
    }
    QList<platform::NewReminder> savedReminders() const
    {
        std::lock_guard lock(m_mutex);
        return m_reminders;
    }
    QList<platform::NewEvent> savedEvents() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // --- the store ---
    bool requestAccess(Entity entity) override
    {
        std::lock_guard lock(m_mutex);
        m_accessRequests.append(entity);
        const auto it = m_access.find(entity);
        if (it == m_access.end())
            return true;
        if (const Error* error = std::get_if<Error>(&it->second))
            throw *error;
        return std::get<bool>(it->second);
    }
    platform::CalendarAuthorization authorizationStatus(Entity) override
    {
        std::lock_guard lock(m_mutex);
        return m_authorization;
    }
    QList<platform::CalendarInfo> calendars(Entity entity) override
    {
        std::lock_guard lock(m_mutex);
        return m_calendars.value(entity);
    }
    std::optional<QString> defaultCalendarIdentifier(Entity entity) override
    {
        std::lock_guard lock(m_mutex);
        return m_defaults.value(entity);
    }
    platform::SavedCalendarEntry saveReminder(const platform::NewReminder& reminder) override
    {
        return record(m_reminders, reminder);
    }
    platform::SavedCalendarEntry saveEvent(const platform::NewEvent& event) override
    {
        return record(m_events, event);
    }

private:
    template <typename Entry>
    platform::SavedCalendarEntry record(QList<Entry>& saved, const Entry& entry)
    {
        std::unique_lock lock(m_mutex);
        m_savesReleased.wait(lock, [this] { return !m_savesHeld; });
        if (m_saveError)
            throw *m_saveError;
        saved.append(entry);
        return savedEntry(entry.calendarIdentifier);
    }
    platform::SavedCalendarEntry savedEntry(const QString& calendar) const
    {
        if (m_savedEntry)
            return *m_savedEntry;
        const QString id = QStringLiteral("entry-%1").arg(m_reminders.size() + m_events.size());
        return {id, QUrl(QStringLiteral("file:///fake/%1/%2.ics").arg(calendar, id))};
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_savesReleased;
    bool m_savesHeld = false;
    QMap<Entity, QList<platform::CalendarInfo>> m_calendars;
    QMap<Entity, std::optional<QString>> m_defaults;
    std::map<Entity, std::variant<bool, Error>> m_access;
    platform::CalendarAuthorization m_authorization = platform::CalendarAuthorization::fullAccess;
    std::optional<Error> m_saveError;
    std::optional<platform::SavedCalendarEntry> m_savedEntry;
    QList<Entity> m_accessRequests;
    QList<platform::NewReminder> m_reminders;
    QList<platform::NewEvent> m_events;
};

} // namespace orvantix::test
