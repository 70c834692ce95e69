// The whole region capture on the X display: the manager starts the real
// region tool, xdotool drags or cancels as a user would, and the handler sees
// the result.
#include "KnownTextWindow.h"
#include "app/ScreenshotManager.h"
#include "app/TextRecognitionService.h"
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
    const QPoint from = window.mapToGlobal(QPoint(10, 10));
    const QSize size(420, 120);
    const QPoint to = from + QPoint(size.width(), size.height());

    startAndWaitForOverlay(ViewCEvent::captureExplain);
    ASSERT_TRUE(test::dragWithMouse(from, to));
    ASSERT_TRUE(test::processEventsUntil([&] { return !deliveries.empty(); }, std::chrono::seconds(60)));

    const Delivery& delivery = deliveries.front();
    EXPECT_EQ(delivery.event, ViewCEvent::captureExplain);
    // Points from the top-left corner of the primary screen (at 0,0 here).
    EXPECT_EQ(delivery.rect, QRectF(QPointF(from), QSizeF(size)));

    ASSERT_TRUE(delivery.file.isLocalFile());
    const QString path = delivery.file.toLocalFile();
    EXPECT_EQ(QFileInfo(path).absolutePath(), runtime.path() + "/orvantix");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The file holds exactly what the screen showed there.
    const QImage captured(path, "PNG");
    ASSERT_FALSE(captured.isNull());
    EXPECT_EQ(captured.size(), size);
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, from.x(), from.y(), size.width(), size.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(captured.convertToFormat(QImage::Format_RGB32), screen);

    // And its text reads back.
    const QString text = test::runTask(TextRecognitionService::shared().recognizeText(captured, true),
                                       std::chrono::seconds(120));
    EXPECT_EQ(text, test::knownText);
}

TEST_F(ScreenCaptureEndToEnd, EscapeAClickOrTheRightButtonEndWithoutCallbackOrFile)
{
    const QPoint inside = window.mapToGlobal(QPoint(60, 60));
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
