// Takes the README's screenshots: a result window with a rendered answer, a
// TODO window with its editor, and a result window whose request failed, on
// a light and on a dark desktop, each grabbed from the X display the program
// runs on. Run it through scripts/screenshots.sh, which starts a private
// Xvfb display with a window manager.
//
//     window_screenshots <output folder>
//
// With --wayland, on a Wayland session (scripts/wayland-screenshot.sh): the
// result window with its answer over a document window that the compositor
// tiles, the whole screen taken with grim into wayland-result-window.png.
//
//     window_screenshots --wayland <output folder>
#include "support/HeadlessWebEngine.h"
#include "todo/editor/TODOEventView.h"
#include "windows/FloatWindow.h"
#include "windows/ProgressIndicator.h"
#include "windows/ResultView.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QProcess>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <cstdio>

using namespace orvantix;

namespace {

void processEventsFor(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A capture as the region tool would deliver it: part of a document with a
// title and a few lines of text, in pixels.
QImage makeCapture(QSize size, const QString& heading, const QStringList& lines)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xF6, 0xF6, 0xF3));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRect(0, 0, size.width(), 70), QColor(0xE4, 0xE7, 0xEC));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x2B, 0x38));
    painter.drawText(QRect(48, 100, size.width() - 96, 60), Qt::AlignLeft | Qt::AlignVCenter, heading);
    font.setPixelSize(30);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    int y = 190;
    for (const QString& line : lines) {
        painter.drawText(QRect(48, y, size.width() - 96, 44), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += 52;
    }
    return image;
}

bool save(const FloatWindow& window, const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = window.frameGeometry();
    const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The colours of a dark desktop.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    palette.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ToolTipText, QColor(0xF0, 0xF0, 0xF0));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return palette;
}

// A capture of a chart with a caption, for the failed requests.
QImage chartCapture()
{
    return makeCapture(QSize(1200, 700), QStringLiteral("Quarterly sales"),
                       {QStringLiteral("Q1  120   Q2  135   Q3  98   Q4  160"),
                        QStringLiteral("Which quarter grew the most, and why?")});
}

// A result window whose request failed with `error`, as the capture task
// leaves it: spinner stopped, the error toast, the error on the page.
void fail(FloatWindow& window, const QString& error)
{
    window.progressIndicator()->stopAnimation();
    window.showToast(error, FloatWindow::errorToastDuration, FloatWindow::errorToastHold);
    window.keepErrorShown(error);
}

// The fade and the hold of the toast with the answer's time (seconds).
constexpr double answerTimeToastDuration = 1.0;
constexpr double answerTimeToastHold = 0.5;

// The paragraph capture of the Explain window and its answer.
QImage paragraphCapture()
{
    return makeCapture(QSize(1200, 800), QStringLiteral("Chapter 3: Caching"),
                       {QStringLiteral("A write-back cache defers writes to the backing"),
                        QStringLiteral("store until the cache line is evicted; a"),
                        QStringLiteral("write-through cache writes both at once."),
                        QStringLiteral("Most CPUs use write-back caches for L1 and L2."), QString(),
                        QStringLiteral("Exercise: when is write-through the better choice?")});
}

const QString paragraphAnswer = QStringLiteral(
    "### Write-back vs. write-through\n\n"
    "A **write-back** cache keeps a changed line only in the cache and writes it to memory when the line "
    "is evicted. A **write-through** cache writes to the cache *and* to memory on every store.\n\n"
    "- *Write-back*: fewer memory writes, faster stores, but data is lost on power failure unless "
    "flushed.\n"
    "- *Write-through*: simpler coherence, memory always up to date.\n\n"
    "**When write-through wins:** when other devices read memory directly (`DMA`), or when losing "
    "a write is unacceptable.\n");

