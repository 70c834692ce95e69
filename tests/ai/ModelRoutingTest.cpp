#include "AITestSupport.h"

#include "ai/AIServiceError.h"
#include "ai/JSONExtraction.h"

using namespace orvantix;
using namespace orvantix::test;

TEST(ModelRouting, SubstitutionsForPictureAndTodoScenes)
{
    struct Case {
        ModelName chosen;
        ModelName picture;
        ModelName todo;
    };
    const Case cases[] = {
        {ModelName::gpt4o, ModelName::gpt4o, ModelName::gpt4o},
        {ModelName::gpt4turbo, ModelName::gpt4o, ModelName::gpt4o},
        {ModelName::gemini, ModelName::gemini, ModelName::gemini},
        {ModelName::deepseek, ModelName::gpt4o, ModelName::gpt4o},
        {ModelName::groq, ModelName::gpt4o, ModelName::gpt4o},
        {ModelName::qwen, ModelName::qwenvl, ModelName::qwenmax},
        {ModelName::qwenmax, ModelName::gpt4o, ModelName::qwenmax},
        {ModelName::qwenvl, ModelName::qwenvl, ModelName::qwenmax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.chosen).toStdString());
        EXPECT_EQ(pictureSceneModel(c.chosen), c.picture);
        EXPECT_EQ(todoSceneModel(c.chosen), c.todo);
    }
}

