/*
 * Builds the AI service's Error values. Each one carries the AIServiceError domain with its case
 * as code, a translated description for the user and an untranslated technical text that names the
 * case. The missing-key error points to the provider's key page and, when given, the keyring store
 * command. The image error stands apart, with its own domain, code 1 and a single untranslated
 * text.
 */
#include "AIServiceError.h"

#include <QCoreApplication>
#include <QHash>

namespace orvantix {

namespace {

// Where each provider explains how to get an API key.
QString keySetupPage(const QString& keySetting)
{
    static const QHash<QString, QString> pages = {
        {QStringLiteral("openAIKey"), QStringLiteral("https://platform.openai.com/api-keys")},
        {QStringLiteral("geminiKey"), QStringLiteral("https://aistudio.google.com/app/apikey")},
        {QStringLiteral("deepSeekKey"), QStringLiteral("https://platform.deepseek.com/api_keys")},
        {QStringLiteral("groqKey"), QStringLiteral("https://console.groq.com/keys")},
        {QStringLiteral("qwenKey"), QStringLiteral("https://help.aliyun.com/zh/model-studio/get-api-key")},
    };
    // A setting not in the table gets the page for openAIKey, so every missing-key message still
    // points somewhere.
    return pages.value(keySetting, QStringLiteral("https://platform.openai.com/api-keys"));
}

} // namespace

Error invalidModelNameError(const QString& model, const QString& settingNames)
{
    return Error(aiServiceErrorDomain, static_cast<int>(AIServiceError::invalidModelName),
                 QCoreApplication::translate("AIService",
                                             "No service address is set up for the model %1. Set %2 in the settings file.")
                     .arg(model, settingNames),
                 QStringLiteral("invalidModelName: no usable endpoint for %1 (settings %2)").arg(model, settingNames));
}

Error invalidResultError()
{
    return Error(aiServiceErrorDomain, static_cast<int>(AIServiceError::invalidResult),
                 QCoreApplication::translate("AIService", "The model's answer held no result."),
                 QStringLiteral("invalidResult: the answer's \"choices\" list is empty"));
}

Error missingAPIKeyError(const QString& keySetting, const QString& storeCommand)
{
    QString description = QCoreApplication::translate("AIService", "Follow the instructions at %1 to get an API key.")
                              .arg(keySetupPage(keySetting));
    // The store command is added as a second sentence only when one is given; with an empty
    // command the description is just the page sentence.
    if (!storeCommand.isEmpty())
        description += QLatin1Char(' ')
            + QCoreApplication::translate("AIService",
                                          "Then store it in your keyring with this command, which asks for the key: %1")
                  .arg(storeCommand);
    // The technical text names only the setting, never a key value.
    return Error(aiServiceErrorDomain, static_cast<int>(AIServiceError::missingAPIKey), description,
                 QStringLiteral("missingAPIKey: no key \"%1\" in the Secret Service").arg(keySetting));
}

Error imageConversionError()
{
    // This error uses its own domain rather than AIServiceError, and its text is not translated.
    return Error(QStringLiteral("ImageConversion"), 1, QStringLiteral("Failed to convert image to base64"));
}

} // namespace orvantix
