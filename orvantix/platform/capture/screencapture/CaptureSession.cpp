#include "CaptureSession.h"

#include "CaptureGeometry.h"
#include "DesktopPicture.h"
#include "RegionFile.h"
#include "platform/session/DesktopSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace orvantix::screencapture {

namespace {

void report(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// How long to keep trying for the keyboard while another program holds it.
constexpr int grabRetryMs = 50;
constexpr int grabAttempts = 40;
// How long a cancelled capture waits for the portal to take the withdrawal.
constexpr int closeWaitMs = 1000;

const char* portalAnswerName(platform::PortalAnswer answer)
{
    switch (answer) {
    case platform::PortalAnswer::granted:
        return "granted";
    case platform::PortalAnswer::refused:
        return "refused";
    case platform::PortalAnswer::unavailable:
        return "unavailable";
    case platform::PortalAnswer::failed:
        break;
    }
    return "failed";
}

// Whether the tool's windows are Wayland windows, which the compositor
// places and gives the keyboard to.
bool onWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

QString allBlackMessage()
{
    const QString black = QCoreApplication::translate(
        "CaptureSession", "The screenshot came back all black: Orvantix could not read the screen and sent nothing.");
    const QString hint = CaptureSession::usesPortal()
        ? QCoreApplication::translate("CaptureSession",
                                      "Check that your desktop lets Orvantix take screenshots, then try again.")
        : QCoreApplication::translate("CaptureSession",
                                      "In a Wayland session, start Orvantix with WAYLAND_DISPLAY or "
                                      "XDG_SESSION_TYPE=wayland set, so that it asks the desktop portal.");
    return black + QLatin1Char(' ') + hint;
}

} // namespace

bool CaptureSession::usesPortal()
{
    return platform::DesktopSession::isWayland();
}

std::vector<QPixmap> CaptureSession::grabScreens(const QList<QScreen*>& screens)
{
    std::vector<QPixmap> pictures;
    for (QScreen* screen : screens) {
        QPixmap picture = screen->grabWindow(0);
        if (picture.isNull() || screen->geometry().isEmpty()) {
            report(QStringLiteral("orvantix-screencapture: could not capture the screen ") + screen->name());
            return {};
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

CaptureSession::CaptureSession(QString outputPath)
    : m_outputPath(std::move(outputPath))
{
    m_grabRetry.setInterval(grabRetryMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &CaptureSession::grabKeyboard);
    m_noticeDelay.setSingleShot(true);
    m_noticeDelay.setInterval(noticeDelayMs);
    connect(&m_noticeDelay, &QTimer::timeout, this, &CaptureSession::showNotice);
    m_retakeDelay.setSingleShot(true);
    m_retakeDelay.setInterval(retakeDelayMs);
    connect(&m_retakeDelay, &QTimer::timeout, this, [this] {
        if (!m_ended)
            askPortal();
    });
}

CaptureSession::~CaptureSession() = default;

bool CaptureSession::start()
{
    m_screens = QGuiApplication::screens();
    if (m_screens.isEmpty()) {
        report(QStringLiteral("orvantix-screencapture: no screen to capture"));
        return false;
    }
    if (usesPortal()) {
        askPortal();
        return true;
    }
    // Take every picture before the first overlay covers a screen.
    std::vector<QPixmap> pictures = grabScreens(m_screens);
    return !pictures.empty() && showOverlays(std::move(pictures));
}

void CaptureSession::askPortal()
{
    // Under Wayland only the compositor can read the screen: it hands one
    // picture of the whole desktop to the portal, which hands it to us. The
    // answer is handled in the event loop, also one that comes at once; a
    // portal that keeps silent for a moment gets the notice.
    m_portal = new platform::ScreenshotPortal(QDBusConnection::sessionBus(), platform::portalService, this);
    connect(m_portal, &platform::ScreenshotPortal::finished, this,
            [this](const platform::ScreenshotPortal::Result& result) {
                QMetaObject::invokeMethod(this, [this, result] { onPortalAnswer(result); }, Qt::QueuedConnection);
            });
    ++m_portalAsks;
    m_noticeShownSinceAsk = false;
    m_noticeDelay.start();
    m_portal->take();
}

void CaptureSession::showNotice()
{
    if (m_ended || !m_portal)
        return;
    if (!m_notice) {
        m_notice = std::make_unique<WaitingNotice>();
        connect(m_notice.get(), &WaitingNotice::cancelled, this, &CaptureSession::cancelPortal);
    }
    m_noticeShownSinceAsk = true;
    m_notice->show();
    m_notice->raise();
    m_notice->activateWindow();
}

void CaptureSession::hideNotice()
{
    m_noticeDelay.stop();
    if (m_notice)
        m_notice->hide();
}

void CaptureSession::onPortalAnswer(const platform::ScreenshotPortal::Result& result)
{
    hideNotice();
    if (m_portal) {
        m_portal->deleteLater();
        m_portal = nullptr;
    }
    if (m_ended)
        return;
    // A picture taken while the notice was on the screen (after the desktop
    // asked the user, say) may show it: the frozen screen would carry it,
    // and a region over it would send it. The notice is gone now; the
    // portal is asked once more.
    const bool noticeInPicture = result.answer == platform::PortalAnswer::granted && m_noticeShownSinceAsk;
    if (noticeInPicture && m_portalAsks < maxPortalAsks) {
        m_retakeDelay.start();
        return;
    }
    // The program that started the tool learns from this line what the
    // portal said.
    report(QStringLiteral("screenshotPortal = ") + QLatin1String(portalAnswerName(result.answer)));
    if (result.answer != platform::PortalAnswer::granted) {
        report(QStringLiteral("orvantix-screencapture: ") + result.message);
        end(captureFailed);
        return;
    }
    if (noticeInPicture) {
        report(QStringLiteral("orvantix-screencapture: ")
               + QCoreApplication::translate("CaptureSession",
                                             "The desktop answered only while Orvantix's waiting notice was on "
                                             "the screen, so its screenshot would show the notice. Try again."));
        end(captureFailed);
        return;
    }
    // The screens as they are now: one may have gone while the portal took
    // its time.
    m_screens = QGuiApplication::screens();
    std::vector<QRect> geometries;
    for (QScreen* screen : m_screens)
        geometries.push_back(screen->geometry());
    std::vector<QPixmap> pictures;
    for (QImage& picture : splitDesktopPicture(result.image, geometries))
        pictures.push_back(QPixmap::fromImage(std::move(picture)));
    if (pictures.size() != size_t(m_screens.size())) {
        report(QStringLiteral("orvantix-screencapture: the desktop portal's picture does not cover the screens"));
        end(captureFailed);
        return;
    }
    if (!showOverlays(std::move(pictures)))
        end(captureFailed);
}

void CaptureSession::cancelPortal()
{
    if (m_ended || !m_portal)
        return;
    hideNotice();
    // The portal withdraws the request (and its question to the user, if it
    // asks one); the tool ends once it has taken that, or after a second.
    const QDBusPendingCall closing = m_portal->cancel();
    m_portal->deleteLater();
    m_portal = nullptr;
    if (closing.isFinished()) {
        end(noRegion);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(closing, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this] { end(noRegion); });
    QTimer::singleShot(closeWaitMs, this, [this] { end(noRegion); });
}

bool CaptureSession::showOverlays(std::vector<QPixmap> pictures)
{
    // Nothing but black on every screen is no screen the program may read
    // (XWayland shows an X11 client only black): no region is offered, so
    // nothing is recognised or sent.
    if (std::all_of(pictures.begin(), pictures.end(),
                    [](const QPixmap& picture) { return isAllBlack(picture.toImage()); })) {
        report(QStringLiteral("orvantix-screencapture: ") + allBlackMessage());
        return false;
    }
    for (qsizetype i = 0; i < m_screens.size(); ++i) {
        auto overlay = std::make_unique<CaptureOverlay>(m_screens[i], std::move(pictures[size_t(i)]));
        CaptureOverlay* raw = overlay.get();
        connect(raw, &CaptureOverlay::regionChosen, this, [this, raw](QRect pixels) { finish(raw, pixels); });
        connect(raw, &CaptureOverlay::cancelled, this, [this] { end(noRegion); });
        m_overlays.push_back(std::move(overlay));
    }
    for (auto& overlay : m_overlays) {
        if (onWayland()) {
            // A Wayland client cannot place its windows: each overlay asks
            // the compositor to fill its output instead.
            overlay->setScreen(overlay->captureScreen());
            overlay->showFullScreen();
        } else {
            overlay->show();
            overlay->raise();
        }
    }
    grabKeyboard();
    return true;
}

void CaptureSession::grabKeyboard()
{
    // The overlays bypass the window manager, so they get the keyboard (for
    // Escape) by grabbing it; the one under the mouse takes it.
    CaptureOverlay* target = m_overlays.front().get();
    for (auto& overlay : m_overlays) {
        if (overlay->captureScreen() && overlay->captureScreen()->geometry().contains(QCursor::pos()))
            target = overlay.get();
    }
    target->requestActivate();
    // A Wayland compositor gives the keyboard to the full-screen window it
    // just showed; no client may grab it.
    if (onWayland())
        return;
    if (target->setKeyboardGrabEnabled(true)) {
        m_grabRetry.stop();
        return;
    }
    if (++m_grabAttempts < grabAttempts)
        m_grabRetry.start();
    else
        m_grabRetry.stop();
}

void CaptureSession::finish(CaptureOverlay* overlay, const QRect& pixels)
{
    QScreen* screen = overlay->captureScreen();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!screen || !primary) {
        report(QStringLiteral("orvantix-screencapture: the screen went away"));
        end(captureFailed);
        return;
    }
    // The file holds the chosen pixels of the frozen picture as they are; the
    // line gives the same pixels in points, which the program that asked
    // reads in its own (equally scaled) points.
    const QImage picture = overlay->frozen().toImage().copy(pixels);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "PNG")) {
        report(QStringLiteral("orvantix-screencapture: could not encode the region as PNG"));
        end(captureFailed);
        return;
    }
    if (const QString error = replaceFile(m_outputPath, png); !error.isEmpty()) {
        report(QStringLiteral("orvantix-screencapture: ") + error);
        end(captureFailed);
        return;
    }
    const QRectF region = logicalRegion(pixels, QSizeF(screen->geometry().size()), overlay->frozen().size());
    const QPointF offset = screen->geometry().topLeft() - primary->geometry().topLeft();
    report(captureRectLine(region.translated(offset)));
    end(regionTaken);
}

void CaptureSession::end(ExitStatus status)
{
    if (m_ended)
        return;
    m_ended = true;
    m_grabRetry.stop();
    m_retakeDelay.stop();
    hideNotice();
    for (auto& overlay : m_overlays)
        overlay->hide();
    QCoreApplication::exit(status);
}

} // namespace orvantix::screencapture
