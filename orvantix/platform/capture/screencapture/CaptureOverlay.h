#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRasterWindow>
#include <QRect>
#include <QScreen>

namespace orvantix::screencapture {

// A borderless window over one whole screen showing that screen frozen and
// dimmed, with a crosshair at the mouse. Dragging with the left button lights
// up the region and shows its size; releasing the button chooses it. Escape,
// the right button or a click without a drag cancel.
//
// A plain window, not a widget: widgets get the mouse at whole logical
// pixels, which under a fractional scale factor (1.5) are not whole device
// pixels, so the region would miss the pixel under the mouse.
class CaptureOverlay : public QRasterWindow {
    Q_OBJECT
public:
    // `frozen` is the screen's picture, at any resolution (usually the
    // screen's own, one pixel per device pixel).
    CaptureOverlay(QScreen* screen, QPixmap frozen);

    QScreen* captureScreen() const { return m_screen; }
    const QPixmap& frozen() const { return m_frozen; }

    // The pixels of frozen() that the drag so far covers; empty while there
    // is no drag.
    QRect selection() const;

signals:
    // `pixels` of frozen() that the user chose.
    void regionChosen(QRect pixels);
    void cancelled();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSizeF screenSize() const;
    QRectF logical(const QRect& pixels) const;
    void drawSizeLabel(QPainter& painter, const QRect& pixels) const;

    QPointer<QScreen> m_screen;
    QPixmap m_frozen;
    QPointF m_anchor;
    QPointF m_mouse;
    bool m_mouseInside = false;
    bool m_dragging = false;
};

} // namespace orvantix::screencapture
