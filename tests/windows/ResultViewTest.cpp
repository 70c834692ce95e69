#include "QStringPrinter.h"
#include "support/TaskRunner.h"
#include "support/UrlRecorder.h"
#include "core/AppLog.h"
#include "windows/MarkdownRenderer.h"
#include "windows/ResultView.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QPalette>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace orvantix;

namespace {

// Runs `script` in the view's page and returns its result. The callback
// holds only shared state, so it stays safe if the view goes first.
QVariant evaluate(ResultView& view, const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    view.webView()->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    EXPECT_TRUE(test::processEventsUntil([&] { return result->has_value(); })) << script.toStdString();
    return result->value_or(QVariant());
}

QString contentHtml(ResultView& view)
{
    return evaluate(view, QStringLiteral("document.getElementById('content').innerHTML")).toString();
}

QString contentText(ResultView& view)
{
    return evaluate(view, QStringLiteral("document.getElementById('content').textContent")).toString();
}

// What the page's serialiser makes of cmark's HTML: a quote in text is not
// written as an entity.
QString asSerialised(QString html)
{
    return html.replace(QLatin1String("&quot;"), QLatin1String("\""));
}

void waitUntilLoaded(ResultView& view)
{
    ASSERT_TRUE(test::processEventsUntil([&] { return view.isPageLoaded(); }, std::chrono::seconds(60)));
}

void render(ResultView& view, const QString& markdown)
{
    view.setAccumulatedMarkdown(markdown);
    view.renderAccumulatedMarkdown();
}

// Sets the application palette for the lifetime of the object.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette& palette)
        : m_previous(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(m_previous); }

private:
    QPalette m_previous;
};

QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

class ResultViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<ResultView>();
        view->resize(480, 320);
        view->show();
    }

    std::unique_ptr<ResultView> view;
};

} // namespace

TEST_F(ResultViewTest, EmptyAnswerLeavesTheContentElementEmpty)
{
    waitUntilLoaded(*view);
    render(*view, QStringLiteral("# Earlier answer\n\nwith text"));
    EXPECT_TRUE(contentHtml(*view).contains(QLatin1String("<h1>Earlier answer</h1>")));

    // A regeneration empties the answer and renders before the first piece.
    render(*view, QString());
    EXPECT_EQ(contentHtml(*view), QString());
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.querySelectorAll('#content').length")).toInt(), 1);
}

TEST_F(ResultViewTest, QuotesBackquotesAndLineBreaksShowAsWrittenAcrossRenders)
{
    waitUntilLoaded(*view);
    const QString pieces[] = {
        QStringLiteral("Run `ls -l` now. "),
        QStringLiteral("Then ${HOME} and `${x}` "),
        QStringLiteral("say \"hi\" and 'bye' "),
        QStringLiteral("in C:\\dir\\file "),
        QStringLiteral("end\nnext line\u2028same line"),
        QStringLiteral("\n\n```js\nconst s = `x ${y}`; // \"q\" \\n\n```\n"),
        QStringLiteral("\n\"); updateContent('hacked'); (\""),
    };
    view->setAccumulatedMarkdown(QString());
    for (const QString& piece : pieces) {
        view->appendToAccumulatedMarkdown(piece);
        view->renderAccumulatedMarkdown();
        // Every render shows exactly what cmark made of the whole answer.
        EXPECT_EQ(contentHtml(*view), asSerialised(*markdownToHtml(view->accumulatedMarkdown())))
            << "after the piece " << piece.toStdString();
    }
    const QString text = contentText(*view);
    for (const char* shown : {"Run ls -l now.", "Then ${HOME} and ${x}", "say \"hi\" and 'bye'", "in C:\\dir\\file",
                              "end\nnext line\u2028same line", "const s = `x ${y}`; // \"q\" \\n\n",
                              "\"); updateContent('hacked'); (\""})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown;
}

TEST_F(ResultViewTest, RendersAskedForWhileThePageIsBusyAreCoalesced)
{
    waitUntilLoaded(*view);
    evaluate(*view, QStringLiteral("window.renders = 0; const shown = updateContent;"
                                   "updateContent = function (html) { window.renders++; shown(html); }; 0"));
    view->setAccumulatedMarkdown(QString());
    for (int i = 0; i < 200; ++i) {
        view->appendToAccumulatedMarkdown(QStringLiteral("piece %1 ").arg(i));
        view->renderAccumulatedMarkdown();
    }
    const QString expected = asSerialised(*markdownToHtml(view->accumulatedMarkdown()));
    EXPECT_TRUE(test::processEventsUntil([&] { return contentHtml(*view) == expected; }));
    // The first render went out at once; the other 199 became one.
    EXPECT_EQ(evaluate(*view, QStringLiteral("window.renders")).toInt(), 2);
}

