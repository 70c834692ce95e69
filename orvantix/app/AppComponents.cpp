#include "AppComponents.h"

#include "app/core/AppLog.h"
#include "app/core/NotificationCenter.h"
#include "app/core/ViewCEvent.h"

#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"

namespace orvantix {

namespace {

// Stands in for the capture controller until it is part of the application:
// it observes the capture events and notes each one in the log.
std::unique_ptr<QObject> makeLoggingCaptureController()
{
    auto controller = std::make_unique<QObject>();
    for (ViewCEvent event : captureEvents()) {
        NotificationCenter::defaultCenter().addObserver(rawValue(event), controller.get(), [](const Notification& n) {
            appLog().info(n.name + QStringLiteral(": capturing is not part of this build yet"));
        });
    }
    return controller;
}

QWidget* makeSettingsPage()
{
    return new SettingsView;
}

QWidget* makeOnboardingPage()
{
    return new OnboardingView;
}

} // namespace

AppComponents defaultAppComponents()
{
    return {&makeLoggingCaptureController, &makeSettingsPage, &makeOnboardingPage};
}

} // namespace orvantix
