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
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    m_movingItself = !(handle && handle->startSystemMove());
    m_grabOffset = event->globalPosition().toPoint() - top->pos();
}

void FloatView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_movingItself || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    window()->move(event->globalPosition().toPoint() - m_grabOffset);
}

void FloatView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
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
