// The region tool's own parts: the geometry of a drag on plain and scaled
// screens, the line it prints, writing the file; and the program's command
// line and failure statuses.
#include "platform/capture/ChildProcess.h"
#include "platform/capture/screencapture/CaptureGeometry.h"
#include "platform/capture/screencapture/RegionFile.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sys/stat.h>

using namespace orvantix;
using namespace orvantix::screencapture;

// A drag becomes an inclusive pixel rectangle, whatever its direction. Points are scaled by image
// size over screen size, floored to a pixel and clamped to the image. For scale 2, (150.5, 100)
// becomes (301, 200) and (350, 199.5) becomes (700, 399), giving 400 by 200. Beyond the screen,
// 2500 clamps to 1919, so the width is 1919-1800+1=120. An empty image gives an empty rectangle.
TEST(CaptureGeometry, ADragTakesThePixelsUnderBothEndsAndAllBetween)
{
    struct Case {
        const char* name;
        QPointF from, to;
        QSizeF screen;
        QSize image;
        QRect expected;
    };
    const QList<Case> cases = {
        {"scale 1", {100, 100}, {299, 249}, {1920, 1080}, {1920, 1080}, {100, 100, 200, 150}},
        {"from the far corner", {299, 249}, {100, 100}, {1920, 1080}, {1920, 1080}, {100, 100, 200, 150}},
        {"from another corner", {299, 100}, {100, 249}, {1920, 1080}, {1920, 1080}, {100, 100, 200, 150}},
        {"the pixel under a point inside it", {100.9, 100.2}, {299.5, 249.99}, {1920, 1080}, {1920, 1080},
         {100, 100, 200, 150}},
        {"corner to corner: every pixel", {0, 0}, {1919, 1079}, {1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
        {"beyond the screen: its last pixel", {1800, 1000}, {2500, 1500}, {1920, 1080}, {1920, 1080},
         {1800, 1000, 120, 80}},
        {"before it: its first", {50, 50}, {-40, -10}, {1920, 1080}, {1920, 1080}, {0, 0, 51, 51}},
        {"one pixel", {70, 70}, {70, 70}, {1920, 1080}, {1920, 1080}, {70, 70, 1, 1}},
        // Device pixels arrive divided by the scale.
        {"scale 2", {150.5, 100}, {350, 199.5}, {960, 540}, {1920, 1080}, {301, 200, 400, 200}},
        {"scale 2, corner to corner", {0, 0}, {959.5, 539.5}, {960, 540}, {1920, 1080}, {0, 0, 1920, 1080}},
        {"scale 1.5", {301 / 1.5, 202 / 1.5}, {700 / 1.5, 500 / 1.5}, {1280, 720}, {1920, 1080},
         {301, 202, 400, 299}},
        {"scale 1.5, corner to corner", {0, 0}, {1919 / 1.5, 1079 / 1.5}, {1280, 720}, {1920, 1080},
         {0, 0, 1920, 1080}},
        {"scale 1.25", {1 / 1.25, 3 / 1.25}, {1534 / 1.25, 863 / 1.25}, {1536, 864}, {1920, 1080},
         {1, 3, 1534, 861}},
        {"no picture", {1, 1}, {5, 5}, {100, 100}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragPixels(c.from, c.to, c.screen, c.image), c.expected);
    }
}

// logicalRegion turns pixels into points, and captureRectLine prints them. The round trip must
// survive printing precision at common scales.
TEST(CaptureGeometry, TheRegionInPointsGivesBackExactlyItsPixels)
{
    // What the tool prints, read back and multiplied by the scale, is the
    // region's pixels again, for every pixel edge of a 1920 by 1080 screen.
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        const QSize image(1920, 1080);
        const QSizeF screen = QSizeF(image) / scale;
        for (int edge = 0; edge < image.width(); ++edge) {
            // The left edge goes from 0 to 1919, with the width shrinking to match, while the top
            // and height follow edge modulo 1080. Every edge position is met.
            const QRect pixels(edge, image.height() - 1 - edge % image.height(), image.width() - edge,
                               1 + edge % image.height());
            const QString line = captureRectLine(logicalRegion(pixels, screen, image));
            // Takes the text between the first '(' and the closing ')' and splits it into the four
            // printed numbers.
            const QStringList numbers = line.mid(line.indexOf('(') + 1).chopped(1).split(", ");
            ASSERT_EQ(numbers.size(), 4) << line.toStdString();
            const auto device = [scale](const QString& number) { return int(std::lround(number.toDouble() * scale)); };
            ASSERT_EQ(QRect(device(numbers[0]), device(numbers[1]), device(numbers[2]), device(numbers[3])), pixels)
                << line.toStdString();
        }
    }
    // Pixels 301 to 701 and 202 to 501 (exclusive right and bottom edges) divided by 1.5.
    EXPECT_EQ(logicalRegion({301, 202, 400, 299}, {1280, 720}, {1920, 1080}),
              QRectF(QPointF(301 / 1.5, 202 / 1.5), QPointF(701 / 1.5, 501 / 1.5)));
    EXPECT_EQ(logicalRegion({0, 0, 1920, 1080}, {960, 540}, {1920, 1080}), QRectF(0, 0, 960, 540));
    EXPECT_EQ(logicalRegion({}, {960, 540}, {1920, 1080}), QRectF());
}

TEST(CaptureGeometry, CaptureRectLine)
{
    // Whole numbers print without decimals, and -0.0001 prints as 0, while 12.5 and 0.25 keep
    // their fractions.
    EXPECT_EQ(captureRectLine({100, 100, 200, 150}), "captureRect = (100, 100, 200, 150)");
    EXPECT_EQ(captureRectLine({-1920, -0.0001, 12.5, 0.25}), "captureRect = (-1920, 0, 12.5, 0.25)");
}

// replaceFile returns an empty string on success and a message on failure. The new file has mode
// 0600.
TEST(RegionFile, WritesAPrivateFileReplacingWhatIsThereWithoutFollowingLinks)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/orvantix-temp-screenshot-1.png";
    ASSERT_EQ(replaceFile(path, "first"), "");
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
    // Creates the empty file the link will point to.
    QFile(target).open(QIODevice::WriteOnly);
    const QString linked = dir.path() + "/linked.png";
    ASSERT_TRUE(QFile::link(target, linked));
    // The link is replaced by a regular file, and the target keeps its size of 0.
    ASSERT_EQ(replaceFile(linked, "png"), "");
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(QFileInfo(target).size(), 0);

    // Failures leave nothing behind.
    EXPECT_NE(replaceFile(dir.path() + "/missing/shot.png", "png"), "");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    EXPECT_NE(replaceFile(dir.path() + "/folder.png", "png"), "");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"folder.png", "linked.png", "orvantix-temp-screenshot-1.png", "target"}));
}

