#include "AppComponents.h"

#include "CaptureReadiness.h"
#include "ViewController.h"

#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"

namespace orvantix {

namespace {

// The capture controller, its view loaded so that it observes the capture
// events from the start. Nothing is loaded for captures at start: the
// recognition engines and the answer page are prepared when a capture is
// coming, and released again once the program has been idle a while.
std::unique_ptr<QObject> makeViewController()
{
    auto controller = std::make_unique<ViewController>();
    controller->setCaptureReadiness(new CaptureReadiness(capturePreparation(), {}, controller.get()));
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
