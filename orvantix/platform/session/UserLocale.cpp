#include "UserLocale.h"

#include <QRegularExpression>

namespace orvantix::platform {

LocaleCodes localeCodesFromName(const QString& name)
{
    // QLocale is no help here: it invents a region for a bare language and
    // turns an unknown language into "C".
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z]{2,3})(?:[_-]([A-Za-z]{2}|[0-9]{3}))?(?:\\.[^@]*)?(?:@.*)?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toLower(), match.captured(2).toUpper()};
}

LocaleCodes userLocaleCodes()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return localeCodesFromName(name);
    }
    return {};
}

} // namespace orvantix::platform
