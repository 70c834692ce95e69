#include "core/AppLog.h"

#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvantix;

TEST(AppLog, MessagesReachTheSinkWithTheirLevel)
{
    std::vector<std::pair<AppLog::Level, QString>> lines;
    appLog().setSink([&](AppLog::Level level, const QString& message) { lines.emplace_back(level, message); });
    appLog().info("started");
    QThread* thread = QThread::create([] { appLog().error("Failed to call AI service: boom"); });
    thread->start();
    thread->wait();
    delete thread;
    appLog().setSink({});

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(AppLog::Level::info, QStringLiteral("started")));
    EXPECT_EQ(lines[1], std::make_pair(AppLog::Level::error, QStringLiteral("Failed to call AI service: boom")));
}

TEST(AppLogDeathTest, WithoutJournaldALineGoesToStandardError)
{
    if (::access("/run/systemd/journal/socket", F_OK) == 0)
        GTEST_SKIP() << "journald is running here; its lines go there";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            appLog().error("the disk is on fire");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "orvantix\\[productivity\\] error: the disk is on fire");
}
