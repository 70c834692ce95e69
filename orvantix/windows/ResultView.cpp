#include "ResultView.h"

#include <QPointer>

#include "AnswerPage.h"
#include "MarkdownRenderer.h"
#include "core/AppLog.h"
#include "resources/Resources.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEnginePage>
#include <QMenu>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvantix {

namespace {

constexpr qreal cornerRadius = 10;
constexpr std::chrono::milliseconds nextPageDelay(1000);
// How long the page that sets up the engine's drawing stays after it has
// loaded, and at the most.
constexpr std::chrono::milliseconds warmUpSettleTime(1000);
constexpr std::chrono::seconds warmUpTimeout(60);
// Failures of the web engine (a render process that ends, a template that
// never loads) within failureWindow after which the page stops starting it
// again on its own: an engine that cannot run here would otherwise be
// restarted for ever.
constexpr int maxEngineFailures = 3;
constexpr std::chrono::minutes failureWindow{2};
// How often a template load whose end went unreported is looked at.
constexpr std::chrono::milliseconds templateCheckInterval{100};
// How long a template load may take before it counts as failed.
constexpr std::chrono::seconds templateLoadTimeout{60};

// The longest answer (in characters) converted on the main thread.
constexpr qsizetype inlineConversionLimit = 16 * 1024;
// The size of the blocks a long answer is kept in.
constexpr qsizetype markdownBlockSize = 64 * 1024;

// The threads that convert answers: apart from the shared pool, so that
// other work queued there never holds up an answer.
QThreadPool* conversionPool()
{
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(2);
        return threads;
    }();
    return pool;
}

// The answer page offers copying and nothing that would leave or reload
// the answer (no back, forward, reload or page source).
class AnswerWebView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(page()->action(QWebEnginePage::Copy));
        menu->addAction(page()->action(QWebEnginePage::SelectAll));
        menu->popup(event->globalPos());
    }
};

// The page made ahead of time for the next window, and whether one is to be
// kept ready.
struct Prepared {
    QPointer<ResultView> view;
    bool keepOneReady = false;
    QMetaObject::Connection atQuit;
    // The page shown once, unseen, to set up the engine's drawing, and
    // whether it has been (the set-up lasts as long as the process).
    QPointer<QWebEngineView> warmUpView;
    bool drawingSetUp = false;
};

Prepared& prepared()
{
    static Prepared state;
    return state;
}

// The first web view a process shows sets up the engine's drawing on this
// thread (the GL context, the compositor and its shaders), which takes a few
// hundred milliseconds; later views reuse it. A throwaway page is shown once,
// outside every screen, without a frame, focus or input, and released once it
// has loaded and had time to draw, so that the first result window does not
// pay for it. Only on X11: elsewhere a window cannot be placed off the
// screens.
QWebEngineView* showWarmUpView()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* view = new QWebEngineView;
    // The answer pages' profile: it keeps nothing on disk, and no other
    // profile is started for it.
    view->setPage(new QWebEnginePage(AnswerPage::answerProfile(), view));
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                         | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    const QSize size(160, 120);
    QRect screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens |= screen->geometry();
    view->setGeometry(QRect(screens.topLeft() - QPoint(size.width() + 1000, size.height() + 1000), size));
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, view,
                     [view] { QTimer::singleShot(warmUpSettleTime, view, &QObject::deleteLater); });
    // A page that never loads is released all the same.
    QTimer::singleShot(warmUpTimeout, view, &QObject::deleteLater);
    view->setHtml(QStringLiteral("<!DOCTYPE html><html><body><p>Orvantix</p></body></html>"));
    view->show();
    return view;
}

