#pragma once

#include <QString>
#include <QUrl>

namespace orvantix {

// The web chat pages a result window opens with "Chat with link": the chat
// site of the GPT models, which takes the model in the query key "model",
// and the Gemini web app. Their addresses (scheme, host and optionally a
// port) are settings.
namespace WebChatSetting {
inline const QString chatSite = QStringLiteral("webChat.chatSite");
inline const QString geminiApp = QStringLiteral("webChat.geminiApp");
} // namespace WebChatSetting

inline const QString defaultChatSite = QStringLiteral("https://chatgpt.com");
inline const QString defaultGeminiApp = QStringLiteral("https://gemini.google.com");

// The page for the model named `modelName` (the text stored under
// "model.name"): the chat site at "/" with "model=gpt-4o" for "gpt-4o" and
// "model=gpt-4" for "gpt-4-turbo", the Gemini web app at "/app" for
// "gemini-1.5-flash", and the chat site at "/" without a query for any other
// text. Invalid (empty) when the address setting used is not an http or
// https address with a host.
QUrl webChatUrl(const QString& modelName, const QString& chatSite, const QString& geminiApp);

// The page for the stored model ("gpt-4o" while unset), with the addresses
// from the settings (their defaults while unset).
QUrl webChatUrl();

} // namespace orvantix
