#pragma once

#include "platform/ScreenCaptureAccess.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace orvantix {

class PermissionRow;

// The page of the onboarding window shown at the first launch: the welcome
// title, the screen capture permission and a "Start" button that closes the
// window. The permission is checked each time the page comes on screen.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(QWidget* parent = nullptr);

    // What the last check found; "not granted" until the page was shown.
    platform::ScreenCaptureAccess::Status screenRecordingStatus() const { return m_status; }

    PermissionRow* permissionRow() const { return m_row; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* startButton() const { return m_start; }

    // Reads the permission and shows it.
    void checkPermissions();
    // Asks for the permission unless it is there already. What is shown
    // changes only at the next check: the system may want a restart first.
    void requestScreenRecording();
    // Closes the window that holds the page.
    void closeWindow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    platform::ScreenCaptureAccess::Status m_status = platform::ScreenCaptureAccess::Status::notGranted;
    QLabel* m_title;
    PermissionRow* m_row;
    QPushButton* m_start;
};

} // namespace orvantix
