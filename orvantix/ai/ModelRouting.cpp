/*
 * Picks models, settings keys and endpoint addresses for the AI services from a chosen ModelName
 * and the stored endpoint settings. The scene helpers swap in another model when the chosen one is
 * not in the list that scene needs. The endpoint helpers build https addresses from host settings,
 * using http only for a loopback host, and parseEndpointAddress checks an address typed in as
 * text. The streaming gateway path also depends on the user's region code.
 */
#include "ModelRouting.h"

#include "platform/session/UserLocale.h"

#include "core/SettingsStore.h"

#include <QHostAddress>
#include <QLocale>

namespace orvantix {

ModelName pictureSceneModel(ModelName chosen)
{
    // A model already in imageModels is kept; qwen maps to qwenvl, and any other to gpt4o.
    if (isIn(imageModels, chosen))
        return chosen;
    if (chosen == ModelName::qwen)
        return ModelName::qwenvl;
    return ModelName::gpt4o;
}

ModelName todoSceneModel(ModelName chosen)
{
    // A model already in jsonModels is kept; qwen and qwenvl map to qwenmax, and any other to
    // gpt4o.
    if (isIn(jsonModels, chosen))
        return chosen;
    if (chosen == ModelName::qwen || chosen == ModelName::qwenvl)
        return ModelName::qwenmax;
    return ModelName::gpt4o;
}

QString keySettingForModel(ModelName model)
{
    switch (model) {
    case ModelName::gpt4o:
    case ModelName::gpt4turbo: return KeySetting::openAI;
    case ModelName::gemini: return KeySetting::gemini;
    case ModelName::deepseek: return KeySetting::deepSeek;
    case ModelName::groq: return KeySetting::groq;
    case ModelName::qwen:
    case ModelName::qwenmax:
    case ModelName::qwenvl: return KeySetting::qwen;
    }
    // Reached only for a value outside the enumerators, since the switch returns for each one.
    return KeySetting::openAI;
}

std::optional<QString> defaultKey(const QString& keySetting)
{
    // Only the groq setting has a default, an empty key; for any other, a key that was never
    // stored stays none.
    if (keySetting == KeySetting::groq)
        return QString();
    return std::nullopt;
}

EndpointSettings EndpointSettings::read()
{
    const SettingsStore& store = sharedDefaults();
    // A missing setting reads as empty text, so an address built from it can lack a host.
    auto text = [&store](const QString& key) { return store.string(key).value_or(QString()); };
    return {text(EndpointSetting::gatewayHost), text(EndpointSetting::gatewayAccountId),
            text(EndpointSetting::deepSeekHost), text(EndpointSetting::qwenHost),
            text(EndpointSetting::geminiHost)};
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString address = host;
    // A bracketed IPv6 literal such as "[::1]" is unwrapped so that QHostAddress can parse it.
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    const QHostAddress parsed(address);
    return !parsed.isNull() && parsed.isLoopback();
}

QString endpointAddressText(const QString& hostSetting, const QString& path)
{
    const QUrl probe(QStringLiteral("https://") + hostSetting);
    const bool loopback = probe.isValid() && isLoopbackHost(probe.host());
    return (loopback ? QStringLiteral("http://") : QStringLiteral("https://")) + hostSetting + path;
}

std::optional<QUrl> parseEndpointAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // An address without a host, or with user info, a query or a fragment, is refused, and only
    // the http and https schemes pass.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    return url;
}

std::optional<QString> oneShotEndpointText(ModelName model, const EndpointSettings& settings)
{
    // Built for every model but used only by the gateway cases.
    const QString gatewayPath = QStringLiteral("/v1/") + settings.gatewayAccountId + QLatin1Char('/') + gatewayName;
    switch (model) {
    case ModelName::gpt4o:
    case ModelName::gpt4turbo:
        return endpointAddressText(settings.gatewayHost, gatewayPath + QStringLiteral("/openai/chat/completions"));
    case ModelName::groq:
        return endpointAddressText(settings.gatewayHost, gatewayPath + QStringLiteral("/groq/chat/completions"));
    case ModelName::deepseek:
        return endpointAddressText(settings.deepSeekHost, QStringLiteral("/chat/completions"));
    case ModelName::qwen:
    case ModelName::qwenmax:
    case ModelName::qwenvl:
        return endpointAddressText(settings.qwenHost, QStringLiteral("/compatible-mode/v1/chat/completions"));
    case ModelName::gemini:
        // Gemini has no one-shot address here.
        return std::nullopt;
    }
    return std::nullopt;
}

StreamingEndpoint streamingEndpoint(ModelName model, const EndpointSettings& settings,
                                    const std::optional<QString>& regionCode)
{
    if (isIn(qwenModels, model))
        return {settings.qwenHost, QStringLiteral("/compatible-mode/v1"), EndpointSetting::qwenHost};
    // A region of none equals neither code, so an unknown region uses the plain gateway name; CN
    // or HK adds "cn" to it.
    const bool mainlandGateway = regionCode == QLatin1String("CN") || regionCode == QLatin1String("HK");
    const QString name = mainlandGateway ? gatewayName + QStringLiteral("cn") : gatewayName;
    return {settings.gatewayHost,
            QStringLiteral("/v1/") + settings.gatewayAccountId + QLatin1Char('/') + name + QStringLiteral("/openai"),
            EndpointSetting::gatewayHost};
}

std::optional<QString> currentRegionCode()
{
    // The user's locale as named, so that a bare "zh" has no region (QLocale
    // would invent "CN" for it).
    const QString region = platform::userLocaleCodes().regionCode;
    // An empty region, as for a locale named without one, gives none.
    if (region.isEmpty())
        return std::nullopt;
    return region;
}

QString hostSettingForModel(ModelName model)
{
    if (isIn(qwenModels, model))
        return EndpointSetting::qwenHost;
    if (model == ModelName::deepseek)
        return EndpointSetting::deepSeekHost;
    if (model == ModelName::gemini)
        return EndpointSetting::geminiHost;
    return EndpointSetting::gatewayHost;
}

QString endpointSettingNames(ModelName model)
{
    const QString host = hostSettingForModel(model);
    // A model on its own host needs one setting; a gateway model also needs the account id, and
    // the two names are joined with "and".
    if (host != EndpointSetting::gatewayHost)
        return host;
    return host + QStringLiteral(" and ") + EndpointSetting::gatewayAccountId;
}

} // namespace orvantix
