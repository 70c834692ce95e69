#include "AppComponents.h"

#include "CaptureRelay.h"
#include "ResultProcess.h"

#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"

namespace orvantix {

namespace {

// The capture relay, started so that it observes the capture events from the
// start. Nothing runs for captures at start: the process of the result
// windows is started when a capture is coming, and ends once the program has
// been idle a while.
std::unique_ptr<QObject> makeCaptureRelay()
{
    auto relay = std::make_unique<CaptureRelay>(std::make_unique<ResultProcess>());
    relay->start();
    return relay;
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
    return {&makeCaptureRelay, &makeSettingsPage, &makeOnboardingPage};
}

} // namespace orvantix
