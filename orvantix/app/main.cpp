#include "AppComponents.h"
#include "AppDelegate.h"
#include "core/AppLog.h"
#include "platform/journal/JournalLog.h"
#include "platform/lifecycle/ProcessSetup.h"
#include "platform/lifecycle/SingleInstance.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/tray/StatusItem.h"
#include "resources/Translations.h"
#include "settings/AboutSettingsView.h"
#include "telemetry/CrashReporter.h"
#include "updates/Updater.h"

#include <QApplication>
#include <QCommandLineParser>


namespace {

// The platform services hold windows, sockets and timers: release them while
// the application object still exists.
void releasePlatformServices()
{
    using namespace orvantix::platform;
    GlobalShortcuts::setInstance(nullptr);
    StatusItem::setInstance(nullptr);
    SingleInstance::setInstance(nullptr);
    Updater::setInstance(nullptr);
    CrashReporter::setInstance(nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    // The log goes to journald when it runs: installed before the first line.
    orvantix::platform::installJournalLog();
    // Started by a launcher whose output is already closed, or under a
    // file-size limit, a write must fail, not end the program.
    orvantix::platform::ignoreWriteSignals();
    // As root the web engine's sandbox cannot start: it goes off, with a log
    // line, for the result process, which inherits this environment.
    orvantix::platform::prepareWebEngineSandbox();
    QApplication app(argc, argv);
    orvantix::platform::nameApplication(QStringLiteral(ORVANTIX_VERSION));
    app.setProperty(orvantix::AboutSettingsView::buildNumberProperty, QStringLiteral(ORVANTIX_BUILD_NUMBER));
    // A tray utility: closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Every text is looked up in the message catalogues: load them before
    // the first window or menu is made.
    if (!orvantix::installTranslations(app))
        orvantix::appLog().error(QStringLiteral("The message catalogue could not be loaded; texts are shown as keys."));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Capture a region of the screen and ask a language model about it."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("orvantix:// links to open"), QStringLiteral("[url...]"));
    parser.process(app);

    int status = 0;
    {
        orvantix::AppDelegate delegate(orvantix::defaultAppComponents());
        if (delegate.applicationDidFinishLaunching(parser.positionalArguments())) {
            status = QApplication::exec();
            delegate.applicationWillTerminate();
        }
    }
    releasePlatformServices();
    return status;
}
