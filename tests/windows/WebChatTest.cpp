// The web chat page "Chat with link" opens for the stored model.
#include "QStringPrinter.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "support/TestSettings.h"
#include "windows/WebChat.h"

#include <gtest/gtest.h>

using namespace orvantix;

// Each case stores or removes the model name, then checks the page that webChatUrl() builds from
// the stored settings. An unset model and "gpt-4o" give the same page.
TEST(WebChat, PageFollowsTheStoredModel)
{
    // Kept alive for the whole loop, since every case writes to sharedDefaults().
    test::TestSettings settings;
    const struct {
        const char* model; // nullptr: unset
        const char* page;
    } cases[] = {
        {nullptr, "https://chatgpt.com/?model=gpt-4o"},
        {"gpt-4o", "https://chatgpt.com/?model=gpt-4o"},
        {"gpt-4-turbo", "https://chatgpt.com/?model=gpt-4"},
        {"gemini-1.5-flash", "https://gemini.google.com/app"},
        {"deepseek-chat", "https://chatgpt.com/"},
        {"qwen-plus", "https://chatgpt.com/"},
        // Not a model at all: the chat site without a query, not gpt-4o's.
        {"gpt-5", "https://chatgpt.com/"},
        {"", "https://chatgpt.com/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "unset");
        // An earlier case may have stored a model, so the unset case removes the key rather than
        // skipping the write.
        if (c.model)
            sharedDefaults().setValue(SettingsKey::modelName, QString::fromUtf8(c.model));
        else
            sharedDefaults().remove(SettingsKey::modelName);
        EXPECT_EQ(webChatUrl().toString(), QLatin1String(c.page));
    }
}

TEST(WebChat, AddressesAreSettings)
{
    test::TestSettings settings;
    // Only the scheme, host and port of the stored chat site are kept. As the next check expects,
    // the path is dropped and the gpt-4o query is added.
    sharedDefaults().setValue(WebChatSetting::chatSite, QStringLiteral("http://127.0.0.1:8080/ignored/path"));
    sharedDefaults().setValue(WebChatSetting::geminiApp, QStringLiteral("https://gemini.example"));
    EXPECT_EQ(webChatUrl().toString(), QStringLiteral("http://127.0.0.1:8080/?model=gpt-4o"));
    // With a Gemini model, the page comes from the stored Gemini address with "/app" appended.
    sharedDefaults().setValue(SettingsKey::modelName, QStringLiteral("gemini-1.5-flash"));
    EXPECT_EQ(webChatUrl().toString(), QStringLiteral("https://gemini.example/app"));

    // What is not a web address with a host gives no page.
    for (const char* address : {"not an address", "chatgpt.com", "file:///etc/passwd", "javascript:alert(1)", ""}) {
        SCOPED_TRACE(address);
        // This overload takes the model, chat site and Gemini address directly. A bad chat site
        // invalidates a ChatGPT model's page, and a bad Gemini address invalidates a Gemini
        // model's page.
        EXPECT_FALSE(webChatUrl(QStringLiteral("gpt-4o"), QString::fromUtf8(address), defaultGeminiApp).isValid());
        EXPECT_FALSE(webChatUrl(QStringLiteral("gemini-1.5-flash"), defaultChatSite, QString::fromUtf8(address)).isValid());
    }
}
