/*
 * Connects the capture notifications to the region tool and the result side. start() registers the
 * observers and the tool's result and failure handlers, which hold the relay only weakly. Each
 * notification runs the tool with a hold from the result side and then asks it to prepare; each
 * delivered region is handed over with the mouse position, and each failure shows or updates one
 * warning box.
 */
#include "CaptureRelay.h"

#include "ScreenshotManager.h"
#include "platform/session/ScreenCoordinates.h"

#include <QMessageBox>

namespace orvantix {

CaptureRelay::CaptureRelay(std::unique_ptr<ResultSide> side, QObject* parent)
    : QObject(parent)
    , m_side(std::move(side))
{
}

CaptureRelay::~CaptureRelay()
{
    // The box deletes itself on close, so the pointer is null once the user has closed it.
    delete m_failureWindow.data();
    NotificationCenter::defaultCenter().removeObservers(this);
}

void CaptureRelay::start()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (ViewCEvent event : captureEvents()) {
        center.addObserver(rawValue(event), this,
                           [this](const Notification& notification) { startCaptureWithNotification(notification); });
    }

    // The application in front before the launch stays in front.
    platform::Workspace& workspace = platform::Workspace::instance();
    m_front = workspace.frontmostApplication();
    if (m_front)
        workspace.activate(*m_front);
    m_side->setFrontApplication(m_front);

    const QPointer<CaptureRelay> self(this);
    // The handlers stay in the shared manager after the relay goes; the weak pointer makes them do
    // nothing then.
    ScreenshotManager::shared().setEventHandler(
        [self](const QUrl& file, std::optional<QRectF> rect, ViewCEvent event) {
            if (self)
                self->handleCaptureResult(file, rect, event);
        });
    ScreenshotManager::shared().setFailureHandler([self](const QString& message) {
        if (self)
            self->showCaptureFailure(message);
    });
}

void CaptureRelay::startCaptureWithNotification(const Notification& notification)
{
    const std::optional<ViewCEvent> event = viewCEventFromRawValue(notification.name);
    // Unknown names and regeneration events are ignored here.
    if (!event || isRegeneration(*event))
        return;
    // The tool starts first: its own process comes up while the result side
    // prepares, and the user's drag gives it time.
    ScreenshotManager::shared().runCaptureTool(*event, m_side->holdForCapture());
    m_side->prepareForCapture();
}

void CaptureRelay::handleCaptureResult(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event)
{
    m_side->handOver({file, rect, event, platform::ScreenCoordinates::mouseLocation()});
}

void CaptureRelay::showCaptureFailure(const QString& message)
{
    // Reuses the open box; a closed one has deleted itself, and a new one is made.
    auto* box = qobject_cast<QMessageBox*>(m_failureWindow.data());
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, tr("Orvantix"), tr("Orvantix could not capture the screen."),
                              QMessageBox::Close);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        m_failureWindow = box;
    }
    box->setInformativeText(message);
    box->show();
    box->raise();
    box->activateWindow();
}

QWidget* CaptureRelay::captureFailureWindow() const
{
    return m_failureWindow.data();
}

} // namespace orvantix
