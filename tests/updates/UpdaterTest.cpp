/*
 * Tests the update check against a running version of 1.2.0. `FeedUpdater::evaluateFeed` turns a
 * JSON feed into an outcome, and `isAllowedServiceAddress` limits where the feed may come from.
 * The fixture drives a `FeedUpdater` against a local HTTP server: it points the shared feed
 * setting at the server, runs a check, waits for `checkFinished`, then inspects both the finished
 * result and what the presenter received. The tests expect every check the user asks for to be
 * presented, and a background check to be presented only when it finds a newer version.
 */
#include "core/SettingsStore.h"
#include "support/LocalHttpServer.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "telemetry/ServiceAddress.h"
#include "updates/Updater.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::platform;
using Outcome = UpdateCheckResult::Outcome;

namespace {

TEST(UpdateFeed, ANewerVersionIsOfferedWithItsPage)
{
    struct Case {
        const char* feed;
        Outcome outcome;
    };
    // Version parts compare as numbers, so "1.2.10" beats "1.2.0" (10 > 2), and "1.2" counts as
    // equal to "1.2.0". A missing url only fails when a newer version is offered, as the "1.1.9"
    // case shows. A newer version with a javascript: url fails, as do a missing version and
    // non-JSON text.
    const Case cases[] = {
        {R"({"version":"1.3.0","url":"https://example.org/orvantix"})", Outcome::updateAvailable},
        {R"({"version":"1.2.10","url":"https://example.org/orvantix"})", Outcome::updateAvailable},
        {R"({"version":"1.2","url":"https://example.org/orvantix"})", Outcome::upToDate},
        {R"({"version":"1.1.9"})", Outcome::upToDate},
        {R"j({"version":"2.0","url":"javascript:alert(1)"})j", Outcome::failed},
        {R"({"version":"2.0"})", Outcome::failed},
        {R"({"url":"https://example.org"})", Outcome::failed},
        {"<html>not a feed</html>", Outcome::failed},
    };
    for (const Case& c : cases) {
        const UpdateCheckResult result = FeedUpdater::evaluateFeed(c.feed, QStringLiteral("1.2.0"));
        EXPECT_EQ(result.outcome, c.outcome) << c.feed;
        // Each updateAvailable case carries the same page, so one expected URL covers them all.
        if (result.outcome == Outcome::updateAvailable) {
            EXPECT_EQ(result.downloadPage, QUrl(QStringLiteral("https://example.org/orvantix")));
        }
    }
}

TEST(ServiceAddress, HttpsOrThisMachineOnly)
{
    EXPECT_TRUE(isAllowedServiceAddress(QUrl(QStringLiteral("https://updates.example.org/feed"))));
    EXPECT_TRUE(isAllowedServiceAddress(QUrl(QStringLiteral("http://127.0.0.1:8080/feed"))));
    EXPECT_TRUE(isAllowedServiceAddress(QUrl(QStringLiteral("http://localhost/feed"))));
    EXPECT_TRUE(isAllowedServiceAddress(QUrl(QStringLiteral("http://[::1]/feed"))));
    EXPECT_FALSE(isAllowedServiceAddress(QUrl(QStringLiteral("http://updates.example.org/feed"))));
    EXPECT_FALSE(isAllowedServiceAddress(QUrl(QStringLiteral("ftp://127.0.0.1/feed"))));
    EXPECT_FALSE(isAllowedServiceAddress(QUrl(QStringLiteral("feed"))));
}

class FeedUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Evaluation compares the feed against the application version, so it is pinned here and
        // cleared in TearDown so later tests don't inherit it.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
        // Records every result handed to the user, in order.
        updater.setPresenter([this](const UpdateCheckResult& r) { shown.push_back(r); });
    }
    void TearDown() override { QCoreApplication::setApplicationVersion(QString()); }

    // Points the feed setting at the local server, which answers `body`.
    void serveFeed(const QByteArray& body, int status = 200)
    {
        sharedDefaults().setValue(FeedUpdater::feedSettingsKey, server.url(QStringLiteral("/feed.json")));
        server.body = body;
        server.status = status;
    }

    // Runs one check (the user's or the background one) to its end.
    bool check(bool userInitiated)
    {
        QSignalSpy spy(&updater, &Updater::checkFinished);
        if (userInitiated)
            updater.checkForUpdates();
        else
            updater.start();
        // Returns false after 10 seconds without a signal; otherwise only the first emission is
        // kept.
        if (!test::processEventsUntil([&] { return !spy.isEmpty(); }, std::chrono::seconds(10)))
            return false;
        finished = spy.takeFirst().at(0).value<UpdateCheckResult>();
        return true;
    }

    // Declared before `updater`, so it is constructed first and destroyed last.
    test::TestSettings settings;
    test::LocalHttpServer server;
    FeedUpdater updater;
    std::vector<UpdateCheckResult> shown;
    UpdateCheckResult finished;
};

TEST_F(FeedUpdaterTest, WithoutAFeedNothingIsSentAndTheUserIsTold)
{
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.start();
    updater.checkForUpdates();

    // With no feed setting, both the background check and the user's check finish without any
    // request.
    EXPECT_TRUE(test::processEventsUntil([&] { return finished.count() == 2; }, std::chrono::seconds(5)));
    ASSERT_EQ(shown.size(), 1u) << "only the check the user asked for is shown";
    EXPECT_EQ(shown[0].outcome, Outcome::notConfigured);
}

TEST_F(FeedUpdaterTest, TheUsersCheckReadsTheFeed)
{
    serveFeed(R"({"version":"1.4.1","url":"https://example.org/download"})");
    ASSERT_TRUE(check(true));

    // Exactly one GET reaches the server for one user check.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].path, "/feed.json");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].outcome, Outcome::updateAvailable);
    EXPECT_EQ(shown[0].latestVersion, QStringLiteral("1.4.1"));
}

TEST_F(FeedUpdaterTest, ABackgroundCheckSpeaksUpOnlyForANewVersion)
{
    // The feed equals the running version, so the result is upToDate and nothing is presented.
    serveFeed(R"({"version":"1.2.0","url":"https://example.org/download"})");
    ASSERT_TRUE(check(false));
    EXPECT_EQ(finished.outcome, Outcome::upToDate);
    EXPECT_TRUE(shown.empty());
}

TEST_F(FeedUpdaterTest, AFailedCheckIsShownToTheUser)
{
    serveFeed({}, 404);
    ASSERT_TRUE(check(true));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].outcome, Outcome::failed);
    // The failure text carries the HTTP status code.
    EXPECT_TRUE(shown[0].error.contains(QStringLiteral("404"))) << shown[0].error.toStdString();

    // A feed on another machine over plain http is refused without a request.
    shown.clear();
    sharedDefaults().setValue(FeedUpdater::feedSettingsKey, QStringLiteral("http://updates.example.org/feed.json"));
    // The refusal is presented during the call itself, with no event processing. The request count
    // stays at the one left by the 404 check.
    updater.checkForUpdates();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].outcome, Outcome::failed);
    EXPECT_EQ(server.requests.size(), 1);
}

} // namespace