TEST_F(ResultViewTest, ViewDestroyedWithARenderInFlightAndOneWaiting)
{
    // The page answers its pending scripts while it is being destroyed; the
    // view must not render again from inside its own destruction.
    waitUntilLoaded(*view);
    render(*view, QStringLiteral("first"));
    render(*view, QStringLiteral("second")); // waits for the first
    view.reset();
    QApplication::processEvents();
    SUCCEED();
}

TEST_F(ResultViewTest, RawHtmlInTheAnswerCreatesNoElement)
{
    waitUntilLoaded(*view);
    render(*view, QStringLiteral("<script>window.injected = 1;</script>\n\n"
                                 "<img src=\"x\" onerror=\"window.injected = 2\">\n\n"
                                 "<iframe src=\"about:blank\"></iframe>\n\n"
                                 "inline <b onmouseover=\"window.injected = 3\">bold</b> and "
                                 "<img src=x onerror=window.injected=4> and [link](javascript:window.injected=5)\n\n"
                                 "after"));
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.querySelectorAll('#content script, #content img, "
                                             "#content iframe, #content b, #content [onerror], "
                                             "#content [onmouseover]').length"))
                  .toInt(),
              0);
    EXPECT_FALSE(evaluate(*view, QStringLiteral("Array.from(document.querySelectorAll('#content a'))"
                                                ".some(a => a.getAttribute('href').length > 0)"))
                     .toBool());
    EXPECT_TRUE(contentText(*view).contains(QLatin1String("after")));
    // Give a broken image's error handler its chance to run, then look.
    render(*view, view->accumulatedMarkdown());
    EXPECT_EQ(evaluate(*view, QStringLiteral("typeof window.injected")).toString(), QStringLiteral("undefined"));
}

TEST_F(ResultViewTest, RenderAskedForBeforeLoadingShowsOnceLoaded)
{
    ASSERT_FALSE(view->isPageLoaded());
    render(*view, QStringLiteral("**first**"));
    render(*view, QStringLiteral("**second**"));
    waitUntilLoaded(*view);
    // The last render asked for is the one shown.
    EXPECT_EQ(contentHtml(*view), QStringLiteral("<p><strong>second</strong></p>\n"));

    render(*view, QStringLiteral("**third**"));
    EXPECT_EQ(contentHtml(*view), QStringLiteral("<p><strong>third</strong></p>\n"));
}

TEST(ResultViewAppearanceTest, PaletteChoosesThePageColoursOnceAtSetUp)
{
    struct Case {
        const char* name;
        QPalette palette;
        ResultView::Appearance appearance;
        const char* background;
        const char* text;
        QColor viewBackground;
    };
    const Case cases[] = {
        {"dark", paletteWith(QColor(0x2a, 0x2a, 0x2a), QColor(0xee, 0xee, 0xee)), ResultView::Appearance::dark,
         "rgb(51, 51, 51)", "rgb(255, 255, 255)", QColor(0x55, 0x55, 0x55)},
        {"light", paletteWith(QColor(0xef, 0xef, 0xef), QColor(0x10, 0x10, 0x10)), ResultView::Appearance::light,
         "rgb(255, 255, 255)", "rgb(0, 0, 0)", QColor(Qt::white)},
        {"neither", paletteWith(QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80)), ResultView::Appearance::light,
         "rgb(255, 255, 255)", "rgb(0, 0, 0)", QColor(Qt::white)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ResultView> view;
        {
            ScopedPalette palette(c.palette);
            view = std::make_unique<ResultView>();
            view->show();
        }
        EXPECT_EQ(view->appearance(), c.appearance);
        EXPECT_EQ(view->webView()->page()->backgroundColor(), c.viewBackground);
        waitUntilLoaded(*view);

        // The desktop's colours change afterwards: the open page keeps its own.
        const ScopedPalette changed(c.appearance == ResultView::Appearance::dark
                                        ? paletteWith(Qt::white, Qt::black)
                                        : paletteWith(Qt::black, Qt::white));
        render(*view, QStringLiteral("text"));
        const QVariant colours =
            evaluate(*view, QStringLiteral("[getComputedStyle(document.body).backgroundColor,"
                                           " getComputedStyle(document.body).color]"));
        EXPECT_EQ(colours.toStringList(), QStringList({QString::fromLatin1(c.background), QString::fromLatin1(c.text)}));
        EXPECT_EQ(view->webView()->page()->backgroundColor(), c.viewBackground);
    }
}

