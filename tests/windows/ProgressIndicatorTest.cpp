/*
 * Checks ProgressIndicator's life cycle: it is hidden until startAnimation, reports a 40 by 40
 * size hint, draws something while running, and advances currentStep as events are processed.
 * stopAnimation hides it again. hasInk scans every pixel and reports whether any has a nonzero
 * alpha.
 */
#include "support/TaskRunner.h"
#include "windows/ProgressIndicator.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

// Whether the image has any pixel that is not fully transparent.
bool hasInk(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

TEST(ProgressIndicatorTest, SpinsWhileStartedAndIsHiddenWhileStopped)
{
    QWidget parent;
    parent.resize(200, 200);
    auto* indicator = new ProgressIndicator(&parent);
    indicator->resize(indicator->sizeHint());
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(indicator->sizeHint(), QSize(40, 40));
    EXPECT_FALSE(indicator->isVisible());

    indicator->startAnimation();
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(indicator->isAnimating());
    QImage frame(indicator->size(), QImage::Format_ARGB32);
    // The frame starts fully transparent, so any pixel with alpha comes from the indicator's own
    // painting.
    frame.fill(Qt::transparent);
    indicator->render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(hasInk(frame));
    const int step = indicator->currentStep();
    // The step only changes while the event loop runs, so a changed step shows the animation
    // advances without further calls.
    EXPECT_TRUE(test::processEventsUntil([&] { return indicator->currentStep() != step; }));

    indicator->stopAnimation();
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_FALSE(indicator->isAnimating());
}
