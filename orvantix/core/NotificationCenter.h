#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

namespace orvantix {

struct Notification {
    QString name;
    // Absent when the poster gave no user information at all.
    std::optional<QVariantMap> userInfo;
};

// An in-process notification center: observers subscribe to a name, a post
// delivers synchronously to every observer of that name, in the order they
// were added. Posts carry no sender object. Used on the main thread only.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = quint64;

    static NotificationCenter& defaultCenter();

    // Observes `name` until removed or until `context` is destroyed.
    ObserverId addObserver(const QString& name, QObject* context, Handler handler);
    void removeObserver(ObserverId id);
    // Removes every observer registered with `context`.
    void removeObservers(const QObject* context);

    void post(const QString& name, std::optional<QVariantMap> userInfo = std::nullopt);

    int observerCount(const QString& name) const;

private:
    struct Observer {
        ObserverId id;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        Handler handler;
    };
    std::vector<Observer> m_observers;
    ObserverId m_nextId = 1;
};

} // namespace orvantix
