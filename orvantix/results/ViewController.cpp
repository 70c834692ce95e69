// The capture controller: the regeneration notifications, the region's
// arrival and the result windows' lifetime. The capture task is in
// ViewControllerCaptureTask.cpp.
#include "ViewController.h"

#include "CaptureContextLookup.h"
#include "ai/AIService.h"
#include "core/Regeneration.h"
#include "windows/FloatWindow.h"

#include <QApplication>
#include <QEvent>
#include <QImageReader>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orvantix {

namespace coordinates = platform::ScreenCoordinates;

ViewController::ViewController(QObject* parent)
    : QObject(parent)
{
}

ViewController::~ViewController()
{
    NotificationCenter::defaultCenter().removeObservers(this);
    // The windows go with their owner.
    const std::vector<FloatWindow*> windows = std::exchange(m_windowControllers, {});
    for (FloatWindow* window : windows) {
        window->disconnect(this);
        delete window;
    }
}

void ViewController::viewDidLoad()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (ViewCEvent event : reCaptureEvents()) {
        center.addObserver(rawValue(event), this, [this](const Notification& notification) {
            regenerateServiceWithNotification(notification);
        });
    }
    // Every window of the process reports its resizes here.
    qApp->installEventFilter(this);
}

AIService& ViewController::aiService() const
{
    return m_aiService ? *m_aiService : AIService::shared();
}

// --- the regeneration notifications ---

void ViewController::regenerateServiceWithNotification(const Notification& notification)
{
    std::optional<RegenerationRequest> request = parseRegeneration(notification);
    if (!request)
        return;
    startCaptureTask(request->event, std::move(request->image), std::nullopt, request->appInfo, request->hint,
                     false, regenerationWindow(request->window.data()));
}

QPointer<FloatWindow> ViewController::regenerationWindow(QObject* asking) const
{
    const auto held = std::find(m_windowControllers.begin(), m_windowControllers.end(), asking);
    if (asking && held != m_windowControllers.end())
        return *held;
    // The window that asked has gone (or was never named): the newest one
    // that can show an answer takes it.
    for (auto it = m_windowControllers.rbegin(); it != m_windowControllers.rend(); ++it) {
        if ((*it)->resultView())
            return *it;
    }
    return nullptr;
}

// --- a region arrives ---

std::optional<platform::ScreenFrame> ViewController::mouseScreen(std::span<const platform::ScreenFrame> screens,
                                                                 QPointF mouse)
{
    for (const platform::ScreenFrame& screen : screens) {
        const QRectF& f = screen.frame;
        if (mouse.x() >= f.left() && mouse.x() < f.right() && mouse.y() > f.top() && mouse.y() <= f.bottom())
            return screen;
    }
    return std::nullopt;
}

QRectF ViewController::captureContentRect(const std::optional<QRectF>& rect,
                                          const std::optional<QRectF>& primaryFrame, double scale, QPointF mouse,
                                          QSize pixels)
{
    if (rect) {
        if (!primaryFrame)
            return *rect;
        // QRectF's bottom() is the maximum y of the top-left rectangle.
        return {rect->x(), primaryFrame->height() - rect->bottom(), rect->width(), rect->height()};
    }
    // Half the image's size in points, in whole pixels of the capture; a
    // screen of less than one pixel per point still divides by one.
    const qint64 k = std::max<qint64>(1, static_cast<qint64>(2 * scale));
    const double x = std::trunc(mouse.x() - static_cast<double>(pixels.width() / k));
    const double y = std::trunc(mouse.y() - static_cast<double>(pixels.height() / k));
    const double width = std::trunc(pixels.width() / scale);
    const double height = std::trunc(pixels.height() / scale);
    return {x, y, width, height};
}

void ViewController::handleCaptureResult(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event,
                                         std::optional<QPointF> mouseWhenCaptured)
{
    const std::vector<platform::ScreenFrame> screens = coordinates::screenFrames();
    const std::optional<QRectF> primaryFrame
        = screens.empty() ? std::nullopt : std::optional<QRectF>(screens.front().frame);
    // Without the mouse of the moment the region came, it is read now (and
    // once more for the placement, as it may have moved).
    const auto mouseNow = [&] { return mouseWhenCaptured ? *mouseWhenCaptured : coordinates::mouseLocation(); };
    const std::optional<platform::ScreenFrame> screen = mouseScreen(screens, mouseNow());
    if (!screen)
        return;
    const double scale = screen->scale;
    const QPointF mouse = mouseNow();

    QImageReader reader(file.toLocalFile());
    const QImage image = reader.read();
    if (image.isNull())
        return;

    const QRectF contentRect = captureContentRect(rect, primaryFrame, scale, mouse, image.size());
    const std::optional<ApplicationInfo> appInfo = applicationInfoAtPoint(mouse);

    auto* window = new FloatWindow(contentRect, image, event);
    window->setFloatDelegate(this);
    m_windowControllers.push_back(window);
    // Should anything else release the window, the list forgets it.
    connect(window, &QObject::destroyed, this, [this, window] {
        std::erase(m_windowControllers, window);
        m_answering.erase(window);
        emit activityChanged();
    });
    window->raise();
    window->activateWindow();

    startCaptureTask(event, image, file, appInfo, std::nullopt, true, window);
}

// --- result windows ---

void ViewController::closeFloatWindow(FloatWindow* window)
{
    if (std::find(m_windowControllers.begin(), m_windowControllers.end(), window) == m_windowControllers.end())
        return;
    const QPointer<ViewController> self(this);
    const QPointer<FloatWindow> closing(window);
    window->fadeWindow(false, [self, closing] {
        if (self && closing)
            self->removeFloatWindow(closing);
    });
}

void ViewController::removeFloatWindow(FloatWindow* window)
{
    const auto it = std::find(m_windowControllers.begin(), m_windowControllers.end(), window);
    if (it == m_windowControllers.end())
        return;
    m_windowControllers.erase(it);
    window->disconnect(this);
    // Released once the current event is done: this may run inside the
    // window's own fade completion.
    window->deleteLater();

    if (!m_windowControllers.empty()) {
        FloatWindow* newest = m_windowControllers.back();
        newest->raise();
        newest->activateWindow();
    } else if (m_oldApp) {
        platform::Workspace::instance().activate(*m_oldApp);
    }
    emit activityChanged();
}

void ViewController::windowDidResize()
{
    for (FloatWindow* window : m_windowControllers) {
        if (window->isActiveWindow()) {
            window->updateWindowScale();
            return;
        }
    }
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
        windowDidResize();
    return QObject::eventFilter(watched, event);
}

} // namespace orvantix
