#pragma once

#include "platform/portal/ScreenshotPortal.h"

#include <QObject>
#include <QString>

#include <memory>

namespace orvantix::platform {

// Whether this program may capture the screen.
class ScreenCaptureAccess : public QObject {
    Q_OBJECT
public:
    enum class Status {
        granted,     // captures work
        notYetAsked, // request() asks (the desktop portal, under Wayland)
        refused,     // the portal said no the last time it was asked
        unavailable, // no portal offers screenshots in this Wayland session
    };
    Q_ENUM(Status)

    static ScreenCaptureAccess& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<ScreenCaptureAccess> replacement);

    ~ScreenCaptureAccess() override;

    // The current status; never asks the user.
    virtual Status preflight() const = 0;
    // Asks for the permission. The system decides whether and how it asks
    // the user; `statusChanged` follows when the answer changes the status.
    virtual void request() = 0;
    // What the portal said to a capture's screenshot (the region tool asks it
    // for every capture under Wayland).
    virtual void notePortalAnswer(PortalAnswer answer) = 0;

signals:
    void statusChanged(ScreenCaptureAccess::Status status);
};

// The settings key under which the portal's last answer is kept.
inline const QString portalAnswerKey = QStringLiteral("screenCapture.portalAnswer");

// On X11 any client may read the screen, so capturing needs no permission.
// In a Wayland session (whatever Qt platform this program runs on: through
// XWayland it sees nothing of the screen either) only the desktop portal
// may: it may ask the user once whether
// Orvantix may take screenshots. The status is its last answer, kept in the
// settings ("granted", "refused" or "unavailable"), and "not yet asked" until
// it has given one. request() asks it for a screenshot that is thrown away,
// in the program's turn (ScreenshotTurn): while a capture asks the desktop,
// the permission is not asked as well; that capture's answer is noted.
class LinuxScreenCaptureAccess final : public ScreenCaptureAccess {
    Q_OBJECT
public:
    // `throughPortal`: whether captures go through the desktop portal; by
    // default whether this is a Wayland session.
    explicit LinuxScreenCaptureAccess(std::optional<bool> throughPortal = std::nullopt,
                                      QDBusConnection bus = QDBusConnection::sessionBus(),
                                      QString portal = portalService);

    Status preflight() const override;
    void request() override;
    void notePortalAnswer(PortalAnswer answer) override;

    bool throughPortal() const { return m_throughPortal; }

private:
    bool m_throughPortal;
    QDBusConnection m_bus;
    QString m_portal;
    ScreenshotPortal* m_asking = nullptr;
    // The program's one screenshot request at a time, held while asking.
    std::shared_ptr<const QString> m_turn;
};

} // namespace orvantix::platform
