/*
 * Finds the application whose window lies under a point and bundles it, with the user's locale
 * codes and chat role setting, into a prompt context. The mouse overload flips its point to
 * top-left coordinates before scanning the on-screen windows.
 */
#include "CaptureContextLookup.h"

#include "core/SettingsKeys.h"
#include "platform/session/ScreenCoordinates.h"
#include "platform/session/UserLocale.h"

namespace orvantix {

using namespace platform;

std::optional<ApplicationInfo> applicationInfoAtPoint(const std::vector<WindowRecord>& windows, QPointF point)
{
    for (const WindowRecord& window : windows) {
        // Half-open containment puts a point on a window's right or bottom edge outside it, so
        // adjacent windows never both match.
        if (!window.bounds || !ScreenCoordinates::containsHalfOpen(*window.bounds, point))
            continue;
        if (!window.ownerName)
            continue;
        const QString& owner = *window.ownerName;
        if (owner == u"Dock" || owner == u"SystemUIServer" || owner == u"Window Server")
            continue;
        // Untitled windows are skipped, not returned, so the scan continues to the next window in
        // list order.
        if (!window.windowName)
            continue;
        return ApplicationInfo{owner, *window.windowName};
    }
    return std::nullopt;
}

std::optional<ApplicationInfo> applicationInfoAtPoint(QPointF mouseLocation)
{
    const QPointF point
        = ScreenCoordinates::topLeftFromBottomLeft(mouseLocation, ScreenCoordinates::primaryScreenGeometry());
    return applicationInfoAtPoint(WindowList::instance().onScreenWindows(), point);
}

PromptContext makePromptContext(std::optional<ApplicationInfo> appInfo, std::optional<QString> chooseInfo)
{
    const LocaleCodes locale = userLocaleCodes();
    return PromptContext{
        std::move(appInfo),
        UserInfo{locale.languageCode, locale.regionCode},
        settings::chatRole(),
        std::move(chooseInfo),
    };
}

} // namespace orvantix
