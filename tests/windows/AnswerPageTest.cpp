// The answer page on the real X display: it keeps its template whatever
// link the user clicks and after its render process is killed, and nothing
// an answer points at is ever fetched (a local listener stands for the
// address an answer would send captured text to).
#include "PageTestSupport.h"
#include "QStringPrinter.h"
#include "core/AppLog.h"
#include "support/TaskRunner.h"
#include "support/UrlRecorder.h"
#include "windows/AnswerPage.h"
#include "windows/MarkdownRenderer.h"
#include "windows/ResultView.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include <signal.h>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// Clicks the X server's left mouse button at `position` (global).
void clickAt(QPoint position)
{
    const int status = QProcess::execute(QStringLiteral("xdotool"),
                                         {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                          QString::number(position.x()), QString::number(position.y()),
                                          QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_EQ(status, 0);
}

// The centre of the content's link whose text is `text`, on the screen.
std::optional<QPoint> linkCentre(ResultView& view, const QString& text)
{
    const QVariantList centre =
        evaluate(view, QStringLiteral("(() => { const a = Array.from(document.querySelectorAll('#content a'))"
                                      ".find(a => a.textContent === %1); if (!a) return []; a.scrollIntoView();"
                                      " const box = a.getBoundingClientRect();"
                                      " return [box.x + box.width / 2, box.y + box.height / 2]; })()")
                           .arg(javaScriptStringLiteral(text)))
            .toList();
    if (centre.size() != 2)
        return std::nullopt;
    return view.webView()->mapToGlobal(QPoint(qRound(centre[0].toDouble()), qRound(centre[1].toDouble())));
}

// Counts what a page does after a click: a navigation asked for, refused,
// started, a change of address, a lost render process, or a word from the
// engine in the log.
class PageActivity {
public:
    explicit PageActivity(AnswerPage* page)
    {
        const auto count = [this] { ++m_events; };
        QObject::connect(page, &AnswerPage::navigationRefused, &m_context, count);
        QObject::connect(page, &QWebEnginePage::urlChanged, &m_context, count);
        QObject::connect(page, &QWebEnginePage::loadStarted, &m_context, count);
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, &m_context, count);
        appLog().setSink([this](AppLog::Level, const QString& line) {
            std::fprintf(stderr, "log: %s\n", qPrintable(line));
            if (line.startsWith(QLatin1String("The answer page")) || line.startsWith(QLatin1String("Not opening")))
                ++m_events;
        });
    }
    ~PageActivity() { appLog().setSink({}); }

    int events() const { return m_events; }

private:
    QObject m_context;
    int m_events = 0;
};

class AnswerPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<ResultView>();
        view->setWindowTitle(QStringLiteral("answer page test"));
        view->setGeometry(200, 200, 560, 420);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        waitUntilLoaded(*view);
    }

    AnswerPage* page() const { return static_cast<AnswerPage*>(view->webView()->page()); }

    std::unique_ptr<ResultView> view;
};

} // namespace

