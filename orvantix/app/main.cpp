#include "app/core/AppLog.h"
#include "app/core/SettingsKeys.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvantix"));
    QApplication::setOrganizationName(QStringLiteral("orvantix"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANTIX_VERSION));
    // A tray utility: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    orvantix::settings::registerDefaults();
    orvantix::appLog().info(QStringLiteral("Orvantix started"));
    return app.exec();
}
