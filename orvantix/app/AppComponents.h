#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>

namespace orvantix {

// What the application is assembled from: what captures go through (the
// capture relay with the process of the result windows), created once at
// start-up and kept for the life of the process, and the pages of the
// settings and onboarding windows, created when their window is first shown.
struct AppComponents {
    std::function<std::unique_ptr<QObject>()> makeCaptureController;
    std::function<QWidget*()> makeSettingsPage;
    std::function<QWidget*()> makeOnboardingPage;
};

// The components of the shipped application.
AppComponents defaultAppComponents();

} // namespace orvantix
