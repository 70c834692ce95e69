#pragma once

#include "CaptureOverlay.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace orvantix::screencapture {

// Exit statuses of the tool.
enum ExitStatus {
    regionTaken = 0,
    noRegion = 1, // cancelled by the user
    usageError = 2,
    captureFailed = 3,
};

// One run of the tool: freezes every screen (read by the tool itself on X11,
// through the desktop portal in a Wayland session), shows an overlay on each,
// and ends the application with an ExitStatus once the user has chosen a
// region (written to the output path) or cancelled. A screen read as nothing
// but black is a failure: there would be nothing to choose or to read.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    explicit CaptureSession(QString outputPath);
    ~CaptureSession() override;

    // Freezes the screens and shows the overlays; false (with a message on
    // standard error) when the screens cannot be captured.
    bool start();

    // Whether the screens are read through the desktop portal: in a Wayland
    // session, whatever Qt platform the tool runs on (through XWayland it
    // would read nothing but black).
    static bool usesPortal();

private:
    // One picture per screen, at its device resolution; none (with a message
    // on standard error) when a screen cannot be read.
    static std::vector<QPixmap> grabScreens(const QList<QScreen*>& screens);
    static std::vector<QPixmap> portalScreens(const QList<QScreen*>& screens);

    void finish(CaptureOverlay* overlay, const QRect& pixels);
    void end(ExitStatus status);
    void grabKeyboard();

    QString m_outputPath;
    std::vector<std::unique_ptr<CaptureOverlay>> m_overlays;
    QTimer m_grabRetry;
    int m_grabAttempts = 0;
    bool m_ended = false;
};

} // namespace orvantix::screencapture
