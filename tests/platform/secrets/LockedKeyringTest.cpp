// Keys and locked keyrings where the desktop cannot show its unlock prompt
// (no display for it), and a locked default keyring. Each test has a Secret
// Service of its own (a private bus with its own gnome-keyring).
#include "core/Error.h"
#include "platform/secrets/ApiKeyStore.h"
#include "platform/secrets/SecretServiceKeyStore.h"
#include "support/PrivateKeyring.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

class LockedKeyring : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.ready()) << "no private Secret Service"; }

    // The outcome of a lookup: the key, none, or the failure's code.
    static std::variant<std::optional<QString>, int> lookup(const QString& name)
    {
        SecretServiceKeyStore store;
        try {
            return test::runTask(store.lookup(name), std::chrono::seconds(60));
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), ApiKeyStore::errorDomain);
            return error.code();
        }
    }

    static constexpr int locked = static_cast<int>(ApiKeyStore::Failure::locked);
    test::PrivateKeyring service{test::PrivateKeyring::Prompts::nowhere};
};

TEST_F(LockedKeyring, AKeyInALockedKeyringWhosePromptCannotBeShownIsLockedNotMissing)
{
    test::TestKeyring work(QStringLiteral("Work"), "pw");
    ASSERT_TRUE(work.made()) << work.error().toStdString();
    ASSERT_TRUE(work.addKey(QStringLiteral("geminiKey"), "gemini-secret"));
    ASSERT_TRUE(work.addKey(QStringLiteral("qwenKey"), "qwen-secret"));
    EXPECT_EQ(lookup(QStringLiteral("geminiKey")), (std::variant<std::optional<QString>, int>(QStringLiteral("gemini-secret"))));

    ASSERT_TRUE(work.lock());
    EXPECT_EQ(lookup(QStringLiteral("geminiKey")), (std::variant<std::optional<QString>, int>(locked)));
    // A key stored nowhere is still missing: the locked keyring does not hold it.
    EXPECT_EQ(lookup(QStringLiteral("deepSeekKey")), (std::variant<std::optional<QString>, int>(std::nullopt)));
}

TEST_F(LockedKeyring, AnUnlockedCopyOfTheKeyIsReadWithoutAskingForTheLockedOne)
{
    test::TestKeyring old(QStringLiteral("Old"), "pw");
    test::TestKeyring current(QStringLiteral("Current"), "pw2");
    ASSERT_TRUE(old.made() && current.made());
    ASSERT_TRUE(old.addKey(QStringLiteral("openAIKey"), "sk-old"));
    ASSERT_TRUE(old.lock());
    ASSERT_TRUE(current.addKey(QStringLiteral("openAIKey"), "sk-current"));
    EXPECT_EQ(lookup(QStringLiteral("openAIKey")), (std::variant<std::optional<QString>, int>(QStringLiteral("sk-current"))));
}

TEST_F(LockedKeyring, WithoutTheKeyTheDefaultKeyringsLockDecides)
{
    test::TestKeyring login(QStringLiteral("Login"), "pw");
    ASSERT_TRUE(login.made()) << login.error().toStdString();
    ASSERT_TRUE(login.makeDefault()) << login.error().toStdString();
    EXPECT_EQ(lookup(QStringLiteral("openAIKey")), (std::variant<std::optional<QString>, int>(std::nullopt)));

    ASSERT_TRUE(login.lock());
    EXPECT_EQ(lookup(QStringLiteral("openAIKey")), (std::variant<std::optional<QString>, int>(locked)));
}

} // namespace
