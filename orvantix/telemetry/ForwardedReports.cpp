/*
 * Turns crash reports into JSON objects so that one process can hand them to another, and turns
 * such objects back into calls on a real reporter. ForwardingCrashReporter wraps each captured
 * event under an "event" key and each HTTP response under an "httpResponse" key, then passes the
 * object to the callback it was built with. replayForwardedReport reads the same two shapes on the
 * receiving side and calls capture or captureHttpResponse on the reporter it is given. The key
 * names in both halves must stay in step, or replayed reports are silently dropped.
 */
#include "ForwardedReports.h"

#include <QJsonValue>

namespace orvantix::platform {

ForwardingCrashReporter::ForwardingCrashReporter(std::function<void(const QJsonObject&)> forward)
    : m_forward(std::move(forward))
{
}

void ForwardingCrashReporter::start(const CrashReporterOptions&) {}

void ForwardingCrashReporter::capture(const ReportEvent& event)
{
    QJsonObject extras;
    // Extras are copied one key at a time as JSON strings, in the QMap's key order.
    for (auto it = event.extras.begin(); it != event.extras.end(); ++it)
        extras.insert(it.key(), it.value());
    // The level goes out as its reportLevelName text, which is what replayForwardedReport compares
    // against to recover the enum value.
    m_forward({{QStringLiteral("event"), QJsonObject{{QStringLiteral("level"), reportLevelName(event.level)},
                                                     {QStringLiteral("message"), event.message},
                                                     {QStringLiteral("extras"), extras}}}});
}

void ForwardingCrashReporter::captureHttpResponse(const QString& method, const QUrl& url, int status)
{
    const QUrl address = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    m_forward({{QStringLiteral("httpResponse"), QJsonObject{{QStringLiteral("method"), method},
                                                            {QStringLiteral("url"), address.toString()},
                                                            {QStringLiteral("status"), status}}}});
}

void replayForwardedReport(const QJsonObject& report, CrashReporter& reporter)
{
    // A report with a non-empty "httpResponse" object is treated only as a response and returns
    // here, even when it also carries an "event".
    if (const QJsonObject response = report.value(QStringLiteral("httpResponse")).toObject(); !response.isEmpty()) {
        const QJsonValue status = response.value(QStringLiteral("status"));
        // A status that is missing or not a JSON number drops the response; a missing method or
        // url is replayed as empty text.
        if (status.isDouble())
            reporter.captureHttpResponse(response.value(QStringLiteral("method")).toString(),
                                         QUrl(response.value(QStringLiteral("url")).toString()), status.toInt());
        return;
    }
    const QJsonObject event = report.value(QStringLiteral("event")).toObject();
    const QString level = event.value(QStringLiteral("level")).toString();
    // Only a known level whose name equals the text leads to a capture; a missing or unknown level
    // matches nothing and the event is dropped.
    for (const ReportEvent::Level known : {ReportEvent::Level::debug, ReportEvent::Level::info,
                                           ReportEvent::Level::warning, ReportEvent::Level::error,
                                           ReportEvent::Level::fatal}) {
        if (level != reportLevelName(known))
            continue;
        ReportEvent replayed;
        replayed.level = known;
        replayed.message = event.value(QStringLiteral("message")).toString();
        const QJsonObject extras = event.value(QStringLiteral("extras")).toObject();
        for (auto it = extras.begin(); it != extras.end(); ++it)
            replayed.extras.insert(it.key(), it.value().toString());
        reporter.capture(replayed);
    }
}

} // namespace orvantix::platform
