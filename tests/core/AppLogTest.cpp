/*
 * Checks the process-wide log from appLog(). A sink set with setSink receives each message with
 * its level, even when the message comes from another thread. Without any sink, a line goes to
 * standard error with a fixed prefix. A test sink takes messages in place of the system sink
 * without removing it. Each test clears the sinks it set, so later tests see the default output
 * again.
 */
#include "core/AppLog.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace orvantix;

TEST(AppLog, MessagesReachTheSinkWithTheirLevel)
{
    std::vector<std::pair<AppLog::Level, QString>> lines;
    appLog().setSink([&](AppLog::Level level, const QString& message) { lines.emplace_back(level, message); });
    appLog().info("started");
    // The error comes from a second thread; waiting for that thread before the checks means both
    // lines are in the vector, info first, when its size is read.
    QThread* thread = QThread::create([] { appLog().error("Failed to call AI service: boom"); });
    thread->start();
    thread->wait();
    delete thread;
    appLog().setSink({});

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(AppLog::Level::info, QStringLiteral("started")));
    EXPECT_EQ(lines[1], std::make_pair(AppLog::Level::error, QStringLiteral("Failed to call AI service: boom")));
}

// Journald is the program's to install (platform/journal); until then, and
// in every other process, a line goes to standard error.
TEST(AppLogDeathTest, WithoutJournaldALineGoesToStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is a regular expression matched against the child's standard error, so the
    // brackets around the program's tag are escaped.
    EXPECT_EXIT(
        {
            appLog().error("the disk is on fire");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "orvantix\\[productivity\\] error: the disk is on fire");
}

TEST(AppLog, ATestSinkGoesBeforeTheSystemSinkAndLeavesItInPlace)
{
    QStringList system;
    QStringList test;
    appLog().setSystemSink([&](AppLog::Level, const QString& message) { system << message; });
    appLog().info("one");
    appLog().setSink([&](AppLog::Level, const QString& message) { test << message; });
    appLog().info("two");
    appLog().setSink({});
    appLog().info("three");
    appLog().setSystemSink({});

    EXPECT_EQ(system, QStringList({"one", "three"}));
    EXPECT_EQ(test, QStringList({"two"}));
}
