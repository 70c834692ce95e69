#pragma once

#include "CaptureOverlay.h"

#include <QObject>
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

// One run of the tool: freezes every screen, shows an overlay on each, and
// ends the application with an ExitStatus once the user has chosen a region
// (written to the output path) or cancelled.
class CaptureSession : public QObject {
    Q_OBJECT
public:
    explicit CaptureSession(QString outputPath);
    ~CaptureSession() override;

    // Freezes the screens and shows the overlays; false (with a message on
    // standard error) when the screens cannot be captured.
    bool start();

private:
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
