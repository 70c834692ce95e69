/*
 * Wraps one page in a fixed-size top-level window, centred on a screen when built and again on
 * each present(). Dragging the background moves the window when the style allows it: the window
 * manager's own move is tried first, and otherwise the press, move and release handlers move it by
 * hand.
 */
#include "PageWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace orvantix {

PageWindow::PageWindow(const Style& style, QWidget* page)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_page(page)
    , m_movableByBackground(style.movableByBackground)
{
    setWindowTitle(style.title);
    setFixedSize(style.contentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    // Place it on the main screen, or else the first one, before it is shown.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (screen)
        setGeometry(centredIn(screen->availableGeometry(), style.contentSize));
}

QRect PageWindow::centredIn(const QRect& frame, const QSize& size)
{
    // Example: a 1920x1080 frame at (0,0) and a 600x400 size give (660,340,600,400); a size larger
    // than the frame gives a negative offset.
    return QRect(frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2,
                 size.width(), size.height());
}

void PageWindow::present()
{
    if (QScreen* screen = this->screen())
        setGeometry(centredIn(screen->availableGeometry(), size()));
    // A minimised window is restored; show() alone would leave it minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    emit presented();
}

void PageWindow::mousePressEvent(QMouseEvent* event)
{
    if (!m_movableByBackground || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window manager moves it where it can; otherwise move it here.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // The offset of the press from the frame's corner keeps that point under the cursor while
    // moving.
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void PageWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void PageWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace orvantix
