// orvantix-results: the process of the result windows. The tray program
// (orvantix) starts it when a capture is coming and ends it once it has been
// idle for a while; the two talk over a private channel, a socket whose
// descriptor this process inherits.
//
//     orvantix-results --channel-descriptor FD [--front-application WINDOW]
//
// WINDOW is the X11 window of the application that was in front when the
// tray program started; it gets the keyboard back once the last result
// window has gone.
#include "ShellConnection.h"
#include "ViewController.h"
#include "core/AppLog.h"
#include "core/SettingsKeys.h"
#include "platform/journal/JournalLog.h"
#include "platform/lifecycle/ProcessSetup.h"
#include "recognition/TextRecognizer.h"
#include "resources/Translations.h"
#include "telemetry/ForwardedReports.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocalSocket>

#include <cstdio>

#include <sys/stat.h>

namespace {

// Whether `descriptor` is open on a socket (the one the tray program made).
bool isSocket(int descriptor)
{
    struct stat status {};
    return descriptor > 2 && ::fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

int main(int argc, char* argv[])
{
    orvantix::platform::installJournalLog();
    orvantix::platform::ignoreWriteSignals();
    // The answer pages are web views, which share their GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    orvantix::platform::nameApplication(QStringLiteral(ORVANTIX_VERSION));
    // The windows closing (the last result window fades out) end nothing: the
    // tray program decides when this process ends.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!orvantix::installTranslations(app))
        orvantix::appLog().error(QStringLiteral("The message catalogue could not be loaded; texts are shown as keys."));
    orvantix::settings::registerDefaults();

    QCommandLineParser parser;
    const QCommandLineOption channelOption(QStringLiteral("channel-descriptor"),
                                           QStringLiteral("The descriptor of the channel to orvantix."),
                                           QStringLiteral("fd"));
    parser.addOption(channelOption);
    const QCommandLineOption front(QStringLiteral("front-application"),
                                   QStringLiteral("The window of the application in front when Orvantix started."),
                                   QStringLiteral("window"));
    parser.addOption(front);
    parser.process(app);

    const int descriptor = parser.value(channelOption).toInt();
    QLocalSocket channel;
    if (!isSocket(descriptor) || !channel.setSocketDescriptor(descriptor)) {
        std::fputs("orvantix-results: started by orvantix only (its channel is missing)\n", stderr);
        return 2;
    }

    int status = 0;
    {
        orvantix::ViewController controller;
        bool known = false;
        const quint64 window = parser.value(front).toULongLong(&known);
        if (known)
            controller.setOldApp(orvantix::platform::RunningApplication{window});
        controller.viewDidLoad();
        orvantix::ShellConnection connection(channel, controller, &orvantix::prepareForCapture);
        // Reports are sent by the tray program's crash reporter.
        orvantix::platform::CrashReporter::setInstance(std::make_unique<orvantix::platform::ForwardingCrashReporter>(
            [&connection](const QJsonObject& report) { connection.sendReport(report); }));
        QObject::connect(&connection, &orvantix::ShellConnection::ended, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        status = QApplication::exec();
        // The result windows close with their controller.
        orvantix::platform::CrashReporter::setInstance(nullptr);
    }
    orvantix::platform::TextRecognizer::setInstance(nullptr);
    return status;
}