QString templateText()
{
    initResources();
    QFile file(QStringLiteral(":/orvantix/pages/answer.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        appLog().error(QStringLiteral("The answer page template is missing"));
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // The page ends with "</html>", without a line feed.
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // The page's security policy runs its one script, named by its digest,
    // and nothing else.
    const QLatin1String open("<script>");
    const qsizetype begin = text.indexOf(open);
    const qsizetype end = text.indexOf(QLatin1String("</script>"), begin);
    if (begin >= 0 && end >= 0) {
        const QByteArray script = text.mid(begin + open.size(), end - begin - open.size()).toUtf8();
        const QByteArray digest = QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64();
        text.replace(QLatin1String("@SCRIPT_HASH@"), QStringLiteral("sha256-") + QString::fromLatin1(digest));
    }
    return text;
}

// An error shown as the page's text, as written.
QString errorParagraph(const QString& message)
{
    // Each word in a box of its own, so that a line breaks only at blanks
    // (a command such as "secret-tool store --label=..." stays whole) and
    // inside a word only where the word is wider than the line.
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QString html = QStringLiteral("<p class=\"error\" role=\"alert\">");
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : word.globalMatch(message)) {
        html += message.mid(done, match.capturedStart() - done).toHtmlEscaped();
        html += QStringLiteral("<span class=\"word\">") + match.captured().toHtmlEscaped() + QStringLiteral("</span>");
        done = match.capturedEnd();
    }
    return html + message.mid(done).toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

ResultView::ResultView(QWidget* parent)
    : QWidget(parent)
    , m_loadWatchdog(new QTimer(this))
{
    setUpWebView();
}

void ResultView::prepareNext()
{
    Prepared& state = prepared();
    if (!state.keepOneReady) {
        state.keepOneReady = true;
        state.atQuit = QObject::connect(qApp, &QCoreApplication::aboutToQuit, &ResultView::stopPreparing);
    }
    if (!state.view)
        state.view = new ResultView;
    if (!state.drawingSetUp) {
        state.drawingSetUp = true;
        state.warmUpView = showWarmUpView();
    }
}

ResultView* ResultView::takePrepared(QWidget* parent)
{
    Prepared& state = prepared();
    ResultView* view = state.view.data();
    state.view = nullptr;
    if (!view)
        return new ResultView(parent);
    view->setParent(parent);
    // The next window's page is made once this window is on the screen and
    // its own page has settled.
    if (state.keepOneReady) {
        QTimer::singleShot(nextPageDelay, qApp, [] {
            // Unless the pages were released meanwhile.
            if (prepared().keepOneReady)
                prepareNext();
        });
    }
    return view;
}

bool ResultView::isNextPrepared()
{
    const Prepared& state = prepared();
    return state.view && state.view->isPageLoaded();
}

void ResultView::stopPreparing()
{
    Prepared& state = prepared();
    QObject::disconnect(state.atQuit);
    state.keepOneReady = false;
    delete state.view.data();
    state.view = nullptr;
    delete state.warmUpView.data();
}

ResultView::~ResultView()
{
    // The page answers the scripts still pending while it is destroyed. That
    // happens here, while this is still a ResultView, and with nothing left
    // to render: later, from the base class's destruction of the children,
    // the answer would reach a half-destroyed view. No render started
    // earlier goes on either (the next slice of a long answer).
    m_renderPending = false;
    ++m_renderSerial;
    m_destroying = true;
    delete m_webView;
    m_webView = nullptr;
}

ResultView::Appearance ResultView::appearanceOf(const QPalette& palette)
{
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    return window < text ? Appearance::dark : Appearance::light;
}

ResultView::Colors ResultView::colorsOf(Appearance appearance)
{
    if (appearance == Appearance::dark)
        return {QStringLiteral("#333333"), QStringLiteral("#FFFFFF"), QColor(0x55, 0x55, 0x55), QStringLiteral("#8AB4F8"),
                QStringLiteral("#FF7B72"), QStringLiteral("dark")};
    return {QStringLiteral("#FFFFFF"), QStringLiteral("#000000"), QColor(Qt::white), QStringLiteral("#0000EE"),
            QStringLiteral("#C62828"), QStringLiteral("light")};
}

QString ResultView::pageHtml(Appearance appearance)
{
    static const QString text = templateText();
    const Colors colors = colorsOf(appearance);
    QString page = text;
    page.replace(QLatin1String("@BACKGROUND@"), colors.background);
    page.replace(QLatin1String("@TEXT@"), colors.text);
    page.replace(QLatin1String("@LINK@"), colors.link);
    page.replace(QLatin1String("@ERROR@"), colors.errorMark);
    page.replace(QLatin1String("@SCHEME@"), colors.scheme);
    return page;
}

QString ResultView::styleSheet(Appearance appearance)
{
    const QString page = pageHtml(appearance);
    const qsizetype begin = page.indexOf(QLatin1String("<style>"));
    const QLatin1String close("</style>");
    const qsizetype end = page.indexOf(close, begin);
    if (begin < 0 || end < 0)
        return {};
    return page.mid(begin, end + close.size() - begin);
}

void ResultView::setUpWebView()
{
    m_appearance = appearanceOf(palette());

    m_webView = new AnswerWebView(this);
    m_webView->setPage(new AnswerPage(m_webView));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);

    auto* page = static_cast<AnswerPage*>(m_webView->page());
    connect(page, &QWebEnginePage::loadFinished, this, &ResultView::handleLoadFinished);
    connect(page, &QWebEnginePage::urlChanged, this, [this, page] {
        // While the template loads, addresses of what it replaces come and
        // go; the end of the load tells.
        if (!m_templateLoading && !page->showsTemplate())
            pageLost();
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                handleRenderProcessEnded(int(status), exitCode);
            });
    m_loadWatchdog->setSingleShot(true);
    m_loadWatchdog->setInterval(templateLoadTimeout);
    connect(m_loadWatchdog, &QTimer::timeout, this,
            [this] { engineFailed(QStringLiteral("The answer page did not load in time")); });
    m_clock.start();

    applyAppearanceBackground();
    loadTemplate();
}

void ResultView::applyAppearanceBackground()
{
    m_webView->page()->setBackgroundColor(colorsOf(m_appearance).viewBackground);
}

void ResultView::loadTemplate()
{
    m_pageLoaded = false;
    m_templateLoading = true;
    // A render sent to the page that is replaced never reports back; the
    // new page gets the answer as it stands once it has loaded.
    m_renderInFlight = false;
    ++m_renderSerial;
    m_renderPending = m_renderRequested;
    ++m_templateLoads;
    m_loadWatchdog->start();
    static_cast<AnswerPage*>(m_webView->page())->loadTemplate(pageHtml(m_appearance));
}

void ResultView::pageLost()
{
    if (m_destroying)
        return;
    m_pageLoaded = false;
    m_templateLoading = false;
    m_loadWatchdog->stop();
    if (m_restoreScheduled)
        return;
    // Not from inside the page's own signal.
    m_restoreScheduled = true;
    QTimer::singleShot(0, this, &ResultView::restoreTemplate);
}

void ResultView::restoreTemplate()
{
    m_restoreScheduled = false;
    if (m_gaveUp)
        return;
    loadTemplate();
}

void ResultView::engineFailed(const QString& logLine)
{
    if (m_destroying)
        return;
    appLog().error(logLine);
    const qint64 now = m_clock.elapsed();
    const qint64 window = std::chrono::milliseconds(failureWindow).count();
    m_engineFailures.erase(std::remove_if(m_engineFailures.begin(), m_engineFailures.end(),
                                          [&](qint64 at) { return now - at > window; }),
                           m_engineFailures.end());
    m_engineFailures.push_back(now);
    if (int(m_engineFailures.size()) >= maxEngineFailures && !m_gaveUp) {
        // The web engine cannot run the page: the window says so, and the
        // next answer tries again.
        m_gaveUp = true;
        appLog().error(QStringLiteral("The answer page keeps failing; it is loaded again with the next answer"));
        emit pageFailed(tr("The answer page stopped."));
    }
    pageLost();
}

const QString& ResultView::accumulatedMarkdown() const
{
    if (!m_accumulatedMarkdownJoined) {
        m_accumulatedMarkdown = m_markdownBlocks.join(QString()) + m_markdownTail;
        m_accumulatedMarkdownJoined = true;
    }
    return m_accumulatedMarkdown;
}

void ResultView::setAccumulatedMarkdown(const QString& markdown)
{
    m_markdownBlocks.clear();
    m_markdownTail = markdown;
    m_accumulatedMarkdown = markdown;
    m_accumulatedMarkdownJoined = true;
}

void ResultView::appendToAccumulatedMarkdown(QStringView piece)
{
    if (piece.isEmpty())
        return;
    m_markdownTail += piece;
    if (m_markdownTail.size() >= markdownBlockSize)
        m_markdownBlocks.append(std::exchange(m_markdownTail, QString()));
    m_accumulatedMarkdown.clear();
    m_accumulatedMarkdownJoined = false;
}

ResultView::MarkdownConverter ResultView::markdownConverter() const
{
    return &markdownToHtml;
}

void ResultView::renderAccumulatedMarkdown()
{
    // An answer takes the place of an error the page kept.
    m_errorMessage.clear();
    requestRender();
}

void ResultView::showError(const QString& message)
{
    m_errorMessage = message;
    requestRender();
}

void ResultView::requestRender()
{
    m_renderRequested = true;
    m_renderPending = true;
    // A page that gave up after its engine kept failing tries once more.
    if (m_gaveUp) {
        m_gaveUp = false;
        m_engineFailures.clear();
        loadTemplate();
        return;
    }
    // Before loading, updateContent does not exist yet and a script would be
    // lost; while a render is being applied, the next one waits for it.
    if (m_pageLoaded && !m_renderInFlight)
        pushRender();
}

void ResultView::pushRender()
{
    m_renderPending = false;
    m_renderInFlight = true;
    const quint64 serial = ++m_renderSerial;
    const auto scriptsFor = [convert = markdownConverter()](const QString& markdown) {
        const std::optional<QString> html = convert(markdown);
        return updateContentScripts(html ? *html : rawTextParagraph(markdown));
    };
    // A failed request's error is the page's text while there is no answer.
    if (m_markdownBlocks.isEmpty() && m_markdownTail.isEmpty() && !m_errorMessage.isEmpty()) {
        sendScripts(serial, updateContentScripts(errorParagraph(m_errorMessage)), 0);
        return;
    }
    // A short answer converts in well under a millisecond, and goes to the
    // page at once.
    if (m_markdownBlocks.isEmpty() && m_markdownTail.size() <= inlineConversionLimit) {
        sendScripts(serial, scriptsFor(m_markdownTail), 0);
        return;
    }
    // A long one is converted by a worker, as it stands now: converting a few
    // megabytes takes far longer than a frame.
    // The watcher goes with the view: should the view go first, the result
    // is dropped.
    auto* watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        sendScripts(serial, watcher->result(), 0);
    });
    watcher->setFuture(QtConcurrent::run(conversionPool(),
                                         [scriptsFor, blocks = m_markdownBlocks, tail = m_markdownTail] {
                                             return scriptsFor(blocks.join(QString()) + tail);
                                         }));
}

