#pragma once

#include "platform/capture/ScreenCaptureAccess.h"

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

    // What the last check found; "not yet asked" until the page was shown.
    platform::ScreenCaptureAccess::Status screenRecordingStatus() const { return m_status; }

    PermissionRow* permissionRow() const { return m_row; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* startButton() const { return m_start; }

    // Reads the permission and shows it.
    void checkPermissions();
    // Asks for the permission unless it is there already. The row follows
    // the answer once the system gives one (the desktop portal answers
    // while the page shows), and at the next check.
    void requestScreenRecording();
    // Closes the window that holds the page.
    void closeWindow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStatus(platform::ScreenCaptureAccess::Status status);

    platform::ScreenCaptureAccess::Status m_status = platform::ScreenCaptureAccess::Status::notYetAsked;
    QLabel* m_title;
    PermissionRow* m_row;
    QPushButton* m_start;
};

} // namespace orvantix
