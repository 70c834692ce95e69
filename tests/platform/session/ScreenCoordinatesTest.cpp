/*
 * Tests conversions between Qt's global coordinates and two systems anchored at the primary
 * screen: one with its origin at the primary's top-left corner and y growing down, one at its
 * bottom-left corner with y growing up. It also covers device-to-logical pixel scaling per screen,
 * a half-open point-in-rectangle test, and the live screen list and mouse position. Each
 * conversion is checked against its inverse.
 */
#include "platform/session/ScreenCoordinates.h"

#include <QCursor>
#include <gtest/gtest.h>

using namespace orvantix::platform;
namespace SC = orvantix::platform::ScreenCoordinates;

// Worked example with the primary at (1280, 200), 1080 high: Qt point (1380, 230) becomes top-left
// (100, 30) and bottom-left (100, 1080 - 30 = 1050). Point (10, 0) becomes (-1270, -200), and its
// bottom-left y is 1080 - (-200) = 1280.
TEST(ScreenCoordinates, PointsBetweenQtAndThePrimaryScreensCorners)
{
    // The second desktop has the primary screen right of a taller screen.
    struct Case {
        const char* name;
        QRectF primary;
        QPointF qt, topLeft, bottomLeft;
    };
    const Case cases[] = {
        {"primary at the origin, its top-left corner", {0, 0, 1920, 1080}, {0, 0}, {0, 0}, {0, 1080}},
        {"primary at the origin, inside", {0, 0, 1920, 1080}, {100, 30}, {100, 30}, {100, 1050}},
        {"offset primary, inside", {1280, 200, 1920, 1080}, {1380, 230}, {100, 30}, {100, 1050}},
        {"offset primary, point on the screen left of it", {1280, 200, 1920, 1080}, {10, 0}, {-1270, -200},
         {-1270, 1280}},
    };
    // All six directions are checked per case, so each function and its inverse must agree on the
    // same point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SC::topLeftFromQt(c.qt, c.primary), c.topLeft);
        EXPECT_EQ(SC::qtFromTopLeft(c.topLeft, c.primary), c.qt);
        EXPECT_EQ(SC::bottomLeftFromQt(c.qt, c.primary), c.bottomLeft);
        EXPECT_EQ(SC::qtFromBottomLeft(c.bottomLeft, c.primary), c.qt);
        EXPECT_EQ(SC::topLeftFromBottomLeft(c.bottomLeft, c.primary), c.topLeft);
        EXPECT_EQ(SC::bottomLeftFromTopLeft(c.topLeft, c.primary), c.bottomLeft);
    }
}

TEST(ScreenCoordinates, RectanglesKeepTheirCornerInEachSystem)
{
    const QRectF primary(1280, 200, 1920, 1080);
    const QRectF qt(1380, 230, 400, 300);
    EXPECT_EQ(SC::topLeftFromQt(qt, primary), QRectF(100, 30, 400, 300));
    EXPECT_EQ(SC::qtFromTopLeft(QRectF(100, 30, 400, 300), primary), qt);
    // In bottom-left coordinates the origin is the rectangle's bottom-left corner:
    // 1080 - (30 + 300).
    EXPECT_EQ(SC::bottomLeftFromQt(qt, primary), QRectF(100, 750, 400, 300));
    EXPECT_EQ(SC::qtFromBottomLeft(QRectF(100, 750, 400, 300), primary), qt);
}

// Each point is scaled about its own screen's device origin. (200, 100) lies on the 2x screen and
// halves to (100, 50). (2600, 100) lies on the 1x screen starting at 2560, giving 2560 + 40 / 1 =
// 2600, so it is unchanged.
TEST(ScreenCoordinates, DevicePixelsScaleFromTheOriginOfTheirScreen)
{
    // A 2x primary screen, 1280x720 logical at the origin, and a 1x screen
    // right of it, starting where the primary's 2560 device pixels end.
    const std::vector<ScreenScale> screens{{{0, 0, 1280, 720}, 2.0}, {{2560, 0, 1920, 1080}, 1.0}};
    EXPECT_EQ(SC::logicalFromDevice(QPointF(200, 100), screens), QPointF(100, 50));
    EXPECT_EQ(SC::logicalFromDevice(QRectF(200, 100, 800, 600), screens), QRectF(100, 50, 400, 300));
    EXPECT_EQ(SC::logicalFromDevice(QPointF(2600, 100), screens), QPointF(2600, 100));
    EXPECT_EQ(SC::deviceFromLogical(QPointF(100, 50), screens), QPointF(200, 100));
    EXPECT_EQ(SC::deviceFromLogical(QPointF(2600, 100), screens), QPointF(2600, 100));
    // Off every screen: the first screen's ratio; without screens: unchanged.
    EXPECT_EQ(SC::logicalFromDevice(QPointF(-20, -40), screens), QPointF(-10, -20));
    EXPECT_EQ(SC::logicalFromDevice(QPointF(7, 9), {}), QPointF(7, 9));
}

// The left and top edges count as inside and the right and bottom edges as outside: x = 40 and y =
// 60 both miss.
TEST(ScreenCoordinates, ContainsIsHalfOpen)
{
    const QRectF r(10, 20, 30, 40); // x 10..40, y 20..60
    const std::pair<QPointF, bool> cases[] = {
        {{10, 20}, true},  {{39.9, 59.9}, true}, {{40, 30}, false}, {{20, 60}, false},
        {{9.9, 30}, false}, {{20, 19.9}, false},
    };
    for (const auto& [point, inside] : cases) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        EXPECT_EQ(SC::containsHalfOpen(r, point), inside);
        // A rectangle given with a negative size is its normalised form.
        EXPECT_EQ(SC::containsHalfOpen(QRectF(40, 60, -30, -40), point), inside);
    }
    // A rectangle of zero size contains nothing, not even its own corner.
    EXPECT_FALSE(SC::containsHalfOpen(QRectF(10, 20, 0, 0), QPointF(10, 20)));
}

// Runs against the real screens. The first frame is the primary moved to the origin. A cursor
// placed 100, 50 from the primary's top-left reads as (100, height - 50), e.g. (100, 1030) on a
// 1080-high screen.
TEST(ScreenCoordinates, TheMouseAndTheScreensInBottomLeftCoordinates)
{
    const QRectF primary = SC::primaryScreenGeometry();
    ASSERT_FALSE(primary.isEmpty());
    const std::vector<orvantix::platform::ScreenFrame> frames = SC::screenFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().frame, QRectF(QPointF(0, 0), primary.size()));

    QCursor::setPos(QPoint(int(primary.x()) + 100, int(primary.y()) + 50));
    EXPECT_EQ(SC::mouseLocation(), QPointF(100, primary.height() - 50));
}
