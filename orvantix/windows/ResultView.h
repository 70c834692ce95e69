#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPalette;
class QTimer;
class QWebEngineView;

namespace orvantix {

// The answer page of a result window: keeps the whole Markdown answer
// received so far and shows it, converted to HTML, in an embedded web view.
// The page is a fixed template whose script function updateContent replaces
// the content; every rendering sends the whole answer, never a difference.
//
// The page never stays away from its template: should it show anything else
// (a link the engine handled itself) or lose its render process, the
// template is loaded again and the answer rendered as it stands.
class ResultView : public QWidget {
    Q_OBJECT
public:
    enum class Appearance { light, dark };

    // The colours of one appearance: the page background and text as CSS
    // colours, the web view's own background behind the page, and the CSS
    // colours of links and of the mark beside an error, and the CSS colour
    // scheme the engine draws its own parts in (scroll bars of the page and
    // of a wide code block).
    struct Colors {
        QString background;
        QString text;
        QColor viewBackground;
        QString link;
        QString errorMark;
        QString scheme;
    };

    explicit ResultView(QWidget* parent = nullptr);
    ~ResultView() override;

    // Makes the answer page of the next result window ahead of time, hidden:
    // the first page starts the web engine, which takes a good part of a
    // second, and every page takes a while to load. The first call in a
    // process also sets up the engine's drawing with a page shown unseen for
    // a moment. From then on one page is kept ready for the next window, until
    // stopPreparing. Returns at once; the page loads between other events.
    static void prepareNext();
    // The page made ready by prepareNext, handed to `parent`, or a new one.
    static ResultView* takePrepared(QWidget* parent);
    // Whether a page is ready and loaded for the next window.
    static bool isNextPrepared();
    // Keeps no page ready any more and releases the one made, with its render
    // process: when the program has been idle a while, and when it quits (a
    // hidden page must not outlive the web engine). Pages in windows stay.
    static void stopPreparing();

    // The whole Markdown answer received so far. The capture task empties it
    // before an answer and appends each piece; the window's actions read it.
    const QString& accumulatedMarkdown() const;
    void setAccumulatedMarkdown(const QString& markdown);
    void appendToAccumulatedMarkdown(QStringView piece);

    // Shows the whole current accumulatedMarkdown in the page. Asked for
    // before the page has loaded, it is shown as soon as loading finishes.
    // A long answer is converted on a worker thread and handed to the page
    // in slices, so that it never holds up the user interface. While an
    // earlier render is still being converted or applied, requests are
    // coalesced: once it is done, the answer as it stands then is converted
    // and sent once, so a fast stream never queues up stale pages.
    void renderAccumulatedMarkdown();

    // Keeps `message`, the error of a failed request, readable on the page
    // for as long as the window has no answer: the page shows it in place
    // of the empty answer until the next render of an answer.
    void showError(const QString& message);
    // The error the page keeps; empty when none.
    const QString& errorMessage() const { return m_errorMessage; }

    QWebEngineView* webView() const { return m_webView; }
    // The appearance read from the palette when the view was set up; a
    // later change of the desktop's colours leaves an open page as it is.
    Appearance appearance() const { return m_appearance; }
    bool isPageLoaded() const { return m_pageLoaded; }
    // The page shows the latest render asked for: loaded, nothing waiting
    // to be sent and nothing being applied.
    bool isUpToDate() const { return m_pageLoaded && !m_renderPending && !m_renderInFlight; }
    // How often the template was loaded (the first time included).
    int templateLoads() const { return m_templateLoads; }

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
    // The page has applied a render.
    void rendered();
    // The web engine behind the page stopped and could not be started again
    // (it may not run here at all): the answer cannot be shown. `message`
    // says so to the user.
    void pageFailed(const QString& message);

protected:
    // Converts Markdown to HTML (none when the conversion fails). It runs on
    // a worker thread, so it must not touch the view.
    using MarkdownConverter = std::function<std::optional<QString>(const QString& markdown)>;
    virtual MarkdownConverter markdownConverter() const;

    void resizeEvent(QResizeEvent* event) override;

private:
    void setUpWebView();
    void applyAppearanceBackground();
    void loadTemplate();
    void handleLoadFinished(bool ok);
    // The page has left its template or lost its render process.
    void pageLost();
    // The web engine failed the page: logged, and loaded again unless it
    // keeps failing.
    void engineFailed(const QString& logLine);
    void restoreTemplate();
    void handleRenderProcessEnded(int status, int exitCode);
    void requestRender();
    // Converts the current answer (on a worker thread for a long one), or
    // the error, and hands it to the page.
    void pushRender();
    void sendScripts(quint64 serial, const QStringList& scripts, qsizetype next);
    void renderApplied(quint64 serial, bool applied);
    // Asks the page whether it holds the template, ready for renders.
    void checkTemplate();
    void handleTemplateChecked(int templateLoad, bool ready);

    QWebEngineView* m_webView = nullptr;
    // The answer is kept in blocks of about the same size and a last one that
    // grows, so that a long answer grows without ever copying the whole text
    // on the main thread, and a render's worker joins a (shared) copy of
    // the blocks. The whole text is joined when someone reads it.
    QStringList m_markdownBlocks;
    QString m_markdownTail;
    mutable QString m_accumulatedMarkdown;
    mutable bool m_accumulatedMarkdownJoined = true;
    Appearance m_appearance = Appearance::light;
    bool m_pageLoaded = false;
    // A render was asked for that the page has not been sent yet.
    bool m_renderPending = false;
    // The last render started is still being converted, or the page is still
    // applying it.
    bool m_renderInFlight = false;
    // Counts the renders started (and the template loads, which drop any
    // render under way); a conversion or page answer that belongs to an
    // older one is ignored.
    quint64 m_renderSerial = 0;
    // Something was rendered: a reloaded template gets it again.
    bool m_renderRequested = false;
    QString m_errorMessage;
    int m_templateLoads = 0;
    // When the web engine failed the page lately (on m_clock, in ms); past a
    // few the page waits for the next render before it tries again.
    QElapsedTimer m_clock;
    std::vector<qint64> m_engineFailures;
    bool m_gaveUp = false;
    bool m_restoreScheduled = false;
    bool m_destroying = false;
    // The template is loading: reports of the page it replaces are not news.
    bool m_templateLoading = false;
    bool m_checkScheduled = false;
    QTimer* m_loadWatchdog;
};

} // namespace orvantix