TEST(ResultViewPageTest, TemplateKeepsItsLinesWithTheChosenColours)
{
    const QString page = ResultView::pageHtml(ResultView::Appearance::dark);
    const QStringList lines = page.split(QLatin1Char('\n'));
    // The page's own lines, in their order, among the rules that keep it
    // readable and shut.
    const QStringList kept = {
        "<html>", "<head>", "<style>", "body {", "    background-color: #333333;", "    color: #FFFFFF;",
        "    font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, \"Helvetica Neue\", Arial, "
        "sans-serif;",
        "    transition: background-color 0.5s, color 0.5s;", "}", "#content {", "    transition: opacity 0.5s;", "}",
        "</style>", "<script>", "function updateContent(newText) {",
        "    const contentDiv = document.getElementById('content');", "    contentDiv.innerHTML = newText;", "}",
        "</script>", "</head>", "<body>", "<div id=\"content\"></div>", "</body>", "</html>"};
    qsizetype at = 0;
    for (const QString& line : kept) {
        at = lines.indexOf(line, at);
        ASSERT_GE(at, 0) << line.toStdString();
        ++at;
    }
    EXPECT_EQ(lines.first(), QStringLiteral("<html>"));
    EXPECT_EQ(lines.last(), QStringLiteral("</html>"));
    EXPECT_TRUE(ResultView::styleSheet(ResultView::Appearance::light).startsWith(QLatin1String("<style>\nbody {\n")));
    EXPECT_TRUE(ResultView::styleSheet(ResultView::Appearance::light).endsWith(QLatin1String("}\n</style>")));

    // The page's policy names its one script by its digest.
    const qsizetype script = page.indexOf(QLatin1String("<script>")) + 8;
    const QByteArray body = page.mid(script, page.indexOf(QLatin1String("</script>")) - script).toUtf8();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64());
    EXPECT_TRUE(page.contains(QStringLiteral("script-src 'sha256-%1'").arg(digest)));
    EXPECT_TRUE(page.contains(QLatin1String("default-src 'none'")));
}

TEST_F(ResultViewTest, ALongAnswerReachesThePageWholeThroughAWorkerAndSlices)
{
    waitUntilLoaded(*view);
    // Far longer than one slice: plain words up to where the first slice
    // ends (after the page's "<p>"), a surrogate pair that this cut divides,
    // then characters that need escaping (and mean nothing to Markdown).
    // A few such pairs only: each costs the page a search for a font that
    // draws it, and thousands took it seconds to lay out.
    const qsizetype firstCut = updateContentScripts(QStringLiteral("<p>") + QString(1 << 20, QLatin1Char('w')))[1].size()
        - QStringLiteral("window.orvantixAnswerSlices.push(\"\");").size();
    QString text;
    while (text.size() < firstCut - 3)
        text += QStringLiteral("plain words ");
    text.truncate(firstCut - 4);
    text += QStringLiteral("\U0001F600");
    while (text.size() < 400 * 1000)
        text += QStringLiteral(" \"quoted\" ${x} 'single' ");
    text += QStringLiteral("\U0001F600\U0001F600");
    const QStringList scripts = updateContentScripts(*markdownToHtml(text));
    ASSERT_GT(scripts.size(), 3);
    ASSERT_TRUE(scripts[1].endsWith(QLatin1String("\\ud83d\");"))) << "the first slice ends in half a pair";
    render(*view, text);
    // Pieces that come while the long answer is converted end up in the page too.
    view->appendToAccumulatedMarkdown(QStringLiteral(" and the end"));
    view->renderAccumulatedMarkdown();
    const QString expected = text + QStringLiteral(" and the end");
    const QString shownLength = QStringLiteral("document.getElementById('content').textContent.trim().length");
    qsizetype shown = 0;
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            shown = evaluate(*view, shownLength).toLongLong();
            return shown == expected.size();
        },
        std::chrono::seconds(90)))
        << shown << " of " << expected.size() << " characters shown";
    EXPECT_TRUE(contentText(*view).trimmed() == expected);
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.querySelectorAll('#content p').length")).toInt(), 1);
}

