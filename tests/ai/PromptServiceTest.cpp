/*
 * Checks the exact wording of the system and user prompts that the prompt service builds. Each
 * scene method passes a role, a task and its rules to one shared builder, reads the output
 * language from the shared settings at call time, and hands on the context. The builder joins the
 * head, the rules and the context line into the system prompt. It puts the optional refinement and
 * the quoted task text into the user prompt. Tests that change the output language create a
 * TestSettings before touching the shared settings.
 */
#include "ai/PromptService.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvantix;

namespace {

// Only the gender is set, so the context line is just "GenderInfo: unspecified", with no
// application, no user and no refinement.
const PromptContext roleOnly{std::nullopt, std::nullopt, QStringLiteral("unspecified"), std::nullopt};

// Builds the expected system prompt: the head, a blank line, the rules already joined, a blank
// line, then the context line, each after its fixed header words. The rules or the context line
// may be empty, which leaves the header's trailing blank at the end.
QString systemWithRules(const QString& head, const QString& rules, const QString& contextLine)
{
    return head + "\n\nThe following rules you must follow: " + rules
        + "\n\nYou can generate better response by the context information: " + contextLine;
}

} // namespace

TEST(PromptService, SummaryExampleAsWholeTexts)
{
    test::TestSettings settings;
    // With English set, the summary rules hold nothing but the output-language rule.
    sharedDefaults().setValue(SettingsKey::aiOutputLanguage, QStringLiteral("English"));

    const PromptPair pair = PromptService::shared().summaryPrompt(QStringLiteral("Hello"), roleOnly);
    EXPECT_EQ(pair.system,
              QStringLiteral("Act as a expert. You should summarize the content\n\n"
                             "The following rules you must follow: output language try to be English\n\n"
                             "You can generate better response by the context information: GenderInfo: unspecified"));
    // roleOnly has no refinement, so the user prompt is only the quoted task text.
    EXPECT_EQ(pair.user, QStringLiteral("Task text: \"Hello\""));
}

TEST(PromptService, ContextLineItemsInOrderAndOnlyWhenPresent)
{
    // The parentheses, the comma and the quotes in these values check that nothing is escaped or
    // quoted inside the context line.
    const ApplicationInfo app{QStringLiteral("Mail (2), inbox"), QStringLiteral("Re: \"lunch\"")};
    // An empty region code still prints its label, with nothing after the colon.
    const UserInfo user{QStringLiteral("de"), QString()};
    struct Case {
        const char* name;
        PromptContext context;
        QString line;
    };
    // Items come in the order AppInfo, UserInfo, GenderInfo, joined by ", ", and each appears only
    // when its field is set. The refinement ("shorter") never shows here.
    const Case cases[] = {
        {"nothing", {}, QString()},
        {"role only", roleOnly, "GenderInfo: unspecified"},
        {"all three, nothing escaped",
         {app, user, QStringLiteral("female"), QStringLiteral("shorter")},
         "AppInfo: (ownerName: Mail (2), inbox, windowName: Re: \"lunch\"), "
         "UserInfo: (languageCode: de, regionCode: ), GenderInfo: female"},
        {"no window under the mouse",
         {std::nullopt, UserInfo{"en", "GB"}, QStringLiteral("male"), std::nullopt},
         "UserInfo: (languageCode: en, regionCode: GB), GenderInfo: male"},
        {"application alone, empty title", {ApplicationInfo{"Terminal", ""}, std::nullopt, std::nullopt, std::nullopt},
         "AppInfo: (ownerName: Terminal, windowName: )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PromptService::contextDescription(c.context), c.line);
        // The line closes the system prompt; an empty one leaves the blank after the colon last.
        const PromptPair pair = PromptService::buildPrompt("r", "t", {"a", "b"}, "x", c.context);
        // Rules {"a","b"} come out as "a; b", and the head puts the role and the task into "Act as
        // a r. You should t".
        EXPECT_EQ(pair.system, systemWithRules("Act as a r. You should t", "a; b", c.line));
    }
}

TEST(PromptService, UserPromptCarriesTextUnescapedAndRefinementWhenPresent)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> choose;
        QString user;
    };
    const Case cases[] = {
        {"plain", "Hello", std::nullopt, "Task text: \"Hello\""},
        {"empty text", "", std::nullopt, "Task text: \"\""},
        {"quotes and line breaks kept", "say \"hi\"\nand \\n", std::nullopt, "Task text: \"say \"hi\"\nand \\n\""},
        {"refinement", "Hello", "more formal", "As a user, I want more formal\n\nTask text: \"Hello\""},
        {"present but empty refinement", "Hello", "", "As a user, I want \n\nTask text: \"Hello\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptContext context;
        context.chooseInfo = c.choose;
        EXPECT_EQ(PromptService::buildPrompt("r", "t", {}, c.text, context).user, c.user);
    }
    // No rules give an empty rule list, and the refinement never enters the context line.
    PromptContext refinementOnly;
    refinementOnly.chooseInfo = QStringLiteral("shorter");
    EXPECT_EQ(PromptService::buildPrompt("r", "t", {}, "x", refinementOnly).system,
              systemWithRules("Act as a r. You should t", "", ""));
}

