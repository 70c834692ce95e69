// The whole region capture on the X display: the manager starts the real
// region tool, xdotool drags or cancels as a user would, and the handler sees
// the result.
#include "KnownTextWindow.h"
#include "app/ScreenshotManager.h"
#include "results/TextRecognitionService.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using namespace orvantix;

namespace {

struct Delivery {
    QUrl file;
    std::optional<QRectF> rect;
    ViewCEvent event;
};

class ScreenCaptureEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        manager.setEventHandler([this](const QUrl& file, std::optional<QRectF> rect, ViewCEvent event) {
            deliveries.push_back({file, rect, event});
        });

        test::showKnownTextWindow(window);
    }

    void TearDown() override
    {
        // Never leave a tool behind on the display.
        test::endRegionTools();
    }

    // `pixels` of the display in this process's logical coordinates.
    static QRectF logicalRect(const QRect& pixels, double ratio)
    {
        return {pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio};
    }

    static void expectNear(const QRectF& actual, const QRectF& expected, double tolerance)
    {
        EXPECT_NEAR(actual.x(), expected.x(), tolerance);
        EXPECT_NEAR(actual.y(), expected.y(), tolerance);
        EXPECT_NEAR(actual.width(), expected.width(), tolerance);
        EXPECT_NEAR(actual.height(), expected.height(), tolerance);
    }

    void startAndWaitForOverlay(ViewCEvent event)
    {
        manager.runCaptureTool(event);
        // Starting a Qt program can take many seconds on a busy machine.
        ASSERT_TRUE(test::processEventsUntil(test::regionToolShown, std::chrono::seconds(60)))
            << "the region tool did not show its overlay";
    }

    QStringList capturesLeft() const
    {
        return QDir(runtime.path() + "/orvantix").entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir runtime;
    ScreenshotManager manager;
    std::vector<Delivery> deliveries;
    QLabel window;
};

} // namespace

TEST_F(ScreenCaptureEndToEnd, DraggedRegionArrivesAsFileRectangleAndEvent)
{
    // 420 by 120 points of the known text, counted in the device pixels the
    // mouse moves in (more of them on a scaled screen), from a pixel that no
    // whole point names there.
    const double ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const QRect pixels(test::pixelOffWholePoints(test::devicePixel(window.mapToGlobal(QPointF(10, 10))), ratio),
                       QSize(int(std::lround(420 * ratio)), int(std::lround(120 * ratio))));
    const QImage display = test::displayScreenshot();
    ASSERT_FALSE(display.isNull()) << "import could not take the display";

    startAndWaitForOverlay(ViewCEvent::captureExplain);
    ASSERT_TRUE(test::dragWithMouse(pixels.topLeft(), pixels.bottomRight()));
    ASSERT_TRUE(test::processEventsUntil([&] { return !deliveries.empty(); }, std::chrono::seconds(60)));

    const Delivery& delivery = deliveries.front();
    EXPECT_EQ(delivery.event, ViewCEvent::captureExplain);
    // In this program's own points from the top-left corner of the primary
    // screen (at 0,0 here), to the nearest whole point.
    ASSERT_TRUE(delivery.rect);
    expectNear(*delivery.rect, logicalRect(pixels, ratio), 0.5);

    ASSERT_TRUE(delivery.file.isLocalFile());
    const QString path = delivery.file.toLocalFile();
    EXPECT_EQ(QFileInfo(path).absolutePath(), runtime.path() + "/orvantix");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The file holds exactly the pixels the screen showed there.
    const QImage captured(path, "PNG");
    ASSERT_FALSE(captured.isNull());
    EXPECT_EQ(captured.size(), pixels.size()) << "got " << captured.width() << "x" << captured.height();
    EXPECT_TRUE(captured.convertToFormat(QImage::Format_RGB32) == display.copy(pixels))
        << "the PNG differs from the screen's pixels at " << pixels.x() << "," << pixels.y();

    // And its text reads back. (Once is enough: on a scaled screen the same
    // text has more pixels, which only makes the recognition slower.)
    if (ratio == 1) {
        const QString text = test::runTask(TextRecognitionService::shared().recognizeText(captured, true),
                                           std::chrono::seconds(120));
        EXPECT_EQ(text, test::knownText);
    }
}