TEST(ModelRouting, EndpointAddressesFromHostSettings)
{
    struct Case {
        const char* host;
        std::optional<QString> address; // of the path "/chat/completions"
    };
    const Case cases[] = {
        {"api.example.com", "https://api.example.com/chat/completions"},
        {"api.example.com:8443", "https://api.example.com:8443/chat/completions"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/chat/completions"},
        {"127.4.5.6", "http://127.4.5.6/chat/completions"},
        {"localhost:11434", "http://localhost:11434/chat/completions"},
        {"[::1]:9000", "http://[::1]:9000/chat/completions"},
        {"128.0.0.1", "https://128.0.0.1/chat/completions"},
        {"", std::nullopt},
        {"user:pass@api.example.com", std::nullopt},
        {"api.example.com?x=", std::nullopt},
        {"api.example.com#top", std::nullopt},
        {"api example.com", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The address text is built first and then parsed; the expected nullopt is checked on the
        // parsed result.
        const auto address = parseEndpointAddress(endpointAddressText(c.host, QStringLiteral("/chat/completions")));
        if (c.address) {
            ASSERT_TRUE(address);
            EXPECT_EQ(address->toString(), *c.address);
        } else {
            // gtest builds this message only when the expectation fails, that is only when address
            // holds a value.
            EXPECT_FALSE(address) << address->toString().toStdString();
        }
    }
}

// One-shot gateway addresses have the form /v1/<account>/orvantix/<provider>, even under a Hong
// Kong locale, and Gemini has no entry in the mapping.
TEST(ModelRouting, OneShotAddressOfEveryModel)
{
    TestSettings settings;
    sharedDefaults().setValue(EndpointSetting::gatewayHost, "gateway.example.com");
    sharedDefaults().setValue(EndpointSetting::gatewayAccountId, accountId);
    sharedDefaults().setValue(EndpointSetting::deepSeekHost, "api.deepseek.example");
    sharedDefaults().setValue(EndpointSetting::qwenHost, "qwen.example.com");
    // The region never reaches a one-shot address.
    LocaleGuard hongKong(QLocale(QLocale::Chinese, QLocale::HongKong));
    // Made after the settings are written, since it reads them on construction.
    const AIService service;

    const QString gateway = "https://gateway.example.com/v1/" + accountId + "/orvantix";
    const std::pair<ModelName, std::optional<QString>> cases[] = {
        {ModelName::gpt4o, gateway + "/openai/chat/completions"},
        {ModelName::gpt4turbo, gateway + "/openai/chat/completions"},
        {ModelName::groq, gateway + "/groq/chat/completions"},
        {ModelName::deepseek, "https://api.deepseek.example/chat/completions"},
        {ModelName::qwen, "https://qwen.example.com/compatible-mode/v1/chat/completions"},
        {ModelName::qwenmax, "https://qwen.example.com/compatible-mode/v1/chat/completions"},
        {ModelName::qwenvl, "https://qwen.example.com/compatible-mode/v1/chat/completions"},
        {ModelName::gemini, std::nullopt},
    };
    for (const auto& [model, expected] : cases) {
        SCOPED_TRACE(rawValue(model).toStdString());
        const auto url = service.urlForModel(model);
        ASSERT_EQ(url.has_value(), expected.has_value());
        if (url) {
            EXPECT_EQ(url->toString(), *expected);
        }
    }
    EXPECT_FALSE(service.modelURLMapping().contains(ModelName::gemini));
}

// With no endpoint settings at all, no model has an address, whether it goes through the gateway
// or straight to a provider.
TEST(ModelRouting, UnsetEndpointSettingsGiveNoAddress)
{
    TestSettings settings;
    const AIService service;
    for (ModelName model : allModelNames())
        EXPECT_FALSE(service.urlForModel(model)) << rawValue(model).toStdString();
}

// A change to the setting after construction does not reach the service, which keeps the first
// host.
TEST(ModelRouting, EndpointSettingsAreReadWhenTheServiceIsMade)
{
    TestSettings settings;
    sharedDefaults().setValue(EndpointSetting::deepSeekHost, "first.example");
    const AIService service;
    sharedDefaults().setValue(EndpointSetting::deepSeekHost, "second.example");
    EXPECT_EQ(service.urlForModel(ModelName::deepseek)->host(), "first.example");
}

// Streaming gateway paths use the name orvantixcn when the locale's region is CN or HK, and
// orvantix otherwise, including Taiwan and the C locale. Qwen endpoints use the qwen host and path
// whatever the locale.
TEST(ModelRouting, StreamingGatewayTakesTheMainlandNameOnlyForCNAndHK)
{
    TestSettings settings;
    sharedDefaults().setValue(EndpointSetting::gatewayHost, "gateway.example.com");
    sharedDefaults().setValue(EndpointSetting::gatewayAccountId, accountId);
    sharedDefaults().setValue(EndpointSetting::qwenHost, "qwen.example.com");
    const AIService service;

    struct Case {
        QLocale locale;
        const char* gatewayName;
    };
    const Case cases[] = {
        {QLocale(QLocale::Chinese, QLocale::China), "orvantixcn"},
        {QLocale(QLocale::Chinese, QLocale::HongKong), "orvantixcn"},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), "orvantix"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "orvantix"},
        {QLocale::c(), "orvantix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        LocaleGuard locale(c.locale);
        const StreamingEndpoint gpt = service.gatewayHostAndPath(ModelName::gpt4o);
        EXPECT_EQ(gpt.host, "gateway.example.com");
        EXPECT_EQ(gpt.basePath, "/v1/" + accountId + "/" + c.gatewayName + "/openai");
        for (ModelName qwen : qwenModels) {
            const StreamingEndpoint endpoint = service.gatewayHostAndPath(qwen);
            EXPECT_EQ(endpoint.host, "qwen.example.com");
            EXPECT_EQ(endpoint.basePath, "/compatible-mode/v1");
        }
    }
}

// The region comes from the locale's country. A locale with only a language, or the C locale,
// gives nullopt.
TEST(ModelRouting, RegionCodeOfTheLocale)
{
    {
        LocaleGuard locale(QLocale(QLocale::Chinese, QLocale::HongKong));
        EXPECT_EQ(currentRegionCode(), "HK");
    }
    {
        // A bare language names no region; none is made up for it.
        LocaleGuard locale(QByteArray("zh"));
        EXPECT_EQ(currentRegionCode(), std::nullopt);
    }
    LocaleGuard locale(QLocale::c());
    EXPECT_EQ(currentRegionCode(), std::nullopt);
}

// Each test gets its own settings and an installed fake key store, both undone when the test ends.
class ApiKeyLookup : public ::testing::Test {
protected:
    TestSettings settings;
    FakeApiKeyStore::Installed keys;
};

// The OpenAI models share openAIKey, the three qwen models share qwenKey, and each other model has
// its own setting.
TEST_F(ApiKeyLookup, EachModelReadsItsOwnKeySetting)
{
    keys->keys = {{"openAIKey", "k-openai"}, {"geminiKey", "k-gemini"}, {"deepSeekKey", "k-deepseek"},
                  {"groqKey", "k-groq"},     {"qwenKey", "k-qwen"}};
    const AIService service;
    const std::pair<ModelName, const char*> cases[] = {
        {ModelName::gpt4o, "k-openai"}, {ModelName::gpt4turbo, "k-openai"}, {ModelName::gemini, "k-gemini"},
        {ModelName::deepseek, "k-deepseek"}, {ModelName::groq, "k-groq"}, {ModelName::qwen, "k-qwen"},
        {ModelName::qwenmax, "k-qwen"}, {ModelName::qwenvl, "k-qwen"},
    };
    for (const auto& [model, key] : cases)
        EXPECT_EQ(runTask(service.apiKeyForModel(model)), key) << rawValue(model).toStdString();
}

// A missing Groq key gives an empty key, while a missing key for any other model fails with
// missingAPIKey. The lookup log shows each call read only its model's setting, in order.
TEST_F(ApiKeyLookup, AbsentKeysFailExceptGroqWhichDefaultsToEmpty)
{
    const AIService service;
    EXPECT_EQ(runTask(service.apiKeyForModel(ModelName::groq)), QString());

    const Error error = failureOf(service.apiKeyForModel(ModelName::qwenvl));
    EXPECT_EQ(error.domain(), aiServiceErrorDomain);
    EXPECT_EQ(error.code(), static_cast<int>(AIServiceError::missingAPIKey));
    // The provider's page, then how the key is stored here.
    EXPECT_EQ(error.description(),
              "Follow the instructions at https://help.aliyun.com/zh/model-studio/get-api-key to get an API key. "
              "Then store it in your keyring with this command, which asks for the key: fake-store qwenKey");
    EXPECT_EQ(keys->lookups, (QStringList{"groqKey", "qwenKey"}));
}

// Blanks and line ends at either end are trimmed, while inner blanks stay. For example, "\tk
// open\t" becomes "k open" and "\n" becomes empty.
TEST_F(ApiKeyLookup, BlanksAndLineEndsAroundAKeyAreNoPartOfIt)
{
    const AIService service;
    const std::pair<const char*, const char*> cases[] = {
        {"k-openai\n", "k-openai"}, {"  k-openai\r\n", "k-openai"}, {"\tk open\t", "k open"}, {"\n", ""},
    };
    for (const auto& [stored, sent] : cases) {
        keys->keys = {{"openAIKey", stored}};
        EXPECT_EQ(runTask(service.apiKeyForModel(ModelName::gpt4o)), sent) << stored;
    }
}

// A stored empty key counts as present and is returned as is, unlike an absent one, which fails.
TEST_F(ApiKeyLookup, AStoredEmptyKeyIsAValidKey)
{
    keys->keys = {{"openAIKey", ""}};
    const AIService service;
    EXPECT_EQ(runTask(service.apiKeyForModel(ModelName::gpt4o)), QString());
}

// Store failures keep the store's domain and code and are not turned into missingAPIKey, even for
// Groq, whose absent key would otherwise default to empty.
TEST_F(ApiKeyLookup, AnUnreachableStoreOrALockedKeyringIsNoMissingKey)
{
    const AIService service;
    // Also the Groq key, which has a default when it is not stored.
    for (ModelName model : {ModelName::groq, ModelName::gpt4o}) {
        keys->unavailable = true;
        keys->locked = false;
        const Error unreachable = failureOf(service.apiKeyForModel(model));
        EXPECT_EQ(unreachable.domain(), platform::ApiKeyStore::errorDomain);
        EXPECT_EQ(unreachable.code(), static_cast<int>(platform::ApiKeyStore::Failure::unavailable));

        keys->unavailable = false;
        keys->locked = true;
        const Error locked = failureOf(service.apiKeyForModel(model));
        EXPECT_EQ(locked.domain(), platform::ApiKeyStore::errorDomain);
        EXPECT_EQ(locked.code(), static_cast<int>(platform::ApiKeyStore::Failure::locked));
        EXPECT_TRUE(locked.description().contains("the keyring that holds it is locked"))
            << locked.description().toStdString();
    }
}

// extractJSON first looks for a lower-case ```json block whose content ends with a line break
// before the closing fence, and takes the first such block. Failing that, it takes everything from
// the first "{" to the last "}", so two objects come back together with the text between them.
// Without any brace it gives "".
TEST(JSONExtraction, CutsTheJSONOutOfAnAnswer)
{
    const QString fence = "```";
    struct Case {
        const char* name;
        QString answer;
        QString json;
    };
    const Case cases[] = {
        {"fenced block with prose around it",
         "Here it is:\n" + fence + "json\n{\"title\": \"Call\"}\n" + fence + "\nDone.", "{\"title\": \"Call\"}"},
        {"first of two fenced blocks, content taken lazily",
         fence + "json\n{\"a\": 1}\n" + fence + " and " + fence + "json\n{\"b\": 2}\n" + fence, "{\"a\": 1}"},
        {"multi-line content", fence + "json\n{\n  \"a\": 1\n}\n" + fence, "{\n  \"a\": 1\n}"},
        {"upper-case label falls to the braces", fence + "JSON\n{\"a\": 1}\n" + fence, "{\"a\": 1}"},
        {"closing fence without a line break falls to the braces", fence + "json\n{\"a\": 1}" + fence, "{\"a\": 1}"},
        {"two objects: first opening to last closing brace", "First {\"a\": 1} then {\"b\": 2} end",
         "{\"a\": 1} then {\"b\": 2}"},
        {"braces across lines", "x {\n\"a\": {\"b\": 1}\n} y", "{\n\"a\": {\"b\": 1}\n}"},
        {"no brace at all", "No JSON here.", ""},
        {"empty answer", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractJSON(c.answer), c.json) << c.name;
}

// makeRegex throws Error for a pattern that does not compile, and passes its options through: with
// DotMatchesEverythingOption, "." matches the line break in "a\nb".
TEST(JSONExtraction, MakeRegexReportsAPatternThatDoesNotCompile)
{
    EXPECT_THROW(makeRegex("(unclosed", {}), Error);
    EXPECT_TRUE(makeRegex("a.b", QRegularExpression::DotMatchesEverythingOption).match("a\nb").hasMatch());
}
