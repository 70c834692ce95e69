// The program's windows on the private Wayland session (sway tiles every
// window it is not told to float): a result window floats at its own size and
// stays floating when the user resizes it; what Wayland does not allow
// (showing a window on every desktop, window opacity) is not offered and
// never asked for.
#include "WaylandSession.h"
#include "core/SettingsKeys.h"
#include "support/TestSettings.h"
#include "windows/CaptureImageView.h"
#include "windows/FloatView.h"
#include "windows/FloatWindow.h"

#include <QMouseEvent>
#include <QSizeGrip>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::test;
using namespace orvantix::test::wayland;

namespace {

QImage capture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

class WaylandWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"))
            << "run under scripts/wayland-test-session.sh";
        settings::registerDefaults();
    }

    TestSettings testSettings;
};

TEST_F(WaylandWindows, AResultWindowFloatsAtItsOwnSizeAndStaysFloatingWhenResized)
{
    FloatWindow window(QRectF(300, 300, 400, 300), capture(1200, 800), ViewCEvent::captureExplain);
    // Zoomed in, it grows and floats on.
    expectFloatsAtItsOwnSize(window);
    if (HasFatalFailure())
        return;

    // Once the user takes its grip, any size down to the least size of its
    // content.
    auto* grip = window.findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    QTest::mousePress(grip, Qt::LeftButton);
    QTest::mouseRelease(grip, Qt::LeftButton);
    window.resize(window.minimumSizeHint());
    const auto small = shownAtItsSize(window);
    ASSERT_TRUE(small) << describeWindows().toStdString();
    EXPECT_TRUE(small->floating);
    EXPECT_EQ(small->rect.size(), window.minimumSizeHint()) << describeWindows().toStdString();
}

TEST_F(WaylandWindows, NothingAsksForAnOpacityOrForEveryDesktop)
{
    QtMessages messages;
    auto window = std::make_unique<FloatWindow>(QRectF(300, 300, 400, 300), capture(1200, 800),
                                                ViewCEvent::captureSummary);
    ASSERT_TRUE(shownAtItsSize(*window)) << describeWindows().toStdString();
    QTest::qWait(400); // the opening fade

    // The space button says why it does nothing here, and does nothing.
    QToolButton* space = window->spaceButton();
    ASSERT_NE(space, nullptr);
    EXPECT_FALSE(space->isEnabled());
    EXPECT_TRUE(space->toolTip().contains(QStringLiteral("Wayland"))) << space->toolTip().toStdString();
    QTest::mouseClick(space, Qt::LeftButton);
    EXPECT_EQ(window->spaceMode(), SpaceMode::current);

    // The scroll wheel over the picture, and the mouse held on it, leave the
    // window opaque.
    QWidget* image = window->imageView();
    const QPointF centre = image->rect().center();
    QWheelEvent wheel(centre, image->mapToGlobal(centre), QPoint(), QPoint(0, -960), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(image, &wheel);
    EXPECT_EQ(window->windowOpacity(), 1.0);
    QTest::mousePress(window->contentView(), Qt::LeftButton, {}, QPoint(5, 60));
    QTest::mouseRelease(window->contentView(), Qt::LeftButton, {}, QPoint(5, 60));

    // Faded out as the owner closes it.
    bool closed = false;
    window->fadeWindow(false, [&] { closed = true; });
    ASSERT_TRUE(processEventsUntil([&] { return closed; }, std::chrono::seconds(10)));
    EXPECT_TRUE(window->isHidden());
    window.reset();

    EXPECT_TRUE(messages.containing(QStringLiteral("opacity")).isEmpty())
        << messages.containing(QStringLiteral("opacity")).join(QLatin1Char('\n')).toStdString();
}

} // namespace
