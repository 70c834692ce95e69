#include "TrayMenuWindow.h"

#include <QAction>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace orvantix::platform {

namespace {

int& pointerWaitMs()
{
    static int wait = 400;
    return wait;
}

} // namespace

int TrayMenuWindow::pointerWait()
{
    return pointerWaitMs();
}

void TrayMenuWindow::setPointerWait(int milliseconds)
{
    pointerWaitMs() = milliseconds;
}

TrayMenuWindow::TrayMenuWindow(QMenu* source, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_source(source)
    , m_menu(new QMenu(this))
    , m_pointerTimer(new QTimer(this))
    , m_settleTimer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Orvantix menu"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Drawn as a part of this window, never as a popup of its own.
    m_menu->setWindowFlags(Qt::Widget);
    m_menu->hide();
    m_menu->installEventFilter(this);
    connect(m_menu, &QMenu::triggered, this, &TrayMenuWindow::dismiss);

    m_pointerTimer->setSingleShot(true);
    m_pointerTimer->setInterval(pointerWait());
    connect(m_pointerTimer, &QTimer::timeout, this, [this] {
        // The pointer is out of the program's sight (over a panel, which
        // lies above every window): the middle of the screen, which no panel
        // covers.
        const QSize size = m_menu->sizeHint();
        showMenuAt(rect().center() - QPoint(size.width() / 2, size.height() / 2));
    });
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(x11PointerSettle);
    connect(m_settleTimer, &QTimer::timeout, this, [this] {
        // The pointer has not moved since: the first news was right.
        if (m_waitingForPointer)
            showMenuAt(mapFromGlobal(QCursor::pos()));
    });
}

TrayMenuWindow::~TrayMenuWindow() = default;

void TrayMenuWindow::popUp()
{
    m_menu->clear();
    if (m_source)
        m_menu->addActions(m_source->actions());
    m_menu->hide();
    // A window the size of the screen, which a compositor can only put
    // over the whole of it: its own coordinates are the screen's.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    setFixedSize(size());
    winId();
    windowHandle()->removeEventFilter(this);
    windowHandle()->installEventFilter(this);
    m_waitingForPointer = true;
    show();
    raise();
    activateWindow();
    // Counted from the moment the window is on screen (eventFilter); until
    // then from now.
    m_pointerTimer->start();
}

void TrayMenuWindow::dismiss()
{
    m_pointerTimer->stop();
    m_settleTimer->stop();
    setMouseTracking(false);
    m_waitingForPointer = false;
    m_menu->hide();
    hide();
}

void TrayMenuWindow::showMenuAt(QPoint point)
{
    m_pointerTimer->stop();
    m_settleTimer->stop();
    setMouseTracking(false);
    m_waitingForPointer = false;
    m_menu->adjustSize();
    const QSize size = m_menu->size();
    // Below and to the right of the point where it fits, else beside it.
    QPoint at = point;
    if (at.x() + size.width() > width())
        at.setX(std::max(0, point.x() - size.width()));
    if (at.y() + size.height() > height())
        at.setY(std::max(0, point.y() - size.height()));
    m_menu->move(at);
    m_menu->show();
    m_menu->raise();
    m_menu->setFocus(Qt::PopupFocusReason);
}

bool TrayMenuWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // The compositor tells where the pointer is once the window lies
        // under it, as it maps the window. XWayland may tell first where it
        // last saw the pointer: the pointer's next move brings it where it
        // is.
        if (m_waitingForPointer) {
            if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
                showMenuAt(static_cast<QEnterEvent*>(event)->position().toPoint());
            } else if (!m_settleTimer->isActive()) {
                m_pointerTimer->stop();
                setMouseTracking(true);
                m_settleTimer->start();
            }
        }
        break;
    case QEvent::WindowDeactivate:
        // Another window took the keyboard: the user went elsewhere.
        if (isVisible() && !m_waitingForPointer)
            dismiss();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool TrayMenuWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_waitingForPointer
        && windowHandle()->isExposed())
        m_pointerTimer->start();
    if (watched == m_menu && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
        if (triggerKeyEquivalent(key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TrayMenuWindow::triggerKeyEquivalent(const QKeyEvent* key)
{
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : m_menu->actions()) {
        if (!action->shortcut().isEmpty() && action->isEnabled()
            && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            dismiss();
            action->trigger();
            return true;
        }
    }
    return false;
}

void TrayMenuWindow::mousePressEvent(QMouseEvent* event)
{
    // A click beside the menu closes it.
    event->accept();
    dismiss();
}

void TrayMenuWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_waitingForPointer && m_settleTimer->isActive())
        showMenuAt(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TrayMenuWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        dismiss();
    else if (!triggerKeyEquivalent(event))
        QWidget::keyPressEvent(event);
}

} // namespace orvantix::platform
