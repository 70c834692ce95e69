#include "ResultView.h"

#include <QPointer>

#include "AnswerPage.h"
#include "MarkdownRenderer.h"
#include "core/AppLog.h"
#include "resources/Resources.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <utility>

namespace orvantix {

namespace {

constexpr qreal cornerRadius = 10;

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
    return text;
}

} // namespace

ResultView::ResultView(QWidget* parent)
    : QWidget(parent)
{
    setUpWebView();
}

ResultView::~ResultView()
{
    // The page answers the scripts still pending while it is destroyed. That
    // happens here, while this is still a ResultView, and with nothing left
    // to render: later, from the base class's destruction of the children,
    // the answer would reach a half-destroyed view.
    m_renderPending = false;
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
        return {QStringLiteral("#333333"), QStringLiteral("#FFFFFF"), QColor(0x55, 0x55, 0x55)};
    return {QStringLiteral("#FFFFFF"), QStringLiteral("#000000"), QColor(Qt::white)};
}

QString ResultView::pageHtml(Appearance appearance)
{
    static const QString text = templateText();
    const Colors colors = colorsOf(appearance);
    QString page = text;
    page.replace(QLatin1String("@BACKGROUND@"), colors.background);
    page.replace(QLatin1String("@TEXT@"), colors.text);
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

    connect(m_webView, &QWebEngineView::loadFinished, this, &ResultView::handleLoadFinished);
    connect(m_webView->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                handleRenderProcessEnded(int(status), exitCode);
            });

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
    m_webView->setHtml(pageHtml(m_appearance));
}

std::optional<QString> ResultView::convertMarkdown(const QString& markdown) const
{
    return markdownToHtml(markdown);
}

void ResultView::renderAccumulatedMarkdown()
{
    m_renderPending = true;
    // Before loading, updateContent does not exist yet and a script would be
    // lost; while a render is being applied, the next one waits for it.
    if (m_pageLoaded && !m_renderInFlight)
        pushRender();
}

void ResultView::pushRender()
{
    m_renderPending = false;
    m_renderInFlight = true;
    const std::optional<QString> html = convertMarkdown(m_accumulatedMarkdown);
    const QString script = updateContentScript(html ? *html : rawTextParagraph(m_accumulatedMarkdown));
    // The view may be gone by the time the page answers.
    QPointer<ResultView> self(this);
    m_webView->page()->runJavaScript(script, [self](const QVariant&) {
        if (self)
            self->renderApplied();
    });
}

void ResultView::renderApplied()
{
    m_renderInFlight = false;
    if (m_renderPending)
        pushRender();
}

void ResultView::handleLoadFinished(bool ok)
{
    // A refused navigation (a link handed to the browser) also ends in a
    // failed load; the page keeps its content then.
    if (!ok) {
        if (!m_pageLoaded)
            appLog().error(QStringLiteral("The answer page did not load"));
        return;
    }
    m_pageLoaded = true;
    m_renderInFlight = false;
    if (m_renderPending)
        pushRender();
    emit pageLoaded();
}

void ResultView::handleRenderProcessEnded(int status, int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    // The scripts sent to the page will not answer any more.
    m_renderInFlight = false;
    appLog().error(QStringLiteral("The answer page's web engine stopped (status %1, exit code %2)").arg(status).arg(exitCode));
    emit pageFailed(tr("The answer page stopped."));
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