// On a Wayland session: the result window over a tiled document window,
// the whole screen as grim takes it.
int waylandScreenshot(const QDir& out)
{
    QLabel document;
    document.setWindowTitle(QStringLiteral("Chapter 3"));
    document.setPixmap(QPixmap::fromImage(paragraphCapture()));
    document.setAlignment(Qt::AlignCenter);
    document.setStyleSheet(QStringLiteral("background: #f6f6f3;"));
    document.show();
    processEventsFor(1500);

    FloatWindow explain(QRectF(), paragraphCapture(), ViewCEvent::captureExplain);
    explain.resultView()->setAccumulatedMarkdown(paragraphAnswer);
    explain.resultView()->renderAccumulatedMarkdown();
    processEventsFor(1500);
    explain.progressIndicator()->stopAnimation();
    explain.showToast(QStringLiteral("1.42 seconds"), answerTimeToastDuration, answerTimeToastHold);
    processEventsFor(3500);

    const QString path = out.filePath(QStringLiteral("wayland-result-window.png"));
    if (QProcess::execute(QStringLiteral("grim"), {QStringLiteral("-s"), QStringLiteral("0.5"), path}) != 0) {
        std::fprintf(stderr, "grim could not write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    test::prepareHeadlessWebEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList arguments = QApplication::arguments().mid(1);
    const bool wayland = arguments.removeAll(QStringLiteral("--wayland")) > 0;
    const QDir out(arguments.isEmpty() ? QStringLiteral("docs") : arguments.first());
    if (wayland)
        return waylandScreenshot(out);
    const QRectF screen = FloatWindow::visibleFrame();

    // An Explain window over a paragraph, with its answer rendered.
    FloatWindow explain(QRectF(screen.center().x() - 500, screen.center().y() - 200, 400, 300), paragraphCapture(),
                        ViewCEvent::captureExplain);
    explain.resultView()->setAccumulatedMarkdown(paragraphAnswer);
    explain.resultView()->renderAccumulatedMarkdown();

    // A TODO window for a meeting in an e-mail, as a calendar event.
    const QImage mail = makeCapture(
        QSize(1200, 600), QStringLiteral("Re: Design review"),
        {QStringLiteral("Hi all, the design review moves to Thursday,"),
         QStringLiteral("14 March, 15:00 to 16:00, in room 4B."),
         QStringLiteral("Please bring the latency numbers. - Mia")});
    FloatWindow todo(QRectF(), mail, ViewCEvent::captureTODO);
    const QDateTime start(QDate(2025, 3, 14), QTime(15, 0));
    EventResponse item;
    item.title = QStringLiteral("Design review (room 4B)");
    item.description = QStringLiteral("Bring the latency numbers.");
    item.todoStoreID = QStringLiteral("work");
    item.startDate = start;
    item.endDate = start.addSecs(3600);
    item.saveReason = SaveReason::calendar;
    TODOsData lists{{{QStringLiteral("calendar"), QStringLiteral("Local - Calendar"), QStringLiteral("#1E90FF"), true},
                     {QStringLiteral("work"), QStringLiteral("Local - Work"), QStringLiteral("#2E8B57"), false}},
                    0};

    processEventsFor(1500);
    // The time the answer took shows as the capture shows it: a toast that
    // fades in over a second, holds half a second and fades out. The
    // pictures show the windows as they stay, once it has gone.
    explain.progressIndicator()->stopAnimation();
    explain.showToast(QStringLiteral("1.42 seconds"), answerTimeToastDuration, answerTimeToastHold);
    todo.progressIndicator()->stopAnimation();
    todo.todoEventView()->configureEvent(lists, item);
    todo.showToast(QStringLiteral("2.07 seconds"), answerTimeToastDuration, answerTimeToastHold);
    processEventsFor(3500);

    const QString missingKey =
        QStringLiteral("Follow the instructions at https://platform.openai.com/api-keys to get an API key.");

    bool ok = save(explain, out.filePath(QStringLiteral("result-window.png")))
        && save(todo, out.filePath(QStringLiteral("todo-window.png")));
    explain.hide();
    todo.hide();

    // A failed request on a light desktop, while its toast is held.
    FloatWindow failed(QRectF(screen.center().x() - 100, screen.center().y() - 150, 400, 300), chartCapture(),
                       ViewCEvent::captureSummary);
    processEventsFor(1500);
    fail(failed, missingKey);
    processEventsFor(6000);
    ok = ok && save(failed, out.filePath(QStringLiteral("error-window.png")));
    failed.hide();

    // The same on a dark desktop, once the toast has faded: the page still
    // says what happened.
    QApplication::setPalette(darkPalette());
    FloatWindow dark(QRectF(screen.center().x() - 100, screen.center().y() - 150, 400, 300), chartCapture(),
                     ViewCEvent::captureSummary);
    processEventsFor(1500);
    fail(dark, QStringLiteral("The request timed out."));
    processEventsFor(12000);
    ok = ok && save(dark, out.filePath(QStringLiteral("error-window-dark.png")));
    return ok ? 0 : 1;
}
