/*
 * Answers three questions about the session from environment variables and Qt's platform name,
 * reading them afresh at each call and keeping no state.
 */
#include "DesktopSession.h"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

namespace orvantix::platform::DesktopSession {

bool isWayland()
{
    // Either test is enough on its own; "Wayland" in any letter case counts.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool hasWholeX11Desktop()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && !isWayland();
}

bool hasWaylandWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace orvantix::platform::DesktopSession
