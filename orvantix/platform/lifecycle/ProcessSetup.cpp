#include "ProcessSetup.h"

#include "core/AppLog.h"

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <unistd.h>

namespace orvantix::platform {

void ignoreWriteSignals()
{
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

} // namespace orvantix::platform
