#pragma once

#include "ViewCEvent.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvantix {

// A region the region tool delivered, as the tray program hands it to the
// process of the result windows: the file, the region in top-left
// coordinates of the primary screen (none when the tool did not report it),
// the event, and the mouse in bottom-left coordinates when the region came.
struct CaptureHandover {
    QUrl file;
    std::optional<QRectF> rect;
    ViewCEvent event = ViewCEvent::captureSummary;
    QPointF mouse;

    friend bool operator==(const CaptureHandover&, const CaptureHandover&) = default;
};

// What the process of the result windows has under way: how many regions it
// has taken in since it started, its open result windows and its running
// capture tasks.
struct ResultActivity {
    qint64 received = 0;
    int windows = 0;
    int tasks = 0;

    bool busy() const { return windows > 0 || tasks > 0; }
    friend bool operator==(const ResultActivity&, const ResultActivity&) = default;
};

// The private channel between the tray program and the process of its result
// windows: one JSON object a line, its "kind" first. The tray program sends
// "prepare" (a capture is coming), "capture" (a region) and "quit"; the result
// process sends "activity" whenever its activity changes, and "report" with
// a crash or usage report for the tray program's crash reporter.
namespace ResultChannel {

enum class Kind { prepare, capture, quit, activity, report };

struct Message {
    Kind kind;
    QJsonObject body;
};

QByteArray prepareMessage();
QByteArray captureMessage(const CaptureHandover& capture);
QByteArray quitMessage();
QByteArray activityMessage(const ResultActivity& activity);
QByteArray reportMessage(const QJsonObject& report);

// One line, without its line feed; none for a line that is no message.
std::optional<Message> parse(const QByteArray& line);
// The fields of a "capture" or "activity" message; none when one is missing
// or mistyped.
std::optional<CaptureHandover> readCapture(const QJsonObject& body);
std::optional<ResultActivity> readActivity(const QJsonObject& body);
// The report a "report" message carries.
QJsonObject readReport(const QJsonObject& body);

// Cuts what arrives on the channel into lines. A line longer than any message
// is dropped whole (with what follows up to its line feed), as is anything
// after the last line feed once the channel has ended.
class LineReader {
public:
    static constexpr qsizetype maxLine = 1 << 20;

    // The complete lines in `data` and what came before it.
    QList<QByteArray> append(const QByteArray& data);

private:
    QByteArray m_pending;
    bool m_skipping = false;
};

} // namespace ResultChannel
} // namespace orvantix
