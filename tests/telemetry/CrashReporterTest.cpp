#include "support/LocalHttpServer.h"
#include "support/TaskRunner.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

TEST(CrashReportingAddress, NamesTheStoreEndpointAndKey)
{
    struct Case {
        const char* address;
        const char* store; // nullptr: not usable
    };
    const Case cases[] = {
        {"https://abc123@reports.example.org/42", "https://reports.example.org/api/42/store/"},
        {"https://abc123@reports.example.org/team/42/", "https://reports.example.org/team/api/42/store/"},
        {"http://abc123@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/store/"},
        {"http://abc123@reports.example.org/42", nullptr},
        {"https://reports.example.org/42", nullptr},
        {"https://abc123@reports.example.org/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto endpoint = HttpCrashReporter::parseAddress(QString::fromUtf8(c.address));
        if (!c.store) {
            EXPECT_FALSE(endpoint.has_value()) << c.address;
            continue;
        }
        ASSERT_TRUE(endpoint.has_value()) << c.address;
        EXPECT_EQ(endpoint->storeUrl.toString(), QString::fromUtf8(c.store));
        EXPECT_EQ(endpoint->publicKey, QStringLiteral("abc123"));
    }
}

class HttpCrashReporterTest : public ::testing::Test {
protected:
    CrashReporterOptions options()
    {
        CrashReporterOptions o;
        o.address = QStringLiteral("http://secretkey@127.0.0.1:%1/7").arg(server.port());
        o.failedRequestStatusCodes = {{400, 599}};
        return o;
    }
    bool waitForRequests(int count)
    {
        return test::processEventsUntil([&] { return server.requests.size() >= count; }, std::chrono::seconds(10));
    }
    static QJsonObject json(const test::LocalHttpServer::Request& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    test::LocalHttpServer server;
    HttpCrashReporter reporter;
};

TEST_F(HttpCrashReporterTest, AnEventGoesToTheStoreWithTheKeyInAHeaderOnly)
{
    reporter.start(options());
    ReportEvent event;
    event.message = QStringLiteral("First launch");
    event.extras = {{QStringLiteral("event_type"), QStringLiteral("first_launch")}};
    reporter.capture(event);

    ASSERT_TRUE(waitForRequests(1));
    const auto& request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/7/store/");
    EXPECT_TRUE(request.headers.value("x-sentry-auth").contains("sentry_key=secretkey"));
    EXPECT_FALSE(request.path.contains("secretkey"));
    EXPECT_FALSE(request.body.contains("secretkey"));
    const QJsonObject body = json(request);
    EXPECT_EQ(body.value("level").toString(), QStringLiteral("info"));
    EXPECT_EQ(body.value("message").toObject().value("formatted").toString(), QStringLiteral("First launch"));
    EXPECT_EQ(body.value("extra").toObject().value("event_type").toString(), QStringLiteral("first_launch"));
}

TEST_F(HttpCrashReporterTest, FailedResponsesInTheRangeAreReportedWithoutQueryOrCredentials)
{
    reporter.start(options());
    reporter.captureHttpResponse(QStringLiteral("POST"), QUrl(QStringLiteral("https://u:p@api.example.org/v1/chat?key=k")), 401);
    reporter.captureHttpResponse(QStringLiteral("GET"), QUrl(QStringLiteral("https://api.example.org/ok")), 200);
    reporter.captureHttpResponse(QStringLiteral("GET"), QUrl(QStringLiteral("https://api.example.org/moved")), 302);
    reporter.captureHttpResponse(QStringLiteral("GET"), QUrl(QStringLiteral("https://api.example.org/down")), 599);

    ASSERT_TRUE(waitForRequests(2));
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_EQ(server.requests.size(), 2);
    QStringList urls;
    for (const auto& request : server.requests)
        urls << json(request).value("extra").toObject().value("url").toString();
    urls.sort();
    EXPECT_EQ(urls, (QStringList{QStringLiteral("https://api.example.org/down"),
                                 QStringLiteral("https://api.example.org/v1/chat")}));
}

TEST_F(HttpCrashReporterTest, WithoutAnAddressNothingIsSent)
{
    CrashReporterOptions empty = options();
    empty.address.clear();
    reporter.start(empty);
    reporter.capture(ReportEvent{ReportEvent::Level::info, QStringLiteral("First launch"), {}});
    reporter.captureHttpResponse(QStringLiteral("GET"), QUrl(QStringLiteral("https://api.example.org/x")), 500);

    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(HttpCrashReporterTest, AFatalSignalIsReportedAtTheNextStart)
{
    reporter.start(options()); // installs the handlers
    QFile::remove(HttpCrashReporter::pendingCrashFile());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::raise(SIGABRT);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    ASSERT_TRUE(QFile::exists(HttpCrashReporter::pendingCrashFile()));

    HttpCrashReporter nextRun;
    nextRun.start(options());
    ASSERT_TRUE(waitForRequests(1));
    const QJsonObject body = json(server.requests[0]);
    EXPECT_EQ(body.value("level").toString(), QStringLiteral("fatal"));
    EXPECT_EQ(body.value("message").toObject().value("formatted").toString(),
              QStringLiteral("Orvantix ended with signal %1").arg(SIGABRT));
    EXPECT_FALSE(QFile::exists(HttpCrashReporter::pendingCrashFile()));
}

} // namespace
