// The region tool's own parts: the geometry of a drag, the region's pixels on
// scaled screens, the line it prints, writing the file; and the program's
// command line and failure statuses.
#include "platform/ChildProcess.h"
#include "platform/screencapture/CaptureGeometry.h"
#include "platform/screencapture/RegionFile.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

using namespace orvantix;
using namespace orvantix::screencapture;

// dragRegion orders the two corners so the drag can start at any of them, then clips to the
// screen. Dragging from (1800,1000) to (2500,1500) is cut at 1920x1080 to 120x80. Dragging from
// (50,50) up-left past the origin becomes (0,0,50,50). Fractional points are kept as they are.
TEST(CaptureGeometry, DragRegionFromEitherCornerClippedToTheScreen)
{
    const QRectF screen(0, 0, 1920, 1080);
    struct Case {
        QPointF from, to;
        QRectF expected;
    };
    const QList<Case> cases = {
        {{100, 100}, {300, 250}, {100, 100, 200, 150}},
        {{300, 250}, {100, 100}, {100, 100, 200, 150}},
        {{300, 100}, {100, 250}, {100, 100, 200, 150}},
        {{10.5, 20.25}, {11, 21}, {10.5, 20.25, 0.5, 0.75}},
        {{1800, 1000}, {2500, 1500}, {1800, 1000, 120, 80}},
        {{50, 50}, {-40, -10}, {0, 0, 50, 50}},
        {{70, 70}, {70, 70}, {70, 70, 0, 0}},
    };
    // The message names the start corner of a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(dragRegion(c.from, c.to, screen), c.expected) << c.from.x() << "," << c.from.y();
}

// imageRegion scales screen points by the image-to-screen ratio and rounds outward to whole
// pixels. At scale 1.5, (10,10,101,33) becomes (15,15,151.5,49.5); its right edge 166.5 rounds up
// to 167, giving a width of 152. A sliver from 10.2 to 10.5 still covers pixel 10, and an empty
// region gives an empty rectangle.
TEST(CaptureGeometry, ImageRegionAtTheScreensNativeResolution)
{
    struct Case {
        const char* name;
        QRectF region;
        QSizeF screen;
        QSize image;
        QRect expected;
    };
    const QList<Case> cases = {
        {"scale 1", {100, 100, 200, 150}, {1920, 1080}, {1920, 1080}, {100, 100, 200, 150}},
        {"scale 2", {100, 100, 200, 150}, {1440, 900}, {2880, 1800}, {200, 200, 400, 300}},
        {"scale 1.5", {10, 10, 101, 33}, {1280, 720}, {1920, 1080}, {15, 15, 152, 50}},
        {"half a point at scale 1 still takes a pixel", {10.2, 5, 0.3, 10}, {100, 100}, {100, 100}, {10, 5, 1, 10}},
        {"at the far edge", {99.6, 0, 0.4, 10}, {100, 100}, {100, 100}, {99, 0, 1, 10}},
        {"empty region", {10, 10, 0, 5}, {100, 100}, {100, 100}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageRegion(c.region, c.screen, c.image), c.expected);
    }
}

// The second line shows whole numbers written without decimals, 12.5 and 0.25 kept as they are,
// and -0.0001 printed as 0.
TEST(CaptureGeometry, CaptureRectLine)
{
    EXPECT_EQ(captureRectLine({100, 100, 200, 150}), "captureRect = (100, 100, 200, 150)");
    EXPECT_EQ(captureRectLine({-1920, -0.0001, 12.5, 0.25}), "captureRect = (-1920, 0, 12.5, 0.25)");
}

// replaceFile returns an empty string on success and a non-empty message on failure, which is how
// every check here reads it.
TEST(RegionFile, WritesAPrivateFileReplacingWhatIsThereWithoutFollowingLinks)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/orvantix-temp-screenshot-1.png";
    ASSERT_EQ(replaceFile(path, "first"), "");
    // The new file must be readable and writable by its owner only, checked on the path itself.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A second capture with the same name writes over the first.
    ASSERT_EQ(replaceFile(path, "second"), "");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");

    // A link planted at the path is replaced; its target stays untouched.
    const QString target = dir.path() + "/target";
    // An empty target lets its size show later that nothing was written through the link.
    QFile(target).open(QIODevice::WriteOnly);
    const QString linked = dir.path() + "/linked.png";
    ASSERT_TRUE(QFile::link(target, linked));
    // Replacing the link must leave a regular file at linked.png while the target stays at 0
    // bytes.
    ASSERT_EQ(replaceFile(linked, "png"), "");
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(QFileInfo(target).size(), 0);

    // Failures leave nothing behind.
    EXPECT_NE(replaceFile(dir.path() + "/missing/shot.png", "png"), "");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    EXPECT_NE(replaceFile(dir.path() + "/folder.png", "png"), "");
    // The listing includes hidden entries, so any leftover from the failed writes, hidden or not,
    // would appear beside the four expected names.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"folder.png", "linked.png", "orvantix-temp-screenshot-1.png", "target"}));
}

// Runs the built tool from the test's own folder on the offscreen Qt platform. Each malformed
// command line must exit with status 2 and leave no file.
TEST(ScreenCaptureTool, WrongCommandLinesExitNonZeroWithoutAFile)
{
    QTemporaryDir dir;
    const QString tool = QCoreApplication::applicationDirPath() + "/orvantix-screencapture";
    const QString out = dir.path() + "/shot.png";
    struct Case {
        QStringList arguments;
        int status;
    };
    const QList<Case> cases = {
        {{"-x", "-o", out}, 2},            // not interactive
        {{"-x", "-i", "-o"}, 2},           // no file
        {{"-x", "-i", "-q", out}, 2},      // unknown option
        {{"-i", out, out + "2"}, 2},       // two files
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The status is shared and atomic because the exit handler holds its own copy and may run
        // on another thread; -1 means the tool has not exited yet.
        auto status = std::make_shared<std::atomic<int>>(-1);
        platform::ChildProcessLauncher::instance().start(
            tool, c.arguments, {"QT_QPA_PLATFORM=offscreen"},
            [status](const platform::ChildProcessExit& exit) { *status = exit.exitedNormally ? exit.status : 128; });
        // Stops the test if the wait fails, rather than comparing a status still at -1.
        ASSERT_TRUE(test::processEventsUntil([&] { return *status != -1; }));
        EXPECT_EQ(*status, c.status);
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST(ScreenCaptureTool, ExitsAtOnceWhenTheProgramThatAskedHasAlreadyEnded)
{
    // The program that asked names itself; a tool whose parent is another
    // process (here: the asking program ended and the tool was handed on)
    // shows nothing and fails.
    QTemporaryDir dir;
    const QString tool = QCoreApplication::applicationDirPath() + "/orvantix-screencapture";
    const QString out = dir.path() + "/shot.png";
    auto status = std::make_shared<std::atomic<int>>(-1);
    // The variable names an asking program other than this test, which is the tool's real parent,
    // so the tool must refuse.
    platform::ChildProcessLauncher::instance().start(
        tool, {"-x", "-i", "-o", out}, {"QT_QPA_PLATFORM=offscreen", "ORVANTIX_CAPTURE_PARENT=1"},
        [status](const platform::ChildProcessExit& exit) { *status = exit.exitedNormally ? exit.status : 128; });
    // Waits up to 30 seconds. Status 3 sets this refusal apart from the 2 that the command-line
    // errors give.
    ASSERT_TRUE(test::processEventsUntil([&] { return *status != -1; }, std::chrono::seconds(30)));
    EXPECT_EQ(*status, 3);
    EXPECT_FALSE(QFile::exists(out));
}
