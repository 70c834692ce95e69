#pragma once

#include "CrashReporter.h"

#include <QJsonObject>

#include <functional>

namespace orvantix::platform {

// The crash reporter of a process whose reports another process sends (the
// result process's go to the tray program's reporter): each report is handed
// to `forward` as JSON. Starting it does nothing; the other process's
// reporter was started with the options and applies them.
class ForwardingCrashReporter final : public CrashReporter {
    Q_OBJECT
public:
    explicit ForwardingCrashReporter(std::function<void(const QJsonObject&)> forward);

    void start(const CrashReporterOptions& options) override;
    void capture(const ReportEvent& event) override;
    // Only the method, the address without its user, query and fragment and
    // the status go out, as the reporter itself sends.
    void captureHttpResponse(const QString& method, const QUrl& url, int status) override;

private:
    std::function<void(const QJsonObject&)> m_forward;
};

// Passes a report that a ForwardingCrashReporter made on to `reporter`; one it
// cannot read is dropped.
void replayForwardedReport(const QJsonObject& report, CrashReporter& reporter);

} // namespace orvantix::platform