void ResultView::sendScripts(quint64 serial, const QStringList& scripts, qsizetype next)
{
    if (m_destroying || serial != m_renderSerial)
        return;
    // One script per turn of the event loop: a long answer's slices each
    // wait for the page to have run the one before. The last one ends in
    // true once updateContent has run: anything else means the page no
    // longer holds its template.
    const bool last = next + 1 >= scripts.size();
    const QString script = last ? scripts[next] + QLatin1String("\ntrue") : scripts[next];
    QPointer<ResultView> self(this);
    m_webView->page()->runJavaScript(script, [self, serial, scripts, next, last](const QVariant& result) {
        if (!self)
            return;
        if (!last)
            self->sendScripts(serial, scripts, next + 1);
        else
            self->renderApplied(serial, result.typeId() == QMetaType::Bool && result.toBool());
    });
}

void ResultView::renderApplied(quint64 serial, bool applied)
{
    if (m_destroying || serial != m_renderSerial)
        return;
    m_renderInFlight = false;
    if (!applied) {
        // Sent to something other than the template: load it again, which
        // renders the answer as it stands.
        m_renderPending = true;
        pageLost();
        return;
    }
    if (m_renderPending && m_pageLoaded)
        pushRender();
    else
        emit rendered();
}

void ResultView::handleLoadFinished(bool ok)
{
    auto* page = static_cast<AnswerPage*>(m_webView->page());
    if (!m_templateLoading) {
        // Something else finished loading in the page: a link the engine
        // followed by itself.
        if (!page->showsTemplate()) {
            pageLost();
            return;
        }
        // A refused navigation (a link handed to the browser) also ends in
        // a failed load; the page keeps its content then.
        if (!ok)
            return;
    }
    checkTemplate();
}

