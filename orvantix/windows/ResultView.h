#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QPalette;
class QWebEngineView;

namespace orvantix {

// The answer page of a result window: keeps the whole Markdown answer
// received so far and shows it, converted to HTML, in an embedded web view.
// The page is a fixed template whose script function updateContent replaces
// the content; every rendering sends the whole answer, never a difference.
class ResultView : public QWidget {
    Q_OBJECT
public:
    enum class Appearance { light, dark };

    // The colours of one appearance: the page background and text as CSS
    // colours, and the web view's own background behind the page.
    struct Colors {
        QString background;
        QString text;
        QColor viewBackground;
    };

    explicit ResultView(QWidget* parent = nullptr);
    ~ResultView() override;

    // The whole Markdown answer received so far. The capture task empties it
    // before an answer and appends each piece; the window's actions read it.
    const QString& accumulatedMarkdown() const { return m_accumulatedMarkdown; }
    void setAccumulatedMarkdown(const QString& markdown) { m_accumulatedMarkdown = markdown; }
    void appendToAccumulatedMarkdown(QStringView piece) { m_accumulatedMarkdown += piece; }

    // Shows the whole current accumulatedMarkdown in the page. Asked for
    // before the page has loaded, it is shown as soon as loading finishes.
    // While the page is still applying an earlier render, requests are
    // coalesced: once it is done, the answer as it stands then is converted
    // and sent once, so a fast stream never queues up stale pages.
    void renderAccumulatedMarkdown();

    QWebEngineView* webView() const { return m_webView; }
    // The appearance read from the palette when the view was set up; a
    // later change of the desktop's colours leaves an open page as it is.
    Appearance appearance() const { return m_appearance; }
    bool isPageLoaded() const { return m_pageLoaded; }

    // Dark when the palette's window colour is darker than its text colour,
    // light otherwise (also when neither is darker).
    static Appearance appearanceOf(const QPalette& palette);
    static Colors colorsOf(Appearance appearance);
    // The page template (its style sheet filled in for the appearance).
    static QString pageHtml(Appearance appearance);
    // The template's style sheet, from "<style>" to "</style>".
    static QString styleSheet(Appearance appearance);

signals:
    // The page template finished loading (and any waiting render was sent).
    void pageLoaded();
    // The web engine behind the page stopped, or could not start: the answer
    // cannot be shown. `message` says so to the user.
    void pageFailed(const QString& message);

protected:
    // The HTML for `markdown`; none when the conversion fails.
    virtual std::optional<QString> convertMarkdown(const QString& markdown) const;

    void resizeEvent(QResizeEvent* event) override;

private:
    void setUpWebView();
    void applyAppearanceBackground();
    void loadTemplate();
    void handleLoadFinished(bool ok);
    void handleRenderProcessEnded(int status, int exitCode);
    // Converts the current answer and hands it to the page.
    void pushRender();
    void renderApplied();

    QWebEngineView* m_webView = nullptr;
    QString m_accumulatedMarkdown;
    Appearance m_appearance = Appearance::light;
    bool m_pageLoaded = false;
    // A render was asked for that the page has not been sent yet.
    bool m_renderPending = false;
    // The page is still applying the last render sent.
    bool m_renderInFlight = false;
};

} // namespace orvantix
