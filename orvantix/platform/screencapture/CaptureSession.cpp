#include "CaptureSession.h"

#include "CaptureGeometry.h"
#include "RegionFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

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

} // namespace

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
    std::vector<QPixmap> pictures;
    for (QScreen* screen : screens) {
        QPixmap picture = screen->grabWindow(0);
        if (picture.isNull() || screen->geometry().isEmpty()) {
            report(QStringLiteral("orvantix-screencapture: could not capture the screen ") + screen->name());
            return false;
        }
        picture.setDevicePixelRatio(double(picture.width()) / screen->geometry().width());
        pictures.push_back(std::move(picture));
    }
    for (qsizetype i = 0; i < screens.size(); ++i) {
        auto overlay = std::make_unique<CaptureOverlay>(screens[i], std::move(pictures[size_t(i)]));
        CaptureOverlay* raw = overlay.get();
        connect(raw, &CaptureOverlay::regionChosen, this, [this, raw](QRect pixels) { finish(raw, pixels); });
        connect(raw, &CaptureOverlay::cancelled, this, [this] { end(noRegion); });
        m_overlays.push_back(std::move(overlay));
    }
    for (auto& overlay : m_overlays) {
        overlay->show();
        overlay->raise();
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