TEST(ResultViewClosingTest, AViewClosedWhileALongAnswerIsOnItsWayGoesQuietly)
{
    const QString text(2'000'000, QLatin1Char('a'));
    // Closed while the page takes the slices in, and while a worker converts.
    auto sending = std::make_unique<ResultView>();
    sending->show();
    waitUntilLoaded(*sending);
    // The page takes each slice slowly here, so that the test sees it taking
    // them in: a fast page can take all of them between two looks.
    evaluate(*sending, QStringLiteral(R"(
        Object.defineProperty(window, 'orvantixAnswerSlices', {
            configurable: true,
            get() { return this.slowSlices; },
            set(slices) {
                if (Array.isArray(slices)) {
                    const push = slices.push.bind(slices);
                    slices.push = (...items) => {
                        for (const end = Date.now() + 50; Date.now() < end;) {}
                        return push(...items);
                    };
                }
                this.slowSlices = slices;
            },
        });)"));
    render(*sending, text);
    QString slices;
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            slices = evaluate(*sending, QStringLiteral("String(window.orvantixAnswerSlices && "
                                                       "window.orvantixAnswerSlices.length)"))
                         .toString();
            return slices.toInt() > 0;
        },
        std::chrono::seconds(60)))
        << "the page's slices: " << slices.toStdString();
    sending.reset();
    auto converting = std::make_unique<ResultView>();
    converting->show();
    waitUntilLoaded(*converting);
    render(*converting, text);
    converting.reset();

    // Another window goes on working, its long answer included.
    ResultView view;
    view.show();
    waitUntilLoaded(view);
    render(view, text + QStringLiteral("b"));
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            return evaluate(view, QStringLiteral("document.getElementById('content').textContent.trim().length"))
                       .toLongLong()
                == text.size() + 1;
        },
        std::chrono::seconds(90)));
}

namespace {

// A view whose Markdown conversion always fails.
class FailingConversionView : public ResultView {
protected:
    MarkdownConverter markdownConverter() const override
    {
        return [](const QString&) -> std::optional<QString> { return std::nullopt; };
    }
};

} // namespace

TEST(ResultViewFallbackTest, FailedConversionShowsTheRawTextAsOneParagraph)
{
    FailingConversionView view;
    view.show();
    waitUntilLoaded(view);
    const QString markdown = QStringLiteral("a <b>bold</b> & \"quoted\" `${x}`\n*not emphasis*");
    render(view, markdown);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('content').children.length")).toInt(), 1);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('content').firstElementChild.tagName"))
                  .toString(),
              QStringLiteral("P"));
    EXPECT_EQ(contentText(view), markdown);
}

namespace {

// Clicks, with the mouse, the first link of the content whose address has
// the scheme `scheme`.
void clickLink(ResultView& view, const QString& scheme, Qt::MouseButton button = Qt::LeftButton)
{
    const QVariantList centre =
        evaluate(view, QStringLiteral("(() => { const box = document.querySelector('#content a[href^=\"%1:\"]')"
                                      ".getBoundingClientRect(); return [box.x + box.width / 2, box.y + box.height / 2]; })()")
                           .arg(scheme))
            .toList();
    ASSERT_EQ(centre.size(), 2);
    QTest::mouseClick(view.webView()->focusProxy(), button, {},
                      QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())));
}

} // namespace