TEST_F(ScreenCaptureEndToEnd, ADragFromCornerToCornerTakesEveryPixelOfTheScreen)
{
    const QImage display = test::displayScreenshot();
    ASSERT_FALSE(display.isNull()) << "import could not take the display";
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(QGuiApplication::screens().size(), 1);

    startAndWaitForOverlay(ViewCEvent::captureSummary);
    // The mouse goes no further than the last column and the last row.
    ASSERT_TRUE(test::dragWithMouse(QPoint(0, 0), QPoint(display.width() - 1, display.height() - 1)));
    ASSERT_TRUE(test::processEventsUntil([&] { return !deliveries.empty(); }, std::chrono::seconds(60)));

    const Delivery& delivery = deliveries.front();
    ASSERT_TRUE(delivery.rect);
    EXPECT_EQ(*delivery.rect, QRectF(screen->geometry()))
        << "got " << delivery.rect->width() << "x" << delivery.rect->height() << " points";
    const QImage captured(delivery.file.toLocalFile(), "PNG");
    EXPECT_EQ(captured.size(), display.size()) << "got " << captured.width() << "x" << captured.height();
    EXPECT_TRUE(captured.convertToFormat(QImage::Format_RGB32) == display) << "the PNG is not the whole screen";
}

TEST_F(ScreenCaptureEndToEnd, EscapeAClickOrTheRightButtonEndWithoutCallbackOrFile)
{
    const QPoint inside = test::devicePixel(window.mapToGlobal(QPointF(60, 60)));
    const QString x = QString::number(inside.x()), y = QString::number(inside.y());
    struct Case {
        const char* name;
        QStringList action;
    };
    const QList<Case> cases = {
        {"Escape", {"key", "Escape"}},
        {"a click without a drag", {"mousemove", x, y, "click", "1"}},
        {"the right button", {"mousemove", x, y, "click", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAndWaitForOverlay(ViewCEvent::captureTODO);
        // The tool may not hold the keyboard yet when its overlay first shows:
        // repeat until it has gone.
        const bool gone = test::processEventsUntil(
            [&] {
                test::runXdotool(c.action);
                return test::processEventsUntil([] { return !test::regionToolShown(); }, std::chrono::milliseconds(500));
            },
            std::chrono::seconds(60));
        ASSERT_TRUE(gone) << "the overlay stayed";
        ASSERT_TRUE(test::processEventsUntil([] { return test::regionToolProcesses().isEmpty(); },
                                             std::chrono::seconds(30)));
        QTest::qWait(300); // time for a delivery that should not come
        EXPECT_TRUE(deliveries.empty());
        EXPECT_EQ(capturesLeft(), QStringList());
    }
}

TEST_F(ScreenCaptureEndToEnd, TheOverlayGoesWhenTheProgramThatStartedTheToolDies)
{
    // A shell starts the tool and waits for it; killing the shell leaves the
    // tool without the program that wanted the region.
    const QString tool = QCoreApplication::applicationDirPath() + "/orvantix-screencapture";
    QProcess parent;
    parent.start("/bin/sh", {"-c", "\"$0\" -x -i -o \"$1\" & wait", tool, runtime.path() + "/orphan.png"});
    ASSERT_TRUE(test::processEventsUntil(test::regionToolShown, std::chrono::seconds(60)))
        << "the region tool did not show its overlay";

    parent.kill();
    ASSERT_TRUE(parent.waitForFinished(10000));
    EXPECT_TRUE(test::processEventsUntil([] { return !test::regionToolShown(); }, std::chrono::seconds(10)))
        << "the overlay outlived the program that started the tool";
    EXPECT_FALSE(QFile::exists(runtime.path() + "/orphan.png"));
}
