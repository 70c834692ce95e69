/*
 * Builds the log-style descriptions of the captured window and the user's locale by plain
 * concatenation; empty fields stay empty.
 */
#include "CaptureContext.h"

namespace orvantix {

QString ApplicationInfo::description() const
{
    return QStringLiteral("(ownerName: ") + ownerName + QStringLiteral(", windowName: ") + windowName
        + QLatin1Char(')');
}

QString UserInfo::description() const
{
    return QStringLiteral("(languageCode: ") + languageCode + QStringLiteral(", regionCode: ")
        + regionCode + QLatin1Char(')');
}

} // namespace orvantix
