/*
 * Process-wide settings made at start-up: signal dispositions for failing writes, the web engine's
 * sandbox switch for root, and the names and icon-theme fallback that every process shares.
 */
#include "ProcessSetup.h"

#include "core/AppLog.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QIcon>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <unistd.h>

namespace orvantix::platform {

void ignoreWriteSignals()
{
    // Dispositions are process-wide, so they also hold for every thread started later.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool prepareWebEngineSandbox()
{
    if (::geteuid() != 0)
        return false;
    // The web engine reads this when it starts, with the first page.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    appLog().info(QStringLiteral("Running as root: the web engine runs without its sandbox"));
    return true;
}

void nameApplication(const QString& version)
{
    QCoreApplication::setApplicationName(QStringLiteral("orvantix"));
    QCoreApplication::setOrganizationName(QStringLiteral("orvantix"));
    QCoreApplication::setApplicationVersion(version);
    QGuiApplication::setDesktopFileName(QStringLiteral("orvantix"));
    // A theme the session did name, other than hicolor, is kept as it is.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace orvantix::platform
