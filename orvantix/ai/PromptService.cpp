/*
 * Builds the system and user prompts for each capture scene. Every scene method picks a role, a
 * task sentence and a list of rules, then hands them with the capture's text and context to
 * buildPrompt, which sets them into fixed sentence frames. contextDescription supplies the last
 * line of the system prompt, and languageRule supplies the output-language rule that most scenes
 * share. Nothing is cached: each call reads the output language from the settings again, so a
 * changed setting shows in the next prompt.
 */
#include "PromptService.h"

#include "core/SettingsKeys.h"

namespace orvantix {

PromptService& PromptService::shared()
{
    // A function-local static is built once, on first use, even when several threads call at the
    // same time.
    static PromptService service;
    return service;
}

QString PromptService::languageRule()
{
    // With a stored language of "French" this yields "output language try to be French".
    return QStringLiteral("output language try to be ") + settings::aiOutputLanguage();
}

QString PromptService::contextDescription(const PromptContext& context)
{
    QStringList items;
    // Each part is added only when present, in this fixed order. With none present the result is
    // empty, and the system prompt then ends right after the colon and space of its context
    // sentence.
    if (context.appInfo)
        items << QStringLiteral("AppInfo: ") + context.appInfo->description();
    if (context.userInfo)
        items << QStringLiteral("UserInfo: ") + context.userInfo->description();
    if (context.userRole)
        items << QStringLiteral("GenderInfo: ") + *context.userRole;
    return items.join(QStringLiteral(", "));
}

PromptPair PromptService::buildPrompt(const QString& role, const QString& task, const QStringList& rules,
                                      const QString& text, const PromptContext& context)
{
    PromptPair pair;
    // For role "expert", task "summarize the content" and one rule R, this reads "Act as a expert.
    // You should summarize the content", a blank line, "The following rules you must follow: R", a
    // blank line, then the context sentence.
    pair.system = QStringLiteral("Act as a ") + role + QStringLiteral(". You should ") + task
        + QStringLiteral("\n\nThe following rules you must follow: ") + rules.join(QStringLiteral("; "))
        + QStringLiteral("\n\nYou can generate better response by the context information: ")
        + contextDescription(context);

    const QString taskText = QStringLiteral("Task text: \"") + text + QLatin1Char('"');
    // A present refinement counts even when it is empty.
    if (context.chooseInfo)
        pair.user = QStringLiteral("As a user, I want ") + *context.chooseInfo + QStringLiteral("\n\n") + taskText;
    else
        pair.user = taskText;
    return pair;
}

PromptPair PromptService::expertPrompt(const QString& text, const PromptContext& context, const QString& task)
{
    return buildPrompt(QStringLiteral("expert"), task, {languageRule()}, text, context);
}

PromptPair PromptService::explainPrompt(const QString& text, const PromptContext& context) const
{
    QStringList rules{languageRule()};
    // Blanks alone still count as text.
    if (!text.isEmpty())
        rules << QStringLiteral("task text can be used as supplement for you");
    return buildPrompt(QStringLiteral("expert"), QStringLiteral("explain what's in the picture"), rules, text,
                       context);
}

PromptPair PromptService::summaryPrompt(const QString& text, const PromptContext& context) const
{
    return expertPrompt(text, context, QStringLiteral("summarize the content"));
}

PromptPair PromptService::customTaskPrompt(const QString& text, const PromptContext& context) const
{
    return expertPrompt(text, context, QStringLiteral("finished the task user provide"));
}

PromptPair PromptService::rephrasePrompt(const QString& text, const PromptContext& context) const
{
    // Unlike the other scenes, this one leaves out languageRule and states its own order of
    // preference, starting from the language of the quoted task text.
    const QStringList rules{
        QStringLiteral("output language try to be consistent with the language after Task text first,  then the ")
            + settings::aiOutputLanguage() + QStringLiteral(", user languageCode is the last choice"),
        QStringLiteral("just return the rephrased text, do not add other text"),
    };
    return buildPrompt(QStringLiteral("expert"), QStringLiteral("rephrase the content"), rules, text, context);
}

PromptPair PromptService::translatePrompt(const QString& text, const PromptContext& context) const
{
    // There is no output-language rule here: the target language goes into the task sentence
    // instead.
    const QStringList rules{
        QStringLiteral("you just return the translated text, do not add other text"),
        QStringLiteral("If there is no colon at the beginning and end of the content that the user does not have, "
                       "do not add these to the output."),
    };
    return buildPrompt(QStringLiteral("translate expert"),
                       QStringLiteral("translate the content to ") + settings::aiOutputLanguage(), rules, text,
                       context);
}

PromptPair PromptService::chatReplyPrompt(const QString& text, const PromptContext& context) const
{
    const QStringList rules{
        QStringLiteral("your response should be humorous and witty"),
        QStringLiteral("Do not repeat the existing chat content, directly output the reply to the real chat content"),
        QStringLiteral("you can add some emojis at appropriate moments, but don't use too many emojis"),
        languageRule(),
        QStringLiteral("many chat applications display conversations with the chat participant's messages on the "
                       "left and the user's own messages on the right"),
    };
    return buildPrompt(QStringLiteral("chat expert"), QStringLiteral("generate a reply for chat content"), rules,
                       text, context);
}

} // namespace orvantix
