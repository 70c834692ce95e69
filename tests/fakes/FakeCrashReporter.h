#pragma once

#include "platform/CrashReporter.h"

#include <optional>
#include <vector>

namespace orvantix::test {

class FakeCrashReporter final : public platform::CrashReporter {
public:
    std::optional<platform::CrashReporterOptions> startedWith;
    std::vector<platform::ReportEvent> events;

    void start(const platform::CrashReporterOptions& options) override { startedWith = options; }
    void capture(const platform::ReportEvent& event) override { events.push_back(event); }
    void captureHttpResponse(const QString&, const QUrl&, int) override {}
};

} // namespace orvantix::test
