#pragma once

#include "core/Error.h"

namespace orvantix {

// The AI service's own failures, raised as orvantix::Error with the domain
// "AIServiceError" and the case as code.
enum class AIServiceError {
    invalidModelName, // no usable endpoint address for the model
    invalidResult,    // a chat-completions answer without choices
    missingAPIKey,    // the model's key is not in the credential store
    answerTooLarge,   // the answer grew past its limit (see AnswerLimit)
};

inline const QString aiServiceErrorDomain = QStringLiteral("AIServiceError");

// No endpoint can be formed for `model` (a model identifier); `settingNames`
// are the settings the address is formed from, named in the message.
Error invalidModelNameError(const QString& model, const QString& settingNames);
Error invalidResultError();
// The key `keySetting` ("openAIKey", ...) is not stored; the description points
// to the provider's page for getting a key and, when `storeCommand` is given,
// gives the command that stores the key here.
Error missingAPIKeyError(const QString& keySetting, const QString& storeCommand = QString());

// A captured image that cannot be encoded as JPEG.
Error imageConversionError();

} // namespace orvantix