void ResultView::checkTemplate()
{
    // The end of a load is reported for what the template replaces too (and
    // the template's own end may then go unreported): the page is ready once
    // the template's script is there, at its address.
    QPointer<ResultView> self(this);
    const int templateLoad = m_templateLoads;
    m_webView->page()->runJavaScript(
        QStringLiteral("typeof updateContent === 'function' && !!document.getElementById('content')"
                       " && location.href.split('#')[0] === %1")
            .arg(javaScriptStringLiteral(AnswerPage::templateUrl().toString())),
        [self, templateLoad](const QVariant& ready) {
            if (self)
                self->handleTemplateChecked(templateLoad, ready.toBool());
        });
}

void ResultView::handleTemplateChecked(int templateLoad, bool ready)
{
    if (m_destroying || templateLoad != m_templateLoads)
        return;
    if (!ready) {
        // A page that was ready has been replaced. A template still on its
        // way is looked at again shortly (until the watchdog gives up).
        if (!m_templateLoading)
            pageLost();
        else if (!m_checkScheduled) {
            m_checkScheduled = true;
            QTimer::singleShot(templateCheckInterval, this, [this, templateLoad] {
                m_checkScheduled = false;
                if (m_templateLoading && templateLoad == m_templateLoads)
                    checkTemplate();
            });
        }
        return;
    }
    if (!m_templateLoading)
        return;
    m_templateLoading = false;
    m_loadWatchdog->stop();
    m_pageLoaded = true;
    m_renderInFlight = false;
    if (m_renderPending)
        pushRender();
    emit pageLoaded();
}

void ResultView::handleRenderProcessEnded(int status, int exitCode)
{
    // Whatever the page showed is gone: it is loaded again in a new process.
    engineFailed(QStringLiteral("The answer page's web engine stopped (status %1, exit code %2)")
                     .arg(status)
                     .arg(exitCode));
}

void ResultView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Round the page's corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    m_webView->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace orvantix
