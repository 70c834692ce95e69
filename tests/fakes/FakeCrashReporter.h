/*
 * Stands in for the crash reporter by recording what the program hands it and sending nothing: the
 * start options, each captured event in order, and every HTTP response. install() makes a fresh
 * fake the process-wide reporter through an InstalledFake guard, which resets the instance when
 * the guard ends.
 */
#pragma once

#include "InstalledFake.h"
#include "telemetry/CrashReporter.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvantix::test {

class FakeCrashReporter final : public platform::CrashReporter {
public:
    // Stays empty until start runs; a second start overwrites the first options.
    std::optional<platform::CrashReporterOptions> startedWith;
    std::vector<platform::ReportEvent> events;
    struct HttpResponse {
        QString method;
        QUrl url;
        int status = 0;
    };
    // Every response handed over, whatever its status.
    std::vector<HttpResponse> httpResponses;

    void start(const platform::CrashReporterOptions& options) override { startedWith = options; }
    void capture(const platform::ReportEvent& event) override { events.push_back(event); }
    void captureHttpResponse(const QString& method, const QUrl& url, int status) override
    {
        httpResponses.push_back({method, url, status});
    }

    using Guard = InstalledFake<FakeCrashReporter, platform::CrashReporter>;
    static Guard install() { return Guard::install(std::make_unique<FakeCrashReporter>()); }
};

} // namespace orvantix::test
