#include "AnswerPage.h"

#include "core/AppLog.h"
#include "platform/DesktopOpener.h"

namespace orvantix {

namespace {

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

} // namespace

AnswerPage::AnswerPage(QObject* parent)
    : QWebEnginePage(parent)
{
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
    if (type != NavigationTypeLinkClicked)
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // A jump to an anchor inside the answer stays in the page.
    if (url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment))
        return true;
    openExternally(url);
    return false;
}

QWebEnginePage* AnswerPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

} // namespace orvantix
