#pragma once

#include "core/ViewCEvent.h"
#include "platform/capture/ChildProcess.h"
#include "platform/portal/ScreenshotPortal.h"

#include <QObject>
#include <QRectF>
#include <QRegularExpressionMatch>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace orvantix {

// Why a named group of the capture-rectangle pattern gave no number.
struct RegexError {
    enum class Case {
        missingGroup, // the group took no part in the match
        notANumber,   // its text is no number, or too large for 64 bits
    };
    Case kind;
    QString name;
};

// Lets the user drag out a region of the screen with our region tool
// (orvantix-screencapture, installed beside the program). The tool runs as a
// child process and writes the region as a PNG file into the private runtime
// folder; when it exits successfully the manager reads the rectangle the tool
// printed and hands file, rectangle and event to the event handler on the main
// thread. The manager neither reads nor deletes the file.
class ScreenshotManager : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event)>;
    // Told, on the main thread, why the tool could not capture the screen
    // (under Wayland, for example, the desktop refused the screenshot).
    using FailureHandler = std::function<void(const QString& message)>;

    // The process-wide manager, created on first use and never released.
    static ScreenshotManager& shared();

    ScreenshotManager();

    const EventHandler& eventHandler() const { return m_eventHandler; }
    void setEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }
    void setFailureHandler(FailureHandler handler) { m_failureHandler = std::move(handler); }

    // Starts one capture for `event` and returns at once. Main thread. One
    // capture at a time: while the tool of another still runs, or the screen
    // capture permission is being asked of the desktop (ScreenshotTurn), the
    // request is dropped (logged). A tool that cannot be started ends the capture
    // without a callback (logged). `whileRunning` is kept until the tool has
    // ended and what it gave has been handed to the event or failure handler,
    // however it ended.
    void runCaptureTool(ViewCEvent event, std::shared_ptr<void> whileRunning = {});

    // The tool's exit: on success, parses the rectangle from its standard
    // error and queues the delivery on the main thread. A tool that says it
    // could not capture the screen (exit status 3) has its last message
    // queued to the failure handler; any other end (cancelled by the user)
    // ends the capture silently. What the desktop portal said, when the tool
    // asked it, goes to the screen capture permission. Runs on the thread
    // that reports the exit.
    void handleCaptureTermination(const platform::ChildProcessExit& exit, const QUrl& file, ViewCEvent event,
                                  std::shared_ptr<void> whileRunning = {});

    // Calls the event handler, if one is set. Main thread.
    void deliverCapture(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event);

    // The first "captureRect = (x, y, width, height)" in `text`, each value
    // rounded to a whole number (halves away from zero). None when no line
    // matches or a value is unusable.
    static std::optional<QRectF> parseCaptureRect(const QString& text);

    // The named group's text read as a number and rounded to a whole number,
    // halves away from zero. Throws RegexError.
    static qint64 namedGroupNumber(const QString& name, const QRegularExpressionMatch& match, const QString& text);

    // The tool's message on a failure: its last line "orvantix-screencapture:
    // <why>", without the prefix; a general text when it printed none.
    static QString failureMessage(const QString& standardError);
    // What the tool reported of the desktop portal's answer, if it asked it.
    static std::optional<platform::PortalAnswer> portalAnswer(const QString& standardError);

    // Where the tool is expected: beside the running program.
    static QString captureToolPath();
    // The tool's whole environment: the marker variable, what it needs to
    // reach the display and the desktop portal, the session's type and Qt's
    // screen scaling, taken from this process's environment, and the Qt
    // platform it is to run on (Wayland in a Wayland session, else this
    // process's own).
    static QStringList captureToolEnvironment();
    // The file a capture started at `secondsSinceEpoch` writes, in `folder`.
    static QString captureFilePath(const QString& folder, double secondsSinceEpoch);

private:
    void deliverFailure(const QString& message);

    EventHandler m_eventHandler;
    FailureHandler m_failureHandler;
};

} // namespace orvantix