TEST(PromptService, EverySceneTemplateWordForWord)
{
    test::TestSettings settings;
    // An output language outside the known ones is used as it stands.
    sharedDefaults().setValue(SettingsKey::aiOutputLanguage, QStringLiteral("Klingon"));
    const PromptService& service = PromptService::shared();
    using Builder = std::function<PromptPair(const QString&, const PromptContext&)>;
    struct Case {
        const char* name;
        Builder build;
        QString head;
        QString rules;
    };
    // One row per scene method; the std::function lets a single loop call each member with the
    // same text and context. Translate puts the language into its head, and chat and rephrase put
    // it in the middle of their rules. Explain adds its supplement rule because the text is not
    // empty.
    const Case cases[] = {
        {"explain", [&](auto& t, auto& c) { return service.explainPrompt(t, c); },
         "Act as a expert. You should explain what's in the picture",
         "output language try to be Klingon; task text can be used as supplement for you"},
        {"summary", [&](auto& t, auto& c) { return service.summaryPrompt(t, c); },
         "Act as a expert. You should summarize the content", "output language try to be Klingon"},
        {"prompt", [&](auto& t, auto& c) { return service.customTaskPrompt(t, c); },
         "Act as a expert. You should finished the task user provide", "output language try to be Klingon"},
        {"rephrase", [&](auto& t, auto& c) { return service.rephrasePrompt(t, c); },
         "Act as a expert. You should rephrase the content",
         "output language try to be consistent with the language after Task text first,  then the Klingon, "
         "user languageCode is the last choice; just return the rephrased text, do not add other text"},
        {"translate", [&](auto& t, auto& c) { return service.translatePrompt(t, c); },
         "Act as a translate expert. You should translate the content to Klingon",
         "you just return the translated text, do not add other text; If there is no colon at the beginning and "
         "end of the content that the user does not have, do not add these to the output."},
        {"chat", [&](auto& t, auto& c) { return service.chatReplyPrompt(t, c); },
         "Act as a chat expert. You should generate a reply for chat content",
         "your response should be humorous and witty; Do not repeat the existing chat content, directly output "
         "the reply to the real chat content; you can add some emojis at appropriate moments, but don't use too "
         "many emojis; output language try to be Klingon; many chat applications display conversations with the "
         "chat participant's messages on the left and the user's own messages on the right"},
    };
    // Every field is set, so the context line lists all three items, while "simpler" goes only
    // into the user prompt.
    const PromptContext context{ApplicationInfo{"Notes", "Draft"}, UserInfo{"fr", "CA"}, "male", "simpler"};
    const QString line = "AppInfo: (ownerName: Notes, windowName: Draft), "
                         "UserInfo: (languageCode: fr, regionCode: CA), GenderInfo: male";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quotes in the text stay unescaped, so the user prompt ends in two quote marks in a
        // row.
        const PromptPair pair = c.build("It's \"done\"", context);
        EXPECT_EQ(pair.system, systemWithRules(c.head, c.rules, line));
        EXPECT_EQ(pair.user, "As a user, I want simpler\n\nTask text: \"It's \"done\"\"");
    }
}

TEST(PromptService, ExplainAddsSupplementRuleForAnyNonEmptyText)
{
    test::TestSettings settings;
    const PromptService& service = PromptService::shared();
    const QString alone = "output language try to be English";
    const QString withSupplement = alone + "; task text can be used as supplement for you";
    // Only an empty text leaves the supplement rule out. Blanks and line breaks count as text, so
    // nothing is trimmed before the check.
    const std::pair<QString, QString> cases[] = {
        {"", alone}, {" ", withSupplement}, {"\n\n", withSupplement}, {"x", withSupplement}};
    for (const auto& [text, rules] : cases) {
        SCOPED_TRACE(text.toStdString());
        // An empty context gives an empty context line, and the language, unset here, reads as
        // English.
        EXPECT_EQ(service.explainPrompt(text, {}).system,
                  systemWithRules("Act as a expert. You should explain what's in the picture", rules, ""));
    }
}

TEST(PromptService, UnsetOutputLanguageIsEnglishAndEveryBuildReadsItAfresh)
{
    // No output language is set in this test, so every scene falls back to English.
    test::TestSettings settings;
    const PromptService& service = PromptService::shared();
    EXPECT_TRUE(service.translatePrompt("x", {}).system.startsWith(
        "Act as a translate expert. You should translate the content to English\n\n"));
    EXPECT_TRUE(service.chatReplyPrompt("x", {}).system.contains("; output language try to be English; "));
    // The rephrase rule holds two blanks after "first,", and the check keeps them.
    EXPECT_TRUE(service.rephrasePrompt("x", {}).system.contains("first,  then the English, user"));

    // The same shared instance picks up the new value on its next build, so the language is not
    // held from an earlier call.
    sharedDefaults().setValue(SettingsKey::aiOutputLanguage, QStringLiteral("Japanese"));
    EXPECT_TRUE(service.translatePrompt("x", {}).system.contains("translate the content to Japanese\n\n"));
    EXPECT_TRUE(service.summaryPrompt("x", {}).system.contains("must follow: output language try to be Japanese\n\n"));
}

TEST(PromptService, SummaryAndPromptDifferOnlyInTheirTask)
{
    test::TestSettings settings;
    const PromptService& service = PromptService::shared();
    const PromptContext context{ApplicationInfo{"a", "b"}, UserInfo{"en", "US"}, "female", ""};
    PromptPair summary = service.summaryPrompt("text", context);
    const PromptPair custom = service.customTaskPrompt("text", context);
    EXPECT_EQ(summary.user, custom.user);
    // Swapping the summary task phrase for the custom task phrase must give the custom system
    // prompt exactly.
    summary.system.replace("summarize the content", "finished the task user provide");
    EXPECT_EQ(summary.system, custom.system);
}
