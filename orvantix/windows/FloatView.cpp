#include "FloatView.h"

#include <QMouseEvent>
#include <QWindow>

namespace orvantix {

FloatView::FloatView(QWidget* parent)
    : QWidget(parent)
{
}

void FloatView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    emit mousePressed();
    m_pressed = true;
    m_dragging = false;
    m_movingItself = false;
    m_pressPosition = event->globalPosition().toPoint();
    m_grabOffset = m_pressPosition - window()->pos();
}

void FloatView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPoint global = event->globalPosition().toPoint();
    if (!m_dragging) {
        // The window manager is asked for the move only once the mouse has
        // moved with the button held. Asked at the press, it may start the
        // move after the release has come (a tap on a touchpad, a quick
        // click): it then waits for a release that never comes and keeps
        // the keyboard, and with it the window's key commands, until Escape.
        if (global == m_pressPosition)
            return;
        m_dragging = true;
        QWindow* handle = window()->windowHandle();
        m_movingItself = !(handle && handle->startSystemMove());
    }
    if (m_movingItself)
        window()->move(global - m_grabOffset);
}

void FloatView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    m_pressed = false;
    m_dragging = false;
    m_movingItself = false;
    emit mouseReleased();
}

void FloatView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit mouseEntered();
}

void FloatView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit mouseExited();
}

} // namespace orvantix
