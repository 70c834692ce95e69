#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;
class QTimer;

namespace orvantix::platform {

// The tray's menu where the program shows it itself under Wayland (a tray
// host such as swaybar asks the item to show its menu and shows none).
//
// A Wayland program can neither place a window nor open a popup that no
// click of its own anchors. A menu opened without one becomes a window of
// its own: tiling compositors fill the screen with it, others put it
// anywhere, and in every case it is not where Qt believes, so clicks land
// on other items or on none. Here the menu is drawn inside a transparent
// window the size of the screen, which compositors float over the whole
// screen: the menu sits at the pointer (in the middle of the screen where
// the pointer is over a panel and out of the program's sight), and a click
// anywhere else, Escape or another window taking the keyboard closes it.
class TrayMenuWindow : public QWidget {
    Q_OBJECT
public:
    // `source`: the menu whose items it shows (the tray's own menu).
    explicit TrayMenuWindow(QMenu* source, QWidget* parent = nullptr);
    ~TrayMenuWindow() override;

    // Shows the menu with the items `source` has now.
    void popUp();
    // Closes it, if shown.
    void dismiss();

    // The menu drawn in the window; visible while it is shown.
    QMenu* menu() const { return m_menu; }

    // How long the window, once on screen, waits for the compositor to
    // tell where the pointer is before it places the menu without knowing
    // (ms): 400. Tests that know the pointer lies over the window wait
    // longer, so that a busy machine never has them place it unknowing.
    static int pointerWait();
    static void setPointerWait(int milliseconds);
    // An X11 window (the program on XWayland) hears of the pointer first
    // where XWayland last saw it, over an X11 window or in the middle of the
    // screen, and where it is once the compositor has told XWayland. After
    // the first news the window waits this long (ms) for the pointer to
    // move there.
    static constexpr int x11PointerSettle = 250;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMenuAt(QPoint point);
    bool triggerKeyEquivalent(const QKeyEvent* key);

    QPointer<QMenu> m_source;
    QMenu* m_menu;
    QTimer* m_pointerTimer;
    QTimer* m_settleTimer;
    // The menu waits for the pointer's position.
    bool m_waitingForPointer = false;
};

} // namespace orvantix::platform
