#include "AnswerPage.h"

#include "core/AppLog.h"
#include "platform/opener/DesktopOpener.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace orvantix {

namespace {

// Lets out the loading of a page's template (a data: address the page
// itself makes from the template's text, in the main frame) and blocks every
// other request of the profile.
class TemplateOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame
            && url.scheme() == QLatin1String("data"))
            return;
        info.block(true);
        // The address may carry captured text: only where it pointed is logged.
        appLog().info(QStringLiteral("Blocked a request of an answer page to %1:%2")
                          .arg(url.scheme(), url.host().isEmpty() ? QString() : QStringLiteral("//") + url.host()));
    }
};

// Stands in for the new window or tab a link asked for: it takes the first
// address the link would load, gives it to the browser and goes away.
class NewWindowCatcher : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (!m_done) {
            m_done = true;
            AnswerPage::openExternally(url);
            deleteLater();
        }
        return false;
    }

private:
    bool m_done = false;
};

QPointer<QWebEngineProfile>& answerProfileSlot()
{
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

} // namespace

AnswerPage::AnswerPage(QObject* parent)
    : QWebEnginePage(answerProfile(), parent)
{
}

QWebEngineProfile* AnswerPage::answerProfile()
{
    QPointer<QWebEngineProfile>& profile = answerProfileSlot();
    if (profile)
        return profile;
    // Without a storage name the profile is off the record: nothing of it
    // reaches the disk. It lives as long as the application, after every
    // page that uses it.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(new TemplateOnlyInterceptor(profile));
    QWebEngineSettings* settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // A file or link dropped on the answer would replace it.
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    return profile;
}

void AnswerPage::releaseAnswerProfile()
{
    // Pages released just now go with the next turn of the event loop; the
    // profile after them.
    if (QWebEngineProfile* profile = answerProfileSlot().data()) {
        answerProfileSlot() = nullptr;
        profile->deleteLater();
    }
}

QUrl AnswerPage::templateUrl()
{
    return QUrl(QStringLiteral("qrc:/orvantix/pages/answer.html"));
}

void AnswerPage::loadTemplate(const QString& html)
{
    m_templateLoadExpected = true;
    setHtml(html, templateUrl());
}

bool AnswerPage::showsTemplate() const
{
    return url().adjusted(QUrl::RemoveFragment) == templateUrl();
}

bool AnswerPage::openExternally(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        appLog().info(QStringLiteral("Not opening a link of the answer with the scheme \"%1\"").arg(scheme));
        return false;
    }
    if (!platform::DesktopOpener::instance().openUrl(url)) {
        appLog().error(QStringLiteral("No application opened the link ") + url.toDisplayString());
        return false;
    }
    return true;
}

bool AnswerPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // The template arrives as a data: address made by the page itself.
    if (isMainFrame && m_templateLoadExpected && type == NavigationTypeTyped && url.scheme() == QLatin1String("data")) {
        m_templateLoadExpected = false;
        return true;
    }
    if (type == NavigationTypeLinkClicked && isMainFrame)
        openExternally(url);
    emit navigationRefused(url);
    return false;
}

void AnswerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                          const QString&)
{
    // A message may quote an address of the answer at length (a data: one).
    constexpr qsizetype longest = 300;
    appLog().info(QStringLiteral("The answer page: ")
                  + (message.size() > longest ? message.left(longest - 1) + QChar(0x2026) : message));
}

QWebEnginePage* AnswerPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

} // namespace orvantix
