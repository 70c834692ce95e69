#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace orvantix {

// A titled, closable window of a fixed content size hosting one page. Closing
// it only hides it; present() shows it again, centred on its screen and in
// front, with the page as it was left.
class PageWindow : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QSize contentSize;
        QString title;            // empty: no title shown
        bool movableByBackground = false;
    };

    PageWindow(const Style& style, QWidget* page);

    QWidget* page() const { return m_page; }

    // Centres the window on its screen, shows it, raises and activates it.
    void present();

signals:
    // Emitted each time present() brings the window forward.
    void presented();

public:
    // The rectangle of `size` centred in `frame` (the visible area of a screen).
    static QRect centredIn(const QRect& frame, const QSize& size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_page;
    bool m_movableByBackground;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace orvantix
