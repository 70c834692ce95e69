#pragma once

#include "ResultSide.h"
#include "core/NotificationCenter.h"
#include "core/ViewCEvent.h"
#include "platform/windowing/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace orvantix {

// The tray program's half of a capture: the only observer of the seven
// new-capture notifications. A capture runs the region tool at once (one at a
// time) and then tells the result side that a capture is coming, so that
// what the window needs is prepared during the drag; when the tool delivers
// its region, the region goes to the result side with the mouse of that
// moment, and the capture carries on there (ViewController, in the result
// process). When the tool could not capture the screen, the user reads why
// here.
//
// At start it notes the application in front and keeps it in front; the
// result windows hand the keyboard back to it once the last of them has
// gone. Main thread.
class CaptureRelay : public QObject {
    Q_OBJECT
public:
    explicit CaptureRelay(std::unique_ptr<ResultSide> side, QObject* parent = nullptr);
    ~CaptureRelay() override;

    // Observes the seven new-capture names, notes the application in front
    // (and keeps it in front) and becomes the region tool's receiver. Call
    // once, right after construction.
    void start();

    ResultSide& resultSide() const { return *m_side; }
    // The application in front when the relay started.
    const std::optional<platform::RunningApplication>& frontApplication() const { return m_front; }

    // A new capture: runs the region tool for the event of the name; any
    // other name does nothing.
    void startCaptureWithNotification(const Notification& notification);
    // The region tool's delivery (main thread): handed over with the mouse
    // now, in bottom-left coordinates.
    void handleCaptureResult(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event);

    // The region tool could not capture the screen: the user reads why in a
    // message window (one at a time; a later failure replaces its text).
    void showCaptureFailure(const QString& message);
    QWidget* captureFailureWindow() const;

private:
    std::unique_ptr<ResultSide> m_side;
    std::optional<platform::RunningApplication> m_front;
    QPointer<QWidget> m_failureWindow;
};

} // namespace orvantix
