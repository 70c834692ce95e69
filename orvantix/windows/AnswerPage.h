#pragma once

#include <QWebEnginePage>

namespace orvantix {

// The web page of an answer. It stays on its own content: a link the user
// follows opens in the default browser (web and mail addresses only), also
// when it asks for a new window or tab, and the page itself never navigates
// away.
class AnswerPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit AnswerPage(QObject* parent = nullptr);

    // Hands `url` to the desktop's default handler when it is a web or mail
    // address; anything else is logged and left alone. Returns whether it
    // was handed on.
    static bool openExternally(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

} // namespace orvantix
