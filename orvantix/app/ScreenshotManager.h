#pragma once

#include "core/ViewCEvent.h"
#include "platform/ChildProcess.h"

#include <QObject>
#include <QRectF>
#include <QRegularExpressionMatch>
#include <QString>
#include <QUrl>

#include <functional>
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

    // The process-wide manager, created on first use and never released.
    static ScreenshotManager& shared();

    ScreenshotManager();

    const EventHandler& eventHandler() const { return m_eventHandler; }
    void setEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }

    // Starts one capture for `event` and returns at once. Main thread. A tool
    // that cannot be started ends the capture without a callback (logged).
    void runCaptureTool(ViewCEvent event);

    // The tool's exit: on success, parses the rectangle from its standard
    // error and queues the delivery on the main thread; otherwise the capture
    // ends silently. Runs on the thread that reports the exit.
    void handleCaptureTermination(const platform::ChildProcessExit& exit, const QUrl& file, ViewCEvent event);

    // Calls the event handler, if one is set. Main thread.
    void deliverCapture(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event);

    // The first "captureRect = (x, y, width, height)" in `text`, each value
    // rounded to a whole number (halves away from zero). None when no line
    // matches or a value is unusable.
    static std::optional<QRectF> parseCaptureRect(const QString& text);

    // The named group's text read as a number and rounded to a whole number,
    // halves away from zero. Throws RegexError.
    static qint64 namedGroupNumber(const QString& name, const QRegularExpressionMatch& match, const QString& text);

    // Where the tool is expected: beside the running program.
    static QString captureToolPath();
    // The tool's whole environment: the marker variable, what it needs to
    // reach the display and Qt's screen scaling, taken from this process's
    // environment.
    static QStringList captureToolEnvironment();
    // The file a capture started at `secondsSinceEpoch` writes, in `folder`.
    static QString captureFilePath(const QString& folder, double secondsSinceEpoch);

private:
    EventHandler m_eventHandler;
};

} // namespace orvantix
