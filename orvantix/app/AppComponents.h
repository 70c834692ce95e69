#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>

namespace orvantix {

// What the application is assembled from: the capture controller, created
// once at start-up and kept for the life of the process, the pages of the
// settings and onboarding windows, created when their window is first shown,
// and what prepares the first capture once launching has finished.
struct AppComponents {
    std::function<std::unique_ptr<QObject>()> makeCaptureController;
    std::function<QWidget*()> makeSettingsPage;
    std::function<QWidget*()> makeOnboardingPage;
    // Starts loading, in the background, what the first capture would
    // otherwise wait for; returns at once.
    std::function<void()> prepareForCaptures;
};

// The components of the shipped application.
AppComponents defaultAppComponents();

} // namespace orvantix
