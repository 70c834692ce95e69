/*
 * Reports whether screen capture needs permission and hands out the process-wide access object
 * through a service holder. The Linux default decides by session type: X11 needs no permission,
 * and Wayland goes through the portal. Both answers come from environment variables read at each
 * call, so nothing is cached.
 */
#include "ScreenCaptureAccess.h"

#include "ServiceHolder.h"
#include "core/AppLog.h"

#include <QString>
#include <QtGlobal>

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

bool LinuxScreenCaptureAccess::isWaylandSession()
{
    // Checked on every call, so a change to the environment takes effect at once.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

ScreenCaptureAccess::Status LinuxScreenCaptureAccess::preflight() const
{
    // This implementation never reports notGranted.
    return isWaylandSession() ? Status::throughPortal : Status::granted;
}

void LinuxScreenCaptureAccess::request()
{
    // Neither kind of session has a permission to ask for in advance.
    appLog().info(isWaylandSession()
                      ? QStringLiteral("Screen capture permission: the desktop portal asks at each capture")
                      : QStringLiteral("Screen capture permission: X11 needs none"));
}

} // namespace orvantix::platform
