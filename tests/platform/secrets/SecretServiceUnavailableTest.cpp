/*
 * Checks that SecretServiceKeyStore, with no reachable Secret Service, fails a lookup with an
 * Error in domain "SecretService". Its user text names the key and common services, and its debug
 * text starts with a fixed prefix naming the key.
 */
#include "core/Error.h"
#include "platform/secrets/SecretServiceKeyStore.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace orvantix;

// This program runs with a session bus address that leads nowhere.
TEST(SecretServiceKeyStore, NoSecretServiceGivesAClearError)
{
    platform::SecretServiceKeyStore store;
    try {
        test::runTask(store.lookup(QStringLiteral("openAIKey")));
        // runTask must rethrow the failure; a returned value means the lookup succeeded and fails
        // the test.
        FAIL() << "the lookup did not fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "SecretService");
        EXPECT_EQ(error.description(), "Orvantix could not read the API key \"openAIKey\": no Secret Service (such as "
                                       "GNOME Keyring or KWallet) is available.");
        EXPECT_TRUE(error.debugDescription().startsWith("Secret Service lookup of \"openAIKey\" failed: "));
    }
}
