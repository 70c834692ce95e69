// How the user handles a result window directly: the right-click menu, the
// key commands, zooming, the opacity by scroll wheel and while the mouse
// holds the window.
#include "FloatWindow.h"

#include "SymbolIcon.h"
#include "WindowZoom.h"
#include "core/SettingsKeys.h"
#include "platform/session/ScreenCoordinates.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QMenu>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>

namespace orvantix {

namespace coordinates = platform::ScreenCoordinates;

namespace {

// Opacity change per unit of vertical scroll (a pixel of a touchpad, a
// degree of a wheel), and the range the scroll wheel chooses from.
constexpr double opacityPerScrollUnit = 0.005;
constexpr double minWindowOpacity = 0.1;
constexpr double maxWindowOpacity = 1.0;

} // namespace

const QScreen* FloatWindow::screenOf(QPointF point) const
{
    if (const QScreen* screen = QGuiApplication::screenAt(point.toPoint()))
        return screen;
    return screen();
}

void FloatWindow::setupContextMenu()
{
    m_contextMenu = new QMenu(this);
    // The desktop's icon where its theme has one, else the program's own
    // symbol (the menu's symbol names) in the menu's text colour.
    const auto add = [this](const QString& title, const char* icon, const char* symbol,
                            void (FloatWindow::*command)(), QKeySequence key = {}) {
        QAction* item = m_contextMenu->addAction(
            themeOrSymbolIcon(QLatin1String(icon), QLatin1String(symbol), QPalette::WindowText), title);
        // The menu shows the key; the window's own key commands act on it,
        // also while the item is disabled.
        item->setShortcut(key);
        item->setShortcutContext(Qt::WidgetShortcut);
        item->setShortcutVisibleInContextMenu(true);
        connect(item, &QAction::triggered, this, command);
        return item;
    };
    add(tr("Chat With link"), "insert-link", "link", &FloatWindow::chatWithLink);
    add(tr("Open with Preview"), "document-print-preview", "doc.text.viewfinder", &FloatWindow::openWithPreview);
    add(tr("Copy Image"), "edit-copy", "doc.on.doc", &FloatWindow::copyImage);
    add(tr("Copy OCR Text"), "text-x-generic", "text.quote", &FloatWindow::copyOCRText);
    m_contextMenu->addSeparator();
    m_resetAction = add(tr("Zoom Reset"), "zoom-original", "arrow.down.right.and.arrow.up.left", &FloatWindow::resetWindowScale,
                        QKeySequence(Qt::CTRL | Qt::Key_R));
    add(tr("Zoom In"), "zoom-in", "plus.magnifyingglass", &FloatWindow::zoomInWindow, QKeySequence(Qt::CTRL | Qt::Key_Equal));
    add(tr("Zoom Out"), "zoom-out", "minus.magnifyingglass", &FloatWindow::zoomOutWindow, QKeySequence(Qt::CTRL | Qt::Key_Minus));
    m_contextMenu->addSeparator();
    add(tr("Close Window"), "window-close", "xmark", &FloatWindow::closeWindow, QKeySequence(Qt::CTRL | Qt::Key_W));

    // "Zoom Reset" is offered only when there is something to reset.
    connect(m_contextMenu, &QMenu::aboutToShow, this, [this] { m_resetAction->setEnabled(m_windowScale != 1.0); });
}

void FloatWindow::setupKeyCommands()
{
    const auto bind = [this](QKeyCombination key, void (FloatWindow::*command)()) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    bind(Qt::CTRL | Qt::Key_R, &FloatWindow::resetWindowScale);
    bind(Qt::CTRL | Qt::Key_0, &FloatWindow::restoreOriginalFrame);
    bind(Qt::CTRL | Qt::Key_Equal, &FloatWindow::zoomInWindow);
    bind(Qt::CTRL | Qt::Key_Minus, &FloatWindow::zoomOutWindow);
    bind(Qt::CTRL | Qt::Key_W, &FloatWindow::closeWindow);
}

void FloatWindow::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    m_contextMenu->popup(event->globalPos());
}

// --- opacity ---

void FloatWindow::wheelEvent(QWheelEvent* event)
{
    // A touchpad reports pixels; a wheel reports eighths of a degree.
    const QPoint pixels = event->pixelDelta();
    const double delta = pixels.isNull() ? event->angleDelta().y() / 8.0 : pixels.y();
    event->accept();
    if (!m_opacityAvailable)
        return;
    m_windowOpacity = std::clamp(m_windowOpacity + delta * opacityPerScrollUnit, minWindowOpacity, maxWindowOpacity);
    setAlpha(m_windowOpacity);
}

void FloatWindow::mouseHeld()
{
    m_held = true;
    const double moving = settings::movingOpacity();
    if (moving < 1.0 && m_opacityAvailable)
        setAlpha(moving);
    setCornerButtonsAt(0);
}

void FloatWindow::mouseReleased()
{
    m_held = false;
    setAlpha(m_windowOpacity);
    setCornerButtonsAt(buttonOpacity);
}

// --- zoom ---

void FloatWindow::zoomInWindow()
{
    if (const auto zoomed = WindowZoom::zoomIn(m_windowScale, frame(), m_originalRect))
        applyZoom(zoomed->scale, zoomed->frame);
    showZoomToast();
}

void FloatWindow::zoomOutWindow()
{
    if (const auto zoomed = WindowZoom::zoomOut(m_windowScale, frame(), m_originalRect))
        applyZoom(zoomed->scale, zoomed->frame);
    showZoomToast();
}

void FloatWindow::resetWindowScale()
{
    const auto reset = WindowZoom::reset(m_windowScale, frame(), m_originalRect);
    applyZoom(reset.scale, reset.frame);
    showZoomToast();
}

void FloatWindow::restoreOriginalFrame()
{
    applyZoom(1.0, m_originalRect);
}

void FloatWindow::applyZoom(double scale, const QRectF& frame)
{
    m_windowScale = scale;
    QRectF wanted = coordinates::qtFromBottomLeft(frame, coordinates::primaryScreenGeometry());
    // The content cannot be laid out smaller than its least size: the
    // window then keeps that size, about the same centre.
    const QSizeF least = QSizeF(leastSize());
    if (wanted.width() < least.width() || wanted.height() < least.height()) {
        const QPointF centre = wanted.center();
        wanted.setSize(wanted.size().expandedTo(least));
        wanted.moveCenter(centre);
    }
    // The window stays on the screen it is on; the frame the command
    // computed stays the base of the next command, so that zooming back
    // returns the window to where it was.
    if (const QScreen* screen = screenOf(wanted.center()))
        wanted = WindowZoom::keptOnScreen(wanted, QRectF(screen->availableGeometry()));
    m_zoomFrame = frame;
    m_zoomGeometry = wanted.toRect();
    holdSize(m_zoomGeometry.size());
    setGeometry(m_zoomGeometry);
}

void FloatWindow::showZoomToast()
{
    showToast(WindowZoom::toastText(m_windowScale), commandToastDuration, commandToastHold);
}

} // namespace orvantix