TEST_F(ResultViewTest, FollowedLinksOpenInTheBrowserAndThePageStays)
{
    test::UrlRecorder recorder({"https", "mailto", "ftp", "ssh"});
    QStringList logged;
    appLog().setSink([&](AppLog::Level, const QString& line) { logged << line; });

    waitUntilLoaded(*view);
    const QUrl pageUrl = view->webView()->page()->url();
    render(*view, QStringLiteral("[file](ftp://127.0.0.1/file) [shell](ssh://127.0.0.1/x) "
                                 "[mail](mailto:someone@example.org) [web](https://example.org/page?q=1)"));
    // Real clicks, one link after another; the web link comes last. Each
    // click is handled before the next, as with a user: the page handles the
    // schemes on different paths, so clicks in quick succession may reach the
    // browser in another order.
    const auto handled = [&](const QString& scheme) {
        return logged.join('\n').contains('"' + scheme + '"')
            || std::any_of(recorder.opened.cbegin(), recorder.opened.cend(),
                           [&](const QUrl& url) { return url.scheme() == scheme; });
    };
    for (const char* name : {"ftp", "ssh", "mailto", "https"}) {
        const QString scheme = QString::fromLatin1(name);
        clickLink(*view, scheme);
        EXPECT_TRUE(test::processEventsUntil([&] { return handled(scheme); }, std::chrono::seconds(60))) << name;
    }

    // Web and mail addresses were handed on, other schemes were not, and the
    // answer is still there.
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.org")),
                                            QUrl(QStringLiteral("https://example.org/page?q=1"))}));
    const QString log = logged.join('\n');
    EXPECT_TRUE(log.contains(QLatin1String("\"ftp\"")) && log.contains(QLatin1String("\"ssh\""))) << log.toStdString();
    EXPECT_EQ(view->webView()->page()->url(), pageUrl);
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.querySelectorAll('#content a').length")).toInt(), 4);

    // A link opened in a new tab (middle click) goes to the browser too.
    clickLink(*view, QStringLiteral("https"), Qt::MiddleButton);
    EXPECT_TRUE(test::processEventsUntil([&] { return recorder.opened.size() >= 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(recorder.opened.value(2), QUrl(QStringLiteral("https://example.org/page?q=1")));
    EXPECT_EQ(view->webView()->page()->url(), pageUrl);

    render(*view, QStringLiteral("still rendering"));
    EXPECT_EQ(contentHtml(*view), QStringLiteral("<p>still rendering</p>\n"));

    appLog().setSink({});
}

TEST(PreparedResultView, TheNextWindowTakesAPageLoadedAheadAndAnotherIsMadeForTheOneAfter)
{
    QWidget window;
    // Nothing prepared: the window makes its own page.
    std::unique_ptr<ResultView> own(ResultView::takePrepared(&window));
    EXPECT_EQ(own->parentWidget(), &window);
    EXPECT_FALSE(ResultView::isNextPrepared());

    ResultView::prepareNext();
    ASSERT_TRUE(test::processEventsUntil(&ResultView::isNextPrepared, std::chrono::seconds(60)));
    std::unique_ptr<ResultView> taken(ResultView::takePrepared(&window));
    EXPECT_EQ(taken->parentWidget(), &window);
    EXPECT_TRUE(taken->isPageLoaded());
    EXPECT_FALSE(ResultView::isNextPrepared());

    // It shows an answer like any page.
    window.resize(480, 320);
    window.show();
    render(*taken, QStringLiteral("**ready**"));
    EXPECT_TRUE(test::processEventsUntil([&] { return contentText(*taken).trimmed() == QLatin1String("ready"); }));

    // A page for the window after is made in its turn.
    EXPECT_TRUE(test::processEventsUntil(&ResultView::isNextPrepared, std::chrono::seconds(60)));
    ResultView::stopPreparing();
    EXPECT_FALSE(ResultView::isNextPrepared());
    std::unique_ptr<ResultView> after(ResultView::takePrepared(&window));
    EXPECT_FALSE(after->isPageLoaded()) << "no page is kept ready any more";
}

TEST(PreparedResultView, APageTakenStillLoadingShowsItsAnswerAndAReleaseMakesNoMorePages)
{
    const auto resultViews = [] {
        const QWidgetList widgets = QApplication::allWidgets();
        return std::count_if(widgets.begin(), widgets.end(),
                             [](QWidget* widget) { return qobject_cast<ResultView*>(widget) != nullptr; });
    };
    QWidget window;
    window.resize(480, 320);
    // The capture comes before its page has loaded: what it renders
    // meanwhile shows once the page is there.
    ResultView::prepareNext();
    std::unique_ptr<ResultView> taken(ResultView::takePrepared(&window));
    ASSERT_FALSE(taken->isPageLoaded());
    render(*taken, QStringLiteral("**queued**"));

    // Released as the window takes its page: the window keeps its page.
    ResultView::stopPreparing();
    window.show();
    EXPECT_TRUE(test::processEventsUntil([&] { return contentText(*taken).trimmed() == QLatin1String("queued"); },
                                         std::chrono::seconds(60)));
    // Past the moment the page for the next window would have been made,
    // none was: released means released.
    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(ResultView::isNextPrepared());
    EXPECT_EQ(resultViews(), 1);
}