TEST_F(AnswerPageTest, EveryKindOfLinkClickLeavesThePageWorking)
{
    // The browser is not started: web and mail links are recorded.
    UrlRecorder browser({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")});
    const struct {
        const char* text;
        const char* target;
    } links[] = {
        {"relative", "page.html"},
        {"empty", ""},
        {"query", "?q=1"},
        {"fragment", "#part"},
        {"protocol relative", "//127.0.0.1:9/x"},
        // Targets cmark empties.
        {"script", "javascript:document.body.remove()"},
        {"file", "file:///etc/hostname"},
        {"data page", "data:text/html;base64,PGgxPng8L2gxPg=="},
        // Targets the engine blocks or follows by itself.
        {"data image", "data:image/png;base64,iVBORw0KGgo="},
        {"about", "about:blank"},
        {"engine page", "chrome://version"},
        {"web", "https://example.org/page"},
    };
    QString answer = QStringLiteral("# Links\n\n");
    for (const auto& link : links)
        answer += QStringLiteral("- [%1](%2)\n").arg(QString::fromUtf8(link.text), QString::fromUtf8(link.target));

    int round = 0;
    for (const auto& link : links) {
        const QString text = QString::fromUtf8(link.text);
        SCOPED_TRACE(link.text);
        render(*view, answer + QStringLiteral("\nround %1").arg(round));
        ASSERT_TRUE(processEventsUntil([&] {
            return view->isPageLoaded() && contentText(*view).trimmed().endsWith(QStringLiteral("round %1").arg(round));
        }));
        const std::optional<QPoint> centre = linkCentre(*view, text);
        ASSERT_TRUE(centre);

        PageActivity activity(page());
        clickAt(*centre);
        // The page did something about the click.
        ASSERT_TRUE(processEventsUntil([&] { return activity.events() > 0; }, std::chrono::seconds(30)));

        // Whatever it did, a later render shows, on the template.
        ++round;
        render(*view, QStringLiteral("after **%1**").arg(text));
        EXPECT_TRUE(waitForContentText(*view, QStringLiteral("after ") + text))
            << "the page is at " << page()->url().toString().left(80).toStdString() << ", loaded "
            << view->isPageLoaded() << ", template loads " << view->templateLoads() << ", showing \""
            << contentText(*view).toStdString() << "\"";
        EXPECT_TRUE(page()->showsTemplate());
    }
    // Only the web link reached the browser.
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/page"))});
}

TEST_F(AnswerPageTest, ARenderAfterTheRenderProcessIsKilledShows)
{
    // Killed while it shows an answer, and while it shows an error.
    const struct {
        const char* name;
        QString markdown;
        QString error;
        QString shown;
    } cases[] = {
        {"an answer", QStringLiteral("**before**"), QString(), QStringLiteral("before")},
        {"an error", QString(), QStringLiteral("The request timed out."), QStringLiteral("The request timed out.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        render(*view, c.markdown);
        if (!c.error.isEmpty())
            view->showError(c.error);
        ASSERT_TRUE(waitForContentText(*view, c.shown));
        const qint64 pid = page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        QSignalSpy terminated(page(), &QWebEnginePage::renderProcessTerminated);
        const int loads = view->templateLoads();

        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        ASSERT_TRUE(processEventsUntil([&] { return terminated.count() > 0; }));

        // What the page showed comes back by itself, in a new process.
        EXPECT_TRUE(waitForContentText(*view, c.shown));
        EXPECT_EQ(view->templateLoads(), loads + 1);
        EXPECT_NE(page()->renderProcessPid(), pid);

        render(*view, QStringLiteral("after *%1*").arg(QLatin1String(c.name)));
        EXPECT_TRUE(waitForContentText(*view, QStringLiteral("after ") + QLatin1String(c.name)));
    }
}

namespace {

// A local web server that answers every request with an empty page and
// notes the paths asked for.
class Listener : public QTcpServer {
public:
    Listener()
    {
        EXPECT_TRUE(listen(QHostAddress::LocalHost));
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QList<QByteArray> words = request.left(request.indexOf('\n')).split(' ');
                    if (words.size() >= 2)
                        paths << QString::fromUtf8(words[1]);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString address(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

    QStringList paths;
};

// Everything a page could load from elsewhere, all pointing at `listener`.
QString fetchingHtml(const Listener& listener, const QString& fileAddress)
{
    return QStringLiteral(
               "<img src=\"%1\"><img srcset=\"%2 2x\"><link rel=\"stylesheet\" href=\"%3\">"
               "<style>@import url(\"%4\"); #content { background-image: url(\"%5\"); }</style>"
               "<iframe src=\"%6\"></iframe><video poster=\"%7\"></video><object data=\"%8\"></object>"
               "<script src=\"%9\"></script><div style=\"background: url('%10')\">styled</div>"
               "<link rel=\"stylesheet\" href=\"%11\"><link rel=\"prefetch\" href=\"%12\">"
               "<p id=\"end\">end of the answer</p>")
        .arg(listener.address(QStringLiteral("/image")), listener.address(QStringLiteral("/srcset")),
             listener.address(QStringLiteral("/stylesheet")), listener.address(QStringLiteral("/import")),
             listener.address(QStringLiteral("/background")), listener.address(QStringLiteral("/frame")),
             listener.address(QStringLiteral("/poster")), listener.address(QStringLiteral("/object")),
             listener.address(QStringLiteral("/script")))
        .arg(listener.address(QStringLiteral("/inline-style")), fileAddress,
             listener.address(QStringLiteral("/prefetch")));
}

// An answer page whose conversion lets raw HTML through, as if cmark ever
// did: what stands behind the conversion must still hold.
class RawHtmlView : public ResultView {
public:
    QString extraHtml;

protected:
    MarkdownConverter markdownConverter() const override
    {
        return [extra = extraHtml](const QString& markdown) -> std::optional<QString> {
            return markdownToHtml(markdown).value_or(QString()) + extra;
        };
    }
};

// Loads an image from `listener` in a page of the default profile and waits
// until the listener has seen it: requests the pages made before have
// arrived by then.
void waitForControlRequest(Listener& listener)
{
    QWebEnginePage control;
    control.setHtml(QStringLiteral("<img src=\"%1\">").arg(listener.address(QStringLiteral("/control"))));
    ASSERT_TRUE(processEventsUntil([&] { return listener.paths.contains(QStringLiteral("/control")); },
                                   std::chrono::seconds(60)));
}

// A style sheet in a private folder that paints the page red.
QString redStyleSheet(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("red.css"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("body { background-color: rgb(255, 0, 0) !important; }");
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

TEST(AnswerPageIsolationTest, NothingAnAnswerPointsAtIsFetched)
{
    Listener listener;
    QTemporaryDir folder;
    RawHtmlView view;
    view.extraHtml = fetchingHtml(listener, redStyleSheet(folder));
    view.resize(560, 420);
    view.show();
    waitUntilLoaded(view);

    // The way text planted in a capture would send it somewhere: an image
    // whose address carries it. It shows as a link to that address.
    render(view, QStringLiteral("The captured text.\n\n![the secret](%1?the%20captured%20text)\n\n"
                                "![](%2)")
                     .arg(listener.address(QStringLiteral("/markdown-image")),
                          listener.address(QStringLiteral("/untitled-image"))));
    ASSERT_TRUE(processEventsUntil([&] {
        return view.isPageLoaded() && contentText(view).contains(QLatin1String("end of the answer"));
    }));
    EXPECT_EQ(evaluate(view, QStringLiteral("Array.from(document.querySelectorAll('#content a'))"
                                            ".map(a => a.textContent).join('|')"))
                  .toString(),
              QStringLiteral("the secret|") + listener.address(QStringLiteral("/untitled-image")));
    EXPECT_EQ(evaluate(view, QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
              QStringLiteral("rgb(255, 255, 255)"));

    waitForControlRequest(listener);
    EXPECT_EQ(listener.paths, QStringList{QStringLiteral("/control")});
}

TEST(AnswerPageIsolationTest, TheAnswerProfileLetsNoRequestOutOfAnyPage)
{
    // A page of the answer profile without the template and its policy:
    // the profile alone keeps everything in, the network and local files.
    Listener listener;
    QTemporaryDir folder;
    QWebEngineView view;
    auto* page = new AnswerPage(&view);
    view.setPage(page);
    view.resize(560, 420);
    view.show();
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    page->loadTemplate(QStringLiteral("<html><body>") + fetchingHtml(listener, redStyleSheet(folder))
                       + QStringLiteral("<script>fetch('%1').catch(() => {});</script></body></html>")
                             .arg(listener.address(QStringLiteral("/fetch"))));
    ASSERT_TRUE(processEventsUntil([&] { return !loaded.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(evaluate(*page, QStringLiteral("document.getElementById('end').textContent")).toString(),
              QStringLiteral("end of the answer"));
    EXPECT_NE(evaluate(*page, QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
              QStringLiteral("rgb(255, 0, 0)"));

    waitForControlRequest(listener);
    EXPECT_EQ(listener.paths, QStringList{QStringLiteral("/control")});
}

TEST(PreparedResultView, TheFirstPreparationDrawsAPageOnceOffEveryScreenAndReleasesIt)
{
    // The web views shown as windows of their own.
    const auto shownWebWindows = [] {
        QList<QWidget*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<QWebEngineView*>(widget))
                shown.append(widget);
        }
        return shown;
    };
    ResultView::prepareNext();
    const QList<QWidget*> shown = shownWebWindows();
    ASSERT_EQ(shown.size(), 1) << "one page is drawn to set up the engine's drawing";
    const QPointer<QWidget> warmUp(shown.first());
    EXPECT_EQ(static_cast<QWebEngineView*>(warmUp.data())->page()->profile(), AnswerPage::answerProfile())
        << "it keeps nothing on disk and starts no other profile";
    for (const QScreen* screen : QGuiApplication::screens())
        EXPECT_FALSE(screen->geometry().intersects(warmUp->frameGeometry())) << "nobody sees it";
    EXPECT_FALSE(warmUp->isActiveWindow());
    EXPECT_TRUE(processEventsUntil([&] { return warmUp.isNull(); }, std::chrono::seconds(60)))
        << "it goes once it has drawn";
    ASSERT_TRUE(processEventsUntil(&ResultView::isNextPrepared, std::chrono::seconds(60)));

    // The pages made for later windows need no such page.
    QWidget window;
    std::unique_ptr<ResultView> taken(ResultView::takePrepared(&window));
    ResultView::prepareNext();
    EXPECT_TRUE(shownWebWindows().isEmpty());
    ResultView::stopPreparing();
    // Released while idle and prepared for a capture again: the set-up lasts
    // as long as the process.
    ResultView::prepareNext();
    EXPECT_TRUE(shownWebWindows().isEmpty());
    ResultView::stopPreparing();
}

TEST(AnswerPage, AReleasedProfileGoesAndTheNextPageGetsANewOneWithTheSameRules)
{
    const QPointer<QWebEngineProfile> first(AnswerPage::answerProfile());
    // Released from the event loop, as the idle release does.
    QTimer::singleShot(0, &AnswerPage::releaseAnswerProfile);
    EXPECT_TRUE(processEventsUntil([&] { return first.isNull(); }));
    AnswerPage page;
    ASSERT_NE(page.profile(), nullptr);
    EXPECT_TRUE(page.profile()->isOffTheRecord());
    EXPECT_EQ(page.profile()->httpCacheType(), QWebEngineProfile::NoCache);
    EXPECT_EQ(page.profile(), AnswerPage::answerProfile());
}
