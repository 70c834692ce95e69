#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace orvantix::platform {

// The desktop portal's well-known name and object.
inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString portalObjectPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One call to a portal method that answers through a Request object: the
// method takes a "handle_token" in its options (the last argument), returns
// the Request's object path at once, and the Request emits Response(u, a{sv})
// when the portal has its answer. The Response is listened for on the path
// derived from our bus name and the token before the call goes out, so an
// answer that comes before the call's own reply is not missed. A portal that
// leaves the bus (it crashed or was restarted) before it answers takes the
// request with it: that is a failure at once, not a wait for ever.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // The portal's answers in Response.
    enum Response : uint { success = 0, cancelled = 1, ended = 2 };

    explicit PortalRequest(QDBusConnection bus, QString service = portalService, QObject* parent = nullptr);
    ~PortalRequest() override;

    // Calls `method` of `interface`; `arguments` ends with the options map,
    // to which the handle token is added. Emits exactly one of the signals,
    // unless closed first.
    void start(const QString& interface, const QString& method, QVariantList arguments);

    // Withdraws a request that has not been answered (the portal closes its
    // dialog, if it shows one); no signal follows. The returned call ends
    // when the portal has taken the Close; it is already finished when
    // there was nothing to withdraw.
    QDBusPendingCall close();

    // A token unique in this process, as the portal wants it (letters,
    // digits and underscores).
    static QString newToken(const QString& prefix = QStringLiteral("orvantix"));
    // The Request path the portal uses for `token` asked by `uniqueName`.
    static QString requestPath(const QString& uniqueName, const QString& token);

signals:
    void responded(uint response, const QVariantMap& results);
    // The call failed: `noPortal` when nothing on the bus offers the method.
    void failed(bool noPortal, const QString& message);

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    void listen(const QString& path);
    void unlisten();
    void onOwnerChanged(const QString& oldOwner);

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    QDBusServiceWatcher* m_owner = nullptr;
    bool m_done = false;
};

// Whether the portal's object on `bus` offers `interface`, and its version
// property (0 when it has none or does not offer it).
uint portalInterfaceVersion(const QDBusConnection& bus, const QString& interface,
                            const QString& service = portalService, int timeoutMs = 5000);

} // namespace orvantix::platform
