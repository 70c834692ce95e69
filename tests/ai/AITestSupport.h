#pragma once

// Shared by the tests of the AI service: a fixture with private settings, a
// fake key store and the mock server behind every endpoint setting, and
// helpers that read streams and catch errors.

#include "ai/AIService.h"
#include "ai/ModelRouting.h"
#include "core/AppLog.h"
#include "core/AsyncStream.h"
#include "core/Error.h"
#include "core/SettingsStore.h"
#include "fakes/FakeApiKeyStore.h"
#include "support/MockAIServer.h"
#include "support/ScopedEnv.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"

#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

// Texts in GoogleTest's messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace orvantix::test {

// The pieces of a stream up to its end, and the error it ended with.
struct StreamOutcome {
    QStringList pieces;
    std::optional<Error> error;
};

inline QCoro::Task<StreamOutcome> drain(AsyncStream<QString> stream)
{
    StreamOutcome outcome;
    try {
        while (auto piece = co_await stream.next())
            outcome.pieces << *piece;
    } catch (const Error& error) {
        outcome.error = error;
    }
    co_return outcome;
}

inline StreamOutcome readStream(const AsyncStream<QString>& stream)
{
    return runTask(drain(stream));
}

// For a stream whose server sends `first`, then waits at the gate "rest"
// before it sends `last` and ends: the first piece must arrive while the last
// is still held back.
inline void expectFirstPieceBeforeTheLastIsSent(MockAIServer& mock, AsyncStream<QString> stream,
                                                const QString& first, const QString& last)
{
    EXPECT_EQ(runTask(stream.next()), first);
    mock.release(QStringLiteral("rest"));
    EXPECT_EQ(runTask(stream.next()), last);
    EXPECT_EQ(runTask(stream.next()), std::nullopt);
}

// Runs the task and returns the Error it failed with; fails the test when it
// succeeds or throws something else.
template <typename T>
Error failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed with a foreign exception: " << other.what();
        return Error(QStringLiteral("test"), -1, QString::fromUtf8(other.what()));
    }
    ADD_FAILURE() << "the task did not fail";
    return Error(QStringLiteral("test"), -1, QStringLiteral("no failure"));
}

// Collects the log lines for its lifetime.
class LogCapture {
public:
    LogCapture()
    {
        appLog().setSink([this](AppLog::Level level, const QString& message) {
            std::lock_guard lock(m_mutex);
            m_lines << (level == AppLog::Level::error ? QStringLiteral("error: ") : QStringLiteral("info: ")) + message;
        });
    }
    ~LogCapture() { appLog().setSink({}); }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Sets the user's locale (LC_ALL), which the service reads its region from,
// for its lifetime.
class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& locale) : LocaleGuard(locale.name().toLatin1()) {}
    explicit LocaleGuard(const QByteArray& name) : m_name(name), m_env("LC_ALL", m_name.constData()) {}

private:
    QByteArray m_name;
    test::ScopedEnv m_env;
};

inline const QString accountId = QStringLiteral("0123456789abcdef0123456789abcdef");

// Every endpoint setting names the mock; every key is stored, each its own.
class AIServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& host : {EndpointSetting::gatewayHost, EndpointSetting::deepSeekHost,
                                    EndpointSetting::qwenHost, EndpointSetting::geminiHost})
            sharedDefaults().setValue(host, mock.hostSetting());
        sharedDefaults().setValue(EndpointSetting::gatewayAccountId, accountId);
        keys->keys = {
            {KeySetting::openAI, QStringLiteral("openai-secret")},
            {KeySetting::gemini, QStringLiteral("gemini-secret")},
            {KeySetting::deepSeek, QStringLiteral("deepseek-secret")},
            {KeySetting::groq, QStringLiteral("groq-secret")},
            {KeySetting::qwen, QStringLiteral("qwen-secret")},
        };
    }

    // A service made now, reading the settings as they stand.
    std::unique_ptr<AIService> makeService(std::optional<AIService::Timeouts> timeouts = std::nullopt)
    {
        auto service = std::make_unique<AIService>();
        if (timeouts)
            service->setTimeouts(*timeouts);
        return service;
    }

    TestSettings settings;
    FakeApiKeyStore::Installed keys;
    MockAIServer mock;
};

// The gateway paths the mock sees.
inline QString gatewayPath(const QString& route)
{
    return QStringLiteral("/v1/") + accountId + QStringLiteral("/orvantix") + route;
}

} // namespace orvantix::test
