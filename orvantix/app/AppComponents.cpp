#include "AppComponents.h"

#include "ViewController.h"

#include "recognition/TextRecognizer.h"
#include "windows/ResultView.h"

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

// The recognition engines load on their workers; the web engine starts and
// the first result window's page loads on this thread, in pieces, between
// other events.
void prepareForCaptures()
{
    platform::TextRecognizer::instance().warmUp();
    ResultView::prepareNext();
}

} // namespace

AppComponents defaultAppComponents()
{
    return {&makeViewController, &makeSettingsPage, &makeOnboardingPage, &prepareForCaptures};
}

} // namespace orvantix
