/*
 * Decides whether the screen may be captured. Under X11 (without the portal) the answer is always
 * granted; through the portal, the last answer is stored in the shared settings, and request asks
 * the desktop's screenshot portal only while it holds the screenshot turn, so it never competes
 * with a capture already under way. Each portal answer, whether it comes from its own request or
 * from a capture, goes through notePortalAnswer, which stores it and emits statusChanged only when
 * the status seen by preflight changes.
 */
#include "ScreenCaptureAccess.h"

#include "ScreenshotTurn.h"

#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "platform/ServiceHolder.h"
#include "platform/session/DesktopSession.h"

namespace orvantix::platform {

namespace {

std::unique_ptr<ScreenCaptureAccess> makeDefault()
{
    return std::make_unique<LinuxScreenCaptureAccess>();
}

ServiceHolder<ScreenCaptureAccess>& holder()
{
    static ServiceHolder<ScreenCaptureAccess> h(&makeDefault);
    return h;
}

} // namespace

ScreenCaptureAccess& ScreenCaptureAccess::instance()
{
    return holder().get();
}

void ScreenCaptureAccess::setInstance(std::unique_ptr<ScreenCaptureAccess> replacement)
{
    holder().set(std::move(replacement));
}

ScreenCaptureAccess::~ScreenCaptureAccess() = default;

// With no explicit choice, the portal is used exactly when the session is Wayland.
LinuxScreenCaptureAccess::LinuxScreenCaptureAccess(std::optional<bool> throughPortal, QDBusConnection bus,
                                                   QString portal)
    : m_throughPortal(throughPortal.value_or(DesktopSession::isWayland()))
    , m_bus(std::move(bus))
    , m_portal(std::move(portal))
{
}

ScreenCaptureAccess::Status LinuxScreenCaptureAccess::preflight() const
{
    if (!m_throughPortal)
        return Status::granted;
    const QString answer = sharedDefaults().string(portalAnswerKey).value_or(QString());
    if (answer == QLatin1String("granted"))
        return Status::granted;
    if (answer == QLatin1String("refused"))
        return Status::refused;
    if (answer == QLatin1String("unavailable"))
        return Status::unavailable;
    // An empty or unknown stored value counts as never having asked.
    return Status::notYetAsked;
}

void LinuxScreenCaptureAccess::request()
{
    if (!m_throughPortal) {
        appLog().info(QStringLiteral("Screen capture permission: X11 needs none"));
        return;
    }
    if (m_asking)
        return; // the portal has the question already
    // Holding the turn stops other screenshot requests from reaching the desktop until this one
    // has answered.
    m_turn = ScreenshotTurn::take(QStringLiteral("the request for the screen capture permission"));
    if (!m_turn) {
        // The desktop has the same question from the capture under way,
        // whose answer comes here (notePortalAnswer).
        appLog().info(QStringLiteral("Screen capture permission: not asked while ") + ScreenshotTurn::holder()
                      + QStringLiteral(" asks the desktop"));
        return;
    }
    m_asking = new ScreenshotPortal(m_bus, m_portal, this);
    connect(m_asking, &ScreenshotPortal::finished, this, [this](const ScreenshotPortal::Result& result) {
        // The picture itself is not wanted; the portal's file is gone.
        m_asking->deleteLater();
        m_asking = nullptr;
        m_turn.reset();
        if (result.answer != PortalAnswer::granted)
            appLog().info(QStringLiteral("Screen capture permission: ") + result.message);
        notePortalAnswer(result.answer);
    });
    m_asking->take();
}

void LinuxScreenCaptureAccess::notePortalAnswer(PortalAnswer answer)
{
    QString text;
    switch (answer) {
    case PortalAnswer::granted:
        text = QStringLiteral("granted");
        break;
    case PortalAnswer::refused:
        text = QStringLiteral("refused");
        break;
    case PortalAnswer::unavailable:
        text = QStringLiteral("unavailable");
        break;
    case PortalAnswer::failed:
        // A failed attempt leaves the stored answer as it was.
        return; // says nothing about the permission
    }
    // The status is compared before and after storing: a second "granted" after "granted" stores
    // the same text and emits nothing.
    const Status before = preflight();
    sharedDefaults().setValue(portalAnswerKey, text);
    const Status after = preflight();
    if (after != before)
        emit statusChanged(after);
}

} // namespace orvantix::platform
