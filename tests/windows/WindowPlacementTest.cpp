// Placement arithmetic of result windows, in bottom-left coordinates.
#include "FloatWindowTestSupport.h"
#include "windows/WindowPlacement.h"

#include <gtest/gtest.h>

using namespace orvantix;

namespace {

const QRectF screen1440(0, 0, 1440, 900);

} // namespace

TEST(WindowPlacementTest, CaptureIsFittedIntoTheWindowAndTheImageView)
{
    const struct {
        QSizeF pixels;
        double scale;
        QSizeF content;
        QSizeF image;
    } cases[] = {
        // Shrunk to the width and to the height.
        {{1200, 800}, 0.5, {600, 548}, {378, 252}},
        {{800, 1600}, 0.25, {200, 548}, {126, 252}},
        // A small capture is shown enlarged.
        {{100, 50}, 6, {600, 448}, {504, 252}},
        // Nothing to show: no scaling.
        {{0, 0}, 1, {0, 148}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels.width() << " x " << c.pixels.height());
        EXPECT_DOUBLE_EQ(captureScale(c.pixels), c.scale);
        EXPECT_EQ(floatContentSize(c.pixels), c.content);
        EXPECT_EQ(imageViewImageSize(c.pixels), c.image);
    }
}

TEST(WindowPlacementTest, WindowIsCentredOnTheRegionOrAtTheTopRightAndKeptInsideTheFrame)
{
    const QSizeF capture(1200, 800); // a 600 x 548 window
    const struct {
        const char* name;
        bool todo;
        QRectF region;
        QRectF frame;
        QRectF expected;
    } cases[] = {
        {"centred", false, {700, 400, 200, 200}, screen1440, {500, 226, 600, 548}},
        {"TODO at the top right, whatever the region", true, {0, 0, 10, 10}, screen1440, {820, 332, 600, 548}},
        {"TODO on a frame with a panel and an offset", true, {}, {100, 40, 1300, 800}, {780, 272, 600, 548}},
        {"clamped at the left", false, {50, 400, 100, 200}, screen1440, {0, 226, 600, 548}},
        {"clamped at the right", false, {1400, 400, 100, 200}, screen1440, {840, 226, 600, 548}},
        {"clamped at the bottom", false, {700, -100, 200, 200}, screen1440, {500, 0, 600, 548}},
        {"clamped at the top", false, {700, 800, 200, 200}, screen1440, {500, 352, 600, 548}},
        {"region larger than the screen", false, {-500, -500, 3000, 2000}, screen1440, {700, 226, 600, 548}},
        // Wider or taller than the frame: the left and bottom edges stay on it.
        {"frame narrower than the window", false, {700, 400, 200, 200}, {10, 20, 400, 300}, {10, 20, 600, 548}},
        {"TODO on a frame smaller than the window", true, {}, {10, 20, 400, 300}, {10, 20, 600, 548}},
        // No screen: the zero frame puts the window at the origin.
        {"no screen", false, {700, 400, 200, 200}, QRectF(), {0, 0, 600, 548}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeFloatWindow(capture, c.todo, c.region, c.frame), c.expected);
    }
}

TEST(WindowPlacementTest, WindowIsPlacedAtTheLeastSizeItsContentTakes)
{
    // A wide strip gives 600 x 198, less than an answer window's content
    // needs (image 100, page 300, toolbar 28, two gaps of 8): the window is
    // placed at that height, centred and inside the frame.
    const QSizeF strip(1200, 100);
    EXPECT_EQ(floatContentSize(strip), QSizeF(600, 198));
    EXPECT_EQ(placeFloatWindow(strip, false, {700, 400, 200, 200}, screen1440, {319, 444}),
              QRectF(500, 278, 600, 444));
    // A tall narrow capture widens to the toolbar's least width.
    EXPECT_EQ(placeFloatWindow({100, 2000}, true, {}, screen1440, {319, 264}), QRectF(1101, 332, 319, 548));
    // A minimum below the size changes nothing.
    EXPECT_EQ(placeFloatWindow({1200, 800}, false, {700, 400, 200, 200}, screen1440, {100, 100}),
              QRectF(500, 226, 600, 548));
}

TEST(WindowPlacementTest, ScaleFollowsTheHeightOfAWideFrameAndTheWidthOfATallOne)
{
    const struct {
        QSizeF frame;
        QSizeF original;
        double scale;
    } cases[] = {
        {{900, 822}, {600, 548}, 1.5},  // wider than tall: heights
        {{900, 548}, {600, 548}, 1.0},  // only wider: the height did not change
        {{300, 822}, {600, 548}, 0.5},  // taller than wide: widths
        {{600, 600}, {600, 548}, 1.0},  // square counts as tall
        {{600, 600}, {0, 0}, 1.0},      // no original size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << " x " << c.frame.height());
        EXPECT_DOUBLE_EQ(windowScaleFor(c.frame, c.original), c.scale);
    }
}
