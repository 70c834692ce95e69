// The zoom steps of a result window: whole percents whatever binary
// rounding does, the limits, and the frames about the centre.
#include "FloatWindowTestSupport.h"
#include "QStringPrinter.h"
#include "windows/WindowZoom.h"

#include <gtest/gtest.h>

using namespace orvantix;

namespace {

const QRectF original(500, 226, 600, 548);

} // namespace

TEST(WindowZoom, StepsLandOnWholePercentsWhereNaiveArithmeticMissesThem)
{
    // floor((s ± 0.25) × 100) / 100 computed in doubles gives the values in
    // the comments; a step must give the whole percent instead.
    const struct {
        double scale;
        bool in;
        double expected;
    } cases[] = {
        {0.82, true, 1.07},  // 1.06
        {1.76, true, 2.01},  // 2.0
        {0.41, true, 0.66},  // 0.65
        {0.57, false, 0.32}, // 0.31
        {1.13, false, 0.88}, // 0.87
        {2.01, false, 1.76}, // 1.75
        // After a resize the factor is arbitrary; a step rounds it down.
        {1.1, true, 1.35},
        {1.1, false, 0.85},
        {1.0999, true, 1.34},
        {0.5, false, 0.25},
        {2.25, true, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << (c.in ? " in" : " out"));
        const auto step = c.in ? WindowZoom::zoomIn(c.scale, original, original)
                               : WindowZoom::zoomOut(c.scale, original, original);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->scale, c.expected);
    }
}

TEST(WindowZoom, NoStepBeyondTheLimits)
{
    EXPECT_FALSE(WindowZoom::zoomIn(2.5, original, original));
    EXPECT_FALSE(WindowZoom::zoomIn(2.26, original, original));
    EXPECT_FALSE(WindowZoom::zoomOut(0.25, original, original));
    EXPECT_FALSE(WindowZoom::zoomOut(0.4999, original, original)); // 24 %
}

TEST(WindowZoom, ToastShowsTheWholePercent)
{
    const struct {
        double scale;
        const char* text;
    } cases[] = {{1.25, "125%"}, {0.29, "29%"}, {1.13, "113%"}, {2.01, "201%"}, {1.0999, "109%"}, {0.25, "25%"}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowZoom::toastText(c.scale), QLatin1String(c.text)) << c.scale;
}

TEST(WindowZoom, FramesMoveByAnEighthOfTheOriginalSize)
{
    // From the placed frame at 100 %: grows about its centre.
    const auto in = WindowZoom::zoomIn(1.0, original, original);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->frame, QRectF(425, 157.5, 750, 685));
    EXPECT_EQ(in->frame.center(), original.center());

    // From a dragged frame of another size: the size comes from the
    // original, the move is still an eighth of it.
    const QRectF dragged(100, 50, 700, 640);
    const auto out = WindowZoom::zoomOut(1.25, dragged, original);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->frame, QRectF(175, 118.5, 600, 548));

    // Reset moves the origin by half the size difference the factor implies.
    const auto reset = WindowZoom::reset(1.5, QRectF(350, 89, 900, 822), original);
    EXPECT_EQ(reset.scale, 1.0);
    EXPECT_EQ(reset.frame, QRectF(500, 226, 600, 548));
    EXPECT_EQ(WindowZoom::reset(1.0, dragged, original).frame, QRectF(100, 50, 600, 548));
}
