#pragma once

#include "CaptureOverlay.h"
#include "WaitingNotice.h"
#include "platform/portal/ScreenshotPortal.h"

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

    // Starts the capture: reads the screens and shows the overlays, or, in a
    // Wayland session, asks the desktop portal and shows them once it has
    // answered. False (with a message on standard error) when the screens
    // cannot be captured at once; a later failure ends the application.
    bool start();

    // Whether the screens are read through the desktop portal: in a Wayland
    // session, whatever Qt platform the tool runs on (through XWayland it
    // would read nothing but black).
    static bool usesPortal();

    // How long the portal may stay silent before the user is told that the
    // capture waits for the desktop.
    static constexpr int noticeDelayMs = 1000;
    // A picture the portal took while the notice was on the screen may show
    // the notice: it is asked for once more, this long after the notice has
    // gone (for the compositor to draw the screen without it). The portal
    // answers at once then: the user has answered its question.
    static constexpr int retakeDelayMs = 250;
    // How many pictures are asked for at most before a capture whose
    // pictures all came while the notice showed fails.
    static constexpr int maxPortalAsks = 3;

private:
    // One picture per screen, at its device resolution; none (with a message
    // on standard error) when a screen cannot be read.
    static std::vector<QPixmap> grabScreens(const QList<QScreen*>& screens);
    void askPortal();
    void onPortalAnswer(const platform::ScreenshotPortal::Result& result);
    void showNotice();
    void hideNotice();
    void cancelPortal();
    // The overlays over the pictures; false (with a message) when the
    // pictures hold nothing but black.
    bool showOverlays(std::vector<QPixmap> pictures);

    void finish(CaptureOverlay* overlay, const QRect& pixels);
    void end(ExitStatus status);
    void grabKeyboard();

    QString m_outputPath;
    // The screens the overlays cover, one picture each.
    QList<QScreen*> m_screens;
    std::vector<std::unique_ptr<CaptureOverlay>> m_overlays;
    // The screenshot asked of the portal, until it answers.
    platform::ScreenshotPortal* m_portal = nullptr;
    std::unique_ptr<WaitingNotice> m_notice;
    QTimer m_noticeDelay;
    // The screenshots asked of the portal in this run, and whether the
    // notice has shown since the last one was asked for.
    int m_portalAsks = 0;
    bool m_noticeShownSinceAsk = false;
    QTimer m_retakeDelay;
    QTimer m_grabRetry;
    int m_grabAttempts = 0;
    bool m_ended = false;
};

} // namespace orvantix::screencapture
