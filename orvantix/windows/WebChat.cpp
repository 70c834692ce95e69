/*
 * Builds the web chat address for the configured model. webChatUrl picks the site and the query
 * from the model name, and pageOf checks the configured address and rewrites it.
 */
#include "WebChat.h"

#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

#include <QUrlQuery>

namespace orvantix {

namespace {

QUrl pageOf(const QString& address, const QString& path, const QString& model)
{
    QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Any scheme other than http or https, a missing host, or text that QUrl rejects in strict
    // mode gives an empty QUrl.
    if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty())
        return {};
    url.setPath(path);
    url.setFragment({});
    if (model.isEmpty()) {
        url.setQuery(QString());
    } else {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("model"), model);
        url.setQuery(query);
    }
    return url;
}

} // namespace

QUrl webChatUrl(const QString& modelName, const QString& chatSite, const QString& geminiApp)
{
    // The Gemini page carries no model query.
    if (modelName == rawValue(ModelName::gemini))
        return pageOf(geminiApp, QStringLiteral("/app"), {});
    QString model;
    if (modelName == rawValue(ModelName::gpt4o))
        model = QStringLiteral("gpt-4o");
    else if (modelName == rawValue(ModelName::gpt4turbo))
        model = QStringLiteral("gpt-4");
    return pageOf(chatSite, QStringLiteral("/"), model);
}

QUrl webChatUrl()
{
    const SettingsStore& store = sharedDefaults();
    return webChatUrl(store.string(SettingsKey::modelName).value_or(rawValue(ModelName::gpt4o)),
                      store.string(WebChatSetting::chatSite).value_or(defaultChatSite),
                      store.string(WebChatSetting::geminiApp).value_or(defaultGeminiApp));
}

} // namespace orvantix
