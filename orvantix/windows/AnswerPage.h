#pragma once

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace orvantix {

// The web page of an answer. It shows its template and nothing else:
//
// - Its main frame refuses every navigation but the loading of the template.
//   A link the user follows opens in the default browser (web and mail
//   addresses only), also when it asks for a new window or tab; any other
//   link does nothing.
// - It runs in a profile of its own, kept in memory only, that lets no
//   request out: no image, style sheet, frame or fetch, whatever its scheme
//   (web, file or the program's resources). Only the template itself loads.
//
// A few navigations never reach the page's decision (a link to "about:blank"
// or one the engine itself blocks); the view that shows the page notices the
// page has left its template and loads it again.
class AnswerPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit AnswerPage(QObject* parent = nullptr);

    // The profile of every answer page, made on first use and owned by the
    // application.
    static QWebEngineProfile* answerProfile();
    // Lets the profile go once no page uses it any more (its network and
    // storage state in memory); the next page makes a new one.
    static void releaseAnswerProfile();

    // The address the template is shown at. Relative links of an answer
    // resolve against it, so that following one reaches the page's decision
    // (and is refused) instead of being blocked by the engine, which would
    // leave the template.
    static QUrl templateUrl();

    // Shows `html` as the page's template.
    void loadTemplate(const QString& html);
    // Whether the main frame shows the template (a jump to an anchor in it
    // included).
    bool showsTemplate() const;

    // Hands `url` to the desktop's default handler when it is a web or mail
    // address; anything else is logged and left alone. Returns whether it
    // was handed on.
    static bool openExternally(const QUrl& url);

signals:
    // A navigation of the page was refused (a followed link among them).
    void navigationRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // What the engine says about the page (a blocked navigation or load)
    // goes to the log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // loadTemplate was called and its navigation has not been decided yet.
    bool m_templateLoadExpected = false;
};

} // namespace orvantix