TEST(ScreenCaptureTool, WrongCommandLinesExitNonZeroWithoutAFile)
{
    QTemporaryDir dir;
    // The tool is expected next to the test program.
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
        // -1 means no report yet. A death by signal is stored as 128, so it cannot be mistaken for
        // the missing report or for status 2.
        auto status = std::make_shared<std::atomic<int>>(-1);
        platform::ChildProcessLauncher::instance().start(
            tool, c.arguments, {"QT_QPA_PLATFORM=offscreen"},
            [status](const platform::ChildProcessExit& exit) { *status = exit.exitedNormally ? exit.status : 128; });
        // The tool runs with Qt's offscreen platform so it needs no display; each bad command line
        // must exit with 2 and leave no file.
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
    platform::ChildProcessLauncher::instance().start(
        tool, {"-x", "-i", "-o", out}, {"QT_QPA_PLATFORM=offscreen", "ORVANTIX_CAPTURE_PARENT=1"},
        [status](const platform::ChildProcessExit& exit) { *status = exit.exitedNormally ? exit.status : 128; });
    // Waits up to 30 seconds; the tool must exit with status 3 and write nothing.
    ASSERT_TRUE(test::processEventsUntil([&] { return *status != -1; }, std::chrono::seconds(30)));
    EXPECT_EQ(*status, 3);
    EXPECT_FALSE(QFile::exists(out));
}
