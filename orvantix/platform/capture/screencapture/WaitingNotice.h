#pragma once

#include <QWidget>

namespace orvantix::screencapture {

// The small window that says the capture waits for the desktop: shown while
// the desktop portal has not answered for a moment (it may be asking the
// user whether Orvantix may take screenshots, or be stuck). Its Cancel
// button, Escape or closing the window end the capture.
class WaitingNotice : public QWidget {
    Q_OBJECT
public:
    // The window's title, by which the user (and the tests) find it.
    static QString title();

    WaitingNotice();

signals:
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

} // namespace orvantix::screencapture
