// The result process's reports reach the tray program's crash reporter as
// they were made, with no more of a request than the reporter itself sends.
#include "fakes/FakeCrashReporter.h"
#include "telemetry/ForwardedReports.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

TEST(ForwardedReports, ReachTheOtherReporterAsTheyWereMade)
{
    std::vector<QJsonObject> sent;
    ForwardingCrashReporter forwarding([&](const QJsonObject& report) { sent.push_back(report); });
    forwarding.captureHttpResponse(QStringLiteral("POST"),
                                   QUrl(QStringLiteral("https://user:secret@api.example.org/v1/chat?key=sk-123#x")), 429);
    ReportEvent event;
    event.level = ReportEvent::Level::warning;
    event.message = QStringLiteral("Something to know");
    event.extras = {{QStringLiteral("scene"), QStringLiteral("Summary")}};
    forwarding.capture(event);
    ASSERT_EQ(sent.size(), 2u);
    const QByteArray forwarded = QJsonDocument(sent[0]).toJson();
    EXPECT_FALSE(forwarded.contains("secret") || forwarded.contains("sk-123")) << forwarded.toStdString();

    test::FakeCrashReporter shell;
    for (const QJsonObject& report : sent)
        replayForwardedReport(report, shell);
    replayForwardedReport(QJsonObject{{QStringLiteral("event"), QJsonObject{{QStringLiteral("level"), "loud"}}}}, shell);
    replayForwardedReport({}, shell);

    ASSERT_EQ(shell.httpResponses.size(), 1u);
    EXPECT_EQ(shell.httpResponses[0].method, QStringLiteral("POST"));
    EXPECT_EQ(shell.httpResponses[0].url, QUrl(QStringLiteral("https://api.example.org/v1/chat")));
    EXPECT_EQ(shell.httpResponses[0].status, 429);
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].level, ReportEvent::Level::warning);
    EXPECT_EQ(shell.events[0].message, event.message);
    EXPECT_EQ(shell.events[0].extras, event.extras);
}

} // namespace
