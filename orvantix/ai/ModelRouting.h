#pragma once

#include "core/ModelName.h"

#include <QString>
#include <QUrl>
#include <array>
#include <optional>

namespace orvantix {

// Which model serves which request, where it is reached and with which key.

// The model groups; membership decides routes and substitutions.
inline constexpr std::array streamingChatModels = {ModelName::gpt4o, ModelName::qwen};
inline constexpr std::array imageModels = {ModelName::gpt4o, ModelName::gemini, ModelName::qwenvl};
inline constexpr std::array jsonModels = {ModelName::gpt4o, ModelName::gemini, ModelName::qwenmax};
inline constexpr std::array qwenModels = {ModelName::qwen, ModelName::qwenmax, ModelName::qwenvl};
inline constexpr std::array responseFormatModels = {ModelName::gpt4o, ModelName::gpt4turbo, ModelName::groq};

template <size_t N>
constexpr bool isIn(const std::array<ModelName, N>& group, ModelName model)
{
    for (ModelName member : group) {
        if (member == model)
            return true;
    }
    return false;
}

// The model that answers a picture scene (Explain, Chat) for the chosen one.
ModelName pictureSceneModel(ModelName chosen);
// The model that answers the TODO scene for the chosen one.
ModelName todoSceneModel(ModelName chosen);

// The names of the endpoint settings (installation settings in the settings
// file; no page shows them) and of the key settings (in the credential store).
namespace EndpointSetting {
inline const QString gatewayHost = QStringLiteral("gatewayHost");
inline const QString gatewayAccountId = QStringLiteral("gatewayAccountId");
inline const QString deepSeekHost = QStringLiteral("deepSeekHost");
inline const QString qwenHost = QStringLiteral("qwenHost");
inline const QString geminiHost = QStringLiteral("geminiHost");
} // namespace EndpointSetting

namespace KeySetting {
inline const QString openAI = QStringLiteral("openAIKey");
inline const QString gemini = QStringLiteral("geminiKey");
inline const QString deepSeek = QStringLiteral("deepSeekKey");
inline const QString groq = QStringLiteral("groqKey");
inline const QString qwen = QStringLiteral("qwenKey");
} // namespace KeySetting

// The key setting that `modelKeyTable` names for a model.
QString keySettingForModel(ModelName model);
// The value a key setting has while the credential store holds nothing for
// it: the empty text for `groqKey`, none for the others.
std::optional<QString> defaultKey(const QString& keySetting);

// The endpoint settings as read from the settings store.
struct EndpointSettings {
    QString gatewayHost;
    QString gatewayAccountId;
    QString deepSeekHost;
    QString qwenHost;
    // Empty: the public Gemini API.
    QString geminiHost;

    static EndpointSettings read();
};

inline const QString publicGeminiHost = QStringLiteral("generativelanguage.googleapis.com");
// The gateway name in every gateway address.
inline const QString gatewayName = QStringLiteral("orvantix");

// Whether a host is this machine: 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString& host);

// The address of `path` on the host of a host setting ("name" or
// "name:port"): HTTPS on the default port, plain HTTP for a loopback host.
// The text may not parse; `parseEndpointAddress` decides.
QString endpointAddressText(const QString& hostSetting, const QString& path);
// The text as an address; none unless it is an http or https address with a
// host and without user information, query or fragment.
std::optional<QUrl> parseEndpointAddress(const QString& text);

// The `modelURLMapping` entry of a model: the text of its one-shot
// chat-completions address; none for "gemini-1.5-flash".
std::optional<QString> oneShotEndpointText(ModelName model, const EndpointSettings& settings);

// Host setting and base path of a model's streaming chat-completions
// endpoint; the client appends "/chat/completions".
struct StreamingEndpoint {
    QString host;
    QString basePath;
    // The name of the setting `host` comes from.
    QString hostSetting;
};
StreamingEndpoint streamingEndpoint(ModelName model, const EndpointSettings& settings,
                                    const std::optional<QString>& regionCode);

// The region of the user's locale ("CN", "HK", ...); none when the locale
// names no region.
std::optional<QString> currentRegionCode();

// The settings an address of the model is formed from, for messages.
QString endpointSettingNames(ModelName model);
// The setting that names the host of the model's one-shot address, and of
// the Gemini API for "gemini-1.5-flash".
QString hostSettingForModel(ModelName model);

} // namespace orvantix
