#pragma once

#include <QPoint>
#include <QWidget>

namespace orvantix {

// The content view of a result window. A press on it (or on a part of the
// window that does not take the press itself, such as the image) that the
// mouse then moves drags the window: through the window manager where it
// offers a move, else by moving the window along with the mouse. It reports
// the mouse entering and leaving the window.
class FloatView : public QWidget {
    Q_OBJECT
public:
    explicit FloatView(QWidget* parent = nullptr);

    // Whether the drag in progress moves the window itself (no window
    // manager took it over).
    bool isMovingWindowItself() const { return m_movingItself; }

signals:
    // The left button went down on the view, and up again.
    void mousePressed();
    void mouseReleased();
    void mouseEntered();
    void mouseExited();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The left button is down on the view; the mouse has moved since.
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_movingItself = false;
    QPoint m_pressPosition;
    // The press point relative to the window's top-left corner.
    QPoint m_grabOffset;
};

} // namespace orvantix
