#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QWidget>

namespace orvantix::screencapture {

// A borderless window over one whole screen showing that screen frozen and
// dimmed, with a crosshair at the mouse. Dragging with the left button lights
// up the region and shows its size; releasing the button chooses it. Escape,
// the right button or a click without a drag cancel.
class CaptureOverlay : public QWidget {
    Q_OBJECT
public:
    // `frozen` is the screen's image at its native resolution.
    CaptureOverlay(QScreen* screen, QPixmap frozen);

    QScreen* captureScreen() const { return m_screen; }
    const QPixmap& frozen() const { return m_frozen; }

signals:
    // `region` is in logical pixels relative to the screen's top-left corner.
    void regionChosen(QRectF region);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF selection() const;
    void drawSizeLabel(QPainter& painter, const QRectF& selection) const;

    QPointer<QScreen> m_screen;
    QPixmap m_frozen;
    QPointF m_anchor;
    QPointF m_mouse;
    bool m_mouseInside = false;
    bool m_dragging = false;
};

} // namespace orvantix::screencapture
