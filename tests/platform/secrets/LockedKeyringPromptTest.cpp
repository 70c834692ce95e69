// A key in a locked keyring, with the desktop's unlock prompt on the X
// display: the user cancels it or answers it. Each test has a
// Secret Service of its own (a private bus with its own gnome-keyring).
#include "core/Error.h"
#include "platform/secrets/ApiKeyStore.h"
#include "platform/secrets/SecretServiceKeyStore.h"
#include "support/PendingTask.h"
#include "support/PrivateKeyring.h"
#include "support/VisibleWindows.h"

#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::platform;
using orvantix::test::PendingTask;

namespace {

// The expected description in expectLockedAndNoSecret spells this name out literally, so renaming
// the key means changing that text too.
const QString keyName = QStringLiteral("openAIKey");
// The secret and the keyring password are also searched for in every error text, so each must be a
// string that cannot show up there by chance.
const QByteArray keyValue = "sk-locked-7f3a9c";
const QByteArray password = "keyring-password";

// Scans the visible windows for one whose title is exactly "Unlock Keyring". If the desktop titles
// its prompt differently, every wait for the prompt times out.
bool promptShown()
{
    for (const test::VisibleWindow& window : test::visibleWindows()) {
        if (window.title == u"Unlock Keyring")
            return true;
    }
    return false;
}

// Runs xdotool to completion and counts only exit code 0 as success. QProcess::execute returns -2
// when the program cannot start and -1 when it crashes, so both give false. The keystrokes go to
// whichever window has focus, so the tests rely on the prompt taking it.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class LockedKeyringPrompt : public ::testing::Test {
protected:
    // xdotool and the window scan both need X, so other platforms skip here. The order matters:
    // the service must run before a keyring can be made in it, and the key is added while the
    // keyring is still open, then locked last.
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
        // Unlike Prompts::nowhere, the service shows its unlock prompt on the display, where
        // xdotool can answer it.
        service.emplace(test::PrivateKeyring::Prompts::onTheDisplay);
        ASSERT_TRUE(service->ready()) << "no private Secret Service";
        keyring.emplace(QStringLiteral("Work"), password);
        ASSERT_TRUE(keyring->made()) << keyring->error().toStdString();
        ASSERT_TRUE(keyring->addKey(keyName, keyValue)) << keyring->error().toStdString();
        ASSERT_TRUE(keyring->lock()) << keyring->error().toStdString();
    }

    // The keyring is released first, while the service that holds it is still running.
    void TearDown() override
    {
        keyring.reset();
        service.reset();
    }

    // What a lookup failed with, once it is over.
    static Error failure(PendingTask<std::optional<QString>>& lookup)
    {
        // EXPECT rather than ASSERT, so a lookup that never ends still reaches the checks below.
        // If the task did not end, those checks work on whatever it holds.
        EXPECT_TRUE(lookup.waitUntilDone()) << "the lookup did not end";
        // Only an Error is caught and returned. Any other exception type leaves failure() and
        // fails the test as an uncaught exception. With no error at all, control falls through to
        // ADD_FAILURE.
        try {
            if (lookup.error())
                std::rethrow_exception(lookup.error());
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "the lookup did not fail";
        // This value has domain "test" and code -1, so the caller's domain and code checks fail as
        // well.
        return Error(QStringLiteral("test"), -1, QString());
    }

    // The user text and the debug text may differ, but neither may contain the stored secret or
    // the keyring password.
    static void expectLockedAndNoSecret(const Error& error)
    {
        EXPECT_EQ(error.domain(), ApiKeyStore::errorDomain);
        EXPECT_EQ(error.code(), static_cast<int>(ApiKeyStore::Failure::locked));
        EXPECT_EQ(error.description(),
                  "Orvantix could not read the API key \"openAIKey\": the keyring that holds it is locked. Unlock "
                  "the keyring when your desktop asks for its password, or in your password manager (such as "
                  "Passwords and Keys), then try again.");
        for (const QString& text : {error.description(), error.debugDescription()}) {
            EXPECT_FALSE(text.contains(QString::fromLatin1(keyValue))) << text.toStdString();
            EXPECT_FALSE(text.contains(QString::fromLatin1(password))) << text.toStdString();
        }
    }

    // Both fields are optional so SetUp can build them only after the platform check, and TearDown
    // can destroy them in a chosen order.
    std::optional<test::PrivateKeyring> service;
    std::optional<test::TestKeyring> keyring;
};

// The lookup runs asynchronously. Events are pumped for up to 30 s until the prompt appears,
// Escape dismisses it, and the result must be the same locked failure as when unlocking is
// impossible. Only the debug text tells that the user dismissed it.
TEST_F(LockedKeyringPrompt, CancellingTheUnlockPromptReportsTheKeyringAsLocked)
{
    SecretServiceKeyStore store;
    PendingTask<std::optional<QString>> lookup(store.lookup(keyName));
    ASSERT_TRUE(test::processEventsUntil(promptShown, std::chrono::seconds(30))) << "no unlock prompt appeared";
    EXPECT_FALSE(lookup.done()) << "the lookup waits for the user";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));

    const Error error = failure(lookup);
    expectLockedAndNoSecret(error);
    EXPECT_TRUE(error.debugDescription().contains("dismissed")) << error.debugDescription().toStdString();
    // The dismissed prompt must also leave the screen within 10 s.
    EXPECT_TRUE(test::processEventsUntil([] { return !promptShown(); }, std::chrono::seconds(10)));
}

TEST_F(LockedKeyringPrompt, TheKeyringsPasswordInThePromptGivesTheKey)
{
    SecretServiceKeyStore store;
    PendingTask<std::optional<QString>> lookup(store.lookup(keyName));
    ASSERT_TRUE(test::processEventsUntil(promptShown, std::chrono::seconds(30))) << "no unlock prompt appeared";
    // --delay 30 waits 30 ms between keystrokes. Return then submits the password.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                         QString::fromLatin1(password)}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    ASSERT_TRUE(lookup.waitUntilDone()) << "the lookup did not end";
    ASSERT_FALSE(lookup.error()) << "the lookup failed";
    EXPECT_EQ(lookup.value(), std::optional<QString>(QString::fromLatin1(keyValue)));
    // Unlocked now: the next lookup asks nothing.
    ASSERT_TRUE(test::processEventsUntil([] { return !promptShown(); }, std::chrono::seconds(10)));
    PendingTask<std::optional<QString>> again(store.lookup(keyName));
    // Stops at whichever comes first: the second lookup ending, or a new prompt appearing. A
    // prompt here means the keyring locked again or asked anyway.
    ASSERT_TRUE(test::processEventsUntil([&] { return again.done() || promptShown(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(promptShown());
    ASSERT_TRUE(again.waitUntilDone(std::chrono::seconds(30)));
    EXPECT_EQ(again.value(), std::optional<QString>(QString::fromLatin1(keyValue)));
}

} // namespace
