#include "CaptureOverlay.h"

#include "CaptureGeometry.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvantix::screencapture {

namespace {

const QColor dimColor(0, 0, 0, 100);
const QColor crosshairColor(255, 255, 255, 170);
const QColor labelBackground(0, 0, 0, 190);

} // namespace

CaptureOverlay::CaptureOverlay(QScreen* screen, QPixmap frozen)
    : m_screen(screen)
    , m_frozen(std::move(frozen))
{
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setTitle(QStringLiteral("Orvantix screen capture"));
    setCursor(Qt::CrossCursor);
    setScreen(screen);
    setGeometry(screen->geometry());
}

QSizeF CaptureOverlay::screenSize() const
{
    return QSizeF(size());
}

QRectF CaptureOverlay::logical(const QRect& pixels) const
{
    return logicalRegion(pixels, screenSize(), m_frozen.size());
}

QRect CaptureOverlay::selection() const
{
    if (!m_dragging)
        return {};
    return dragPixels(m_anchor, m_mouse, screenSize(), m_frozen.size());
}

void CaptureOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF whole(QPointF(0, 0), screenSize());
    painter.drawPixmap(whole, m_frozen, QRectF(m_frozen.rect()));

    // Every edge below lies on a pixel's edge of the picture, so the lit
    // region is exactly the pixels the file will hold.
    const QRect chosen = selection();
    QPainterPath dimmed;
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(whole);
    if (!chosen.isEmpty())
        dimmed.addRect(logical(chosen));
    painter.fillPath(dimmed, dimColor);

    if (m_mouseInside || m_dragging) {
        // Through the pixel under the mouse.
        const QPoint pixel = pixelAt(m_mouse, screenSize(), m_frozen.size());
        painter.fillRect(logical(QRect(0, pixel.y(), m_frozen.width(), 1)), crosshairColor);
        painter.fillRect(logical(QRect(pixel.x(), 0, 1, m_frozen.height())), crosshairColor);
    }
    if (m_dragging) {
        // A frame of one pixel around the region, outside it.
        QPainterPath frame;
        frame.setFillRule(Qt::OddEvenFill);
        frame.addRect(logical(chosen.adjusted(-1, -1, 1, 1)));
        frame.addRect(logical(chosen));
        painter.fillPath(frame, Qt::white);
        drawSizeLabel(painter, chosen);
    }
}

void CaptureOverlay::drawSizeLabel(QPainter& painter, const QRect& pixels) const
{
    // The size of the picture the region makes, in its pixels.
    const QString text = QStringLiteral("%1 \u00d7 %2").arg(pixels.width()).arg(pixels.height());
    const QFont font = QGuiApplication::font();
    const QFontMetricsF metrics(font);
    const QSizeF padding(6, 3);
    QRectF box(QPointF(), metrics.size(0, text) + 2 * padding);
    // Below and right of the mouse, kept on the screen.
    QPointF corner = m_mouse + QPointF(14, 14);
    corner.setX(std::min(corner.x(), width() - box.width() - 2));
    corner.setY(std::min(corner.y(), height() - box.height() - 2));
    box.moveTopLeft(corner);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(labelBackground);
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void CaptureOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit cancelled();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Until the window covers its screen (a Wayland compositor shows it small
    // first), positions in it are not positions on the screen.
    if (m_screen && size() != m_screen->geometry().size())
        return;
    m_anchor = m_mouse = event->position();
    m_dragging = true;
    update();
}

void CaptureOverlay::mouseMoveEvent(QMouseEvent* event)
{
    m_mouse = event->position();
    m_mouseInside = true;
    update();
}

void CaptureOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_mouse = event->position();
    const bool clicked = pixelAt(m_anchor, screenSize(), m_frozen.size())
        == pixelAt(m_mouse, screenSize(), m_frozen.size());
    const QRect chosen = selection();
    m_dragging = false;
    if (clicked || chosen.isEmpty())
        emit cancelled(); // a click without a drag
    else
        emit regionChosen(chosen);
}

void CaptureOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        emit cancelled();
}

bool CaptureOverlay::event(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        m_mouseInside = false;
        update();
    }
    return QRasterWindow::event(event);
}

} // namespace orvantix::screencapture
