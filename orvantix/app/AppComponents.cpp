#include "AppComponents.h"

#include "ViewController.h"
#include "app/core/ViewCEvent.h"

#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"

namespace orvantix {

namespace {

// The capture controller, its view loaded so that it observes the capture
// events from the start.
std::unique_ptr<QObject> makeViewController()
{
    auto controller = std::make_unique<ViewController>();
    controller->viewDidLoad();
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
    return {&makeViewController, &makeSettingsPage, &makeOnboardingPage};
}

} // namespace orvantix
