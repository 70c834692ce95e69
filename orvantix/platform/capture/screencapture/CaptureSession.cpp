#include "CaptureSession.h"

#include "CaptureGeometry.h"
#include "DesktopPicture.h"
#include "RegionFile.h"
#include "platform/session/DesktopSession.h"
#include "platform/portal/ScreenshotPortal.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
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
// How long the desktop portal may take to answer, a question to the user
// included.
constexpr int portalTimeoutMs = 120000;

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

std::vector<QPixmap> CaptureSession::portalScreens(const QList<QScreen*>& screens)
{
    // Under Wayland only the compositor can read the screen: it hands one
    // picture of the whole desktop to the portal, which hands it to us.
    platform::ScreenshotPortal portal;
    const platform::ScreenshotPortal::Result result = portal.takeAndWait(portalTimeoutMs);
    // The program that started the tool learns from this line what the
    // portal said.
    report(QStringLiteral("screenshotPortal = ") + QLatin1String(portalAnswerName(result.answer)));
    if (result.answer != platform::PortalAnswer::granted) {
        report(QStringLiteral("orvantix-screencapture: ") + result.message);
        return {};
    }
    std::vector<QRect> geometries;
    for (QScreen* screen : screens)
        geometries.push_back(screen->geometry());
    std::vector<QPixmap> pictures;
    for (QImage& picture : splitDesktopPicture(result.image, geometries))
        pictures.push_back(QPixmap::fromImage(std::move(picture)));
    if (pictures.size() != size_t(screens.size())) {
        report(QStringLiteral("orvantix-screencapture: the desktop portal's picture does not cover the screens"));
        return {};
    }
    return pictures;
}

CaptureSession::CaptureSession(QString outputPath)
    : m_outputPath(std::move(outputPath))
{
    m_grabRetry.setInterval(grabRetryMs);
    connect(&m_grabRetry, &QTimer::timeout, this, &CaptureSession::grabKeyboard);
}

CaptureSession::~CaptureSession() = default;

bool CaptureSession::start()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        report(QStringLiteral("orvantix-screencapture: no screen to capture"));
        return false;
    }
    // Take every picture before the first overlay covers a screen.
    std::vector<QPixmap> pictures = usesPortal() ? portalScreens(screens) : grabScreens(screens);
    if (pictures.empty())
        return false;
    // Nothing but black on every screen is no screen the program may read
    // (XWayland shows an X11 client only black): no region is offered, so
    // nothing is recognised or sent.
    if (std::all_of(pictures.begin(), pictures.end(),
                    [](const QPixmap& picture) { return isAllBlack(picture.toImage()); })) {
        report(QStringLiteral("orvantix-screencapture: ") + allBlackMessage());
        return false;
    }
    for (qsizetype i = 0; i < screens.size(); ++i) {
        auto overlay = std::make_unique<CaptureOverlay>(screens[i], std::move(pictures[size_t(i)]));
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
    for (auto& overlay : m_overlays)
        overlay->hide();
    QCoreApplication::exit(status);
}

} // namespace orvantix::screencapture
