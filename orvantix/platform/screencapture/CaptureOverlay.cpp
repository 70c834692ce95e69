/*
 * Shows one screen frozen and dimmed, and turns a left-button drag into a chosen region. Mouse
 * events keep m_anchor, m_mouse and the m_dragging and m_mouseInside flags. selection() derives
 * the region from those fields, and paintEvent redraws from them on every update(). A drag ends in
 * regionChosen with the region in logical pixels. Escape, the right button or a release without
 * area emit cancelled.
 */
#include "CaptureOverlay.h"

#include "CaptureGeometry.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace orvantix::screencapture {

namespace {

const QColor dimColor(0, 0, 0, 100);
const QColor crosshairColor(255, 255, 255, 170);
const QColor labelBackground(0, 0, 0, 190);

} // namespace

// The window is top-level with no parent, and frameless. It is placed over the screen's geometry,
// and WA_OpaquePaintEvent lets Qt skip clearing because paintEvent draws the frozen pixmap first.
CaptureOverlay::CaptureOverlay(QScreen* screen, QPixmap frozen)
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
    , m_screen(screen)
    , m_frozen(std::move(frozen))
{
    setWindowTitle(QStringLiteral("Orvantix screen capture"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse tracking delivers moves with no button held, which the crosshair needs.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setGeometry(screen->geometry());
}

QRectF CaptureOverlay::selection() const
{
    if (!m_dragging)
        return {};
    // Clipped to the widget's own rectangle, so the region never leaves the screen.
    return dragRegion(m_anchor, m_mouse, QRectF(QPointF(0, 0), QSizeF(size())));
}

void CaptureOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_frozen);

    const QRectF chosen = selection();
    QPainterPath dimmed;
    // With odd-even filling, the selection inside the full rectangle becomes a hole and stays
    // undimmed.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(QRectF(rect()));
    if (!chosen.isEmpty())
        dimmed.addRect(chosen);
    painter.fillPath(dimmed, dimColor);

    // A pen width of 0 draws cosmetic one-pixel lines.
    if (m_mouseInside || m_dragging) {
        painter.setPen(QPen(crosshairColor, 0));
        painter.drawLine(QPointF(0, m_mouse.y()), QPointF(width(), m_mouse.y()));
        painter.drawLine(QPointF(m_mouse.x(), 0), QPointF(m_mouse.x(), height()));
    }
    if (m_dragging) {
        painter.setPen(QPen(Qt::white, 0));
        painter.drawRect(chosen);
        drawSizeLabel(painter, chosen);
    }
}

void CaptureOverlay::drawSizeLabel(QPainter& painter, const QRectF& chosen) const
{
    // Sizes are rounded logical pixels, so 120.4 by 80.6 shows "120 × 81".
    const QString text = QStringLiteral("%1 \u00d7 %2")
                             .arg(std::lround(chosen.width()))
                             .arg(std::lround(chosen.height()));
    const QFontMetricsF metrics(font());
    const QSizeF padding(6, 3);
    QRectF box(QPointF(), metrics.size(0, text) + 2 * padding);
    // Below and right of the mouse, kept on the screen.
    QPointF corner = m_mouse + QPointF(14, 14);
    // On a 1920-wide screen with an 80-wide box and the mouse at x 1850, the corner moves from
    // 1864 to 1838.
    corner.setX(std::min(corner.x(), width() - box.width() - 2));
    corner.setY(std::min(corner.y(), height() - box.height() - 2));
    box.moveTopLeft(corner);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(labelBackground);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void CaptureOverlay::mousePressEvent(QMouseEvent* event)
{
    // The right button cancels even in the middle of a drag.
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
    // The anchor and mouse start equal, so the selection is empty until the mouse moves.
    m_anchor = m_mouse = event->position();
    m_dragging = true;
    update();
}

void CaptureOverlay::mouseMoveEvent(QMouseEvent* event)
{
    m_mouse = event->position();
    // No enter event is handled, so a move is what marks the mouse as inside.
    m_mouseInside = true;
    update();
}

void CaptureOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    // A release whose press was ignored leaves m_dragging false and does nothing.
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_mouse = event->position();
    const QRectF chosen = selection();
    // m_dragging is cleared before emitting, so selection() is empty from then on.
    m_dragging = false;
    // A selection with no width or no height, including a drag along one axis only, cancels.
    if (chosen.isEmpty())
        emit cancelled(); // a click without a drag
    else
        emit regionChosen(chosen);
}

void CaptureOverlay::keyPressEvent(QKeyEvent* event)
{
    // Keys other than Escape do nothing.
    if (event->key() == Qt::Key_Escape)
        emit cancelled();
}

void CaptureOverlay::leaveEvent(QEvent*)
{
    // The crosshair stays hidden outside the window unless a drag is in progress.
    m_mouseInside = false;
    update();
}

} // namespace orvantix::screencapture
