/*
 * Keeps one process-wide list of named observers in registration order and delivers each post
 * synchronously to the matching ones. An observer tied to a QObject is tracked through a QPointer.
 * It is dropped lazily, during a post, once that object is gone. Ids come from a counter starting
 * at 1 and are not reused, so removing with a stale id removes nothing.
 */
#include "NotificationCenter.h"

#include <algorithm>

namespace orvantix {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, QObject* context,
                                                               Handler handler)
{
    const ObserverId id = m_nextId++;
    // hasContext records whether a context was given, so that a null QPointer can tell "no
    // context" apart from "context destroyed".
    m_observers.push_back({id, name, context, context != nullptr, std::move(handler)});
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    std::erase_if(m_observers, [id](const Observer& o) { return o.id == id; });
}

void NotificationCenter::removeObservers(const QObject* context)
{
    std::erase_if(m_observers, [context](const Observer& o) { return o.hasContext && o.context == context; });
}

void NotificationCenter::post(const QString& name, std::optional<QVariantMap> userInfo)
{
    // Observers may add or remove observers while handling a post: deliver to
    // a snapshot of the ids and look each one up again before calling it.
    std::vector<ObserverId> ids;
    for (const Observer& o : m_observers) {
        if (o.name == name)
            ids.push_back(o.id);
    }
    const Notification notification{name, std::move(userInfo)};
    for (ObserverId id : ids) {
        auto it = std::find_if(m_observers.begin(), m_observers.end(),
                               [id](const Observer& o) { return o.id == id; });
        if (it == m_observers.end())
            continue;
        // A destroyed context removes its observer here rather than when it is destroyed.
        // observerCount applies the same test, so dead observers are not counted.
        if (it->hasContext && it->context.isNull()) {
            m_observers.erase(it);
            continue;
        }
        // Erasing the element would destroy its std::function while it runs, so the call goes
        // through a copy.
        Handler handler = it->handler; // the handler may remove itself
        handler(notification);
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    return static_cast<int>(std::count_if(m_observers.begin(), m_observers.end(), [&](const Observer& o) {
        return o.name == name && !(o.hasContext && o.context.isNull());
    }));
}

} // namespace orvantix
