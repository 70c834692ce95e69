// How the user handles a result window, each through its real entry: the
// right-click menu, the key commands, zoom steps with their toasts, the
// zoom factor after a resize, the opacity by scroll wheel and while the
// mouse holds the window.
#include "FloatWindowTestSupport.h"
#include "QStringPrinter.h"
#include "support/TaskRunner.h"
#include "windows/CaptureImageView.h"
#include "windows/FloatView.h"
#include "windows/ResultView.h"
#include "windows/WindowZoom.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QSizeGrip>
#include <QToolButton>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace orvantix;
using test::capture;

namespace {

using FloatWindowInteractionTest = test::FloatWindowFixture;

void pressCtrl(QWidget* target, Qt::Key key)
{
    QTest::keyClick(target, key, Qt::ControlModifier);
}

// The geometry a frame in bottom-left coordinates has in Qt's.
QRectF qtRect(const QRectF& frame)
{
    return platform::ScreenCoordinates::qtFromBottomLeft(frame, platform::ScreenCoordinates::primaryScreenGeometry());
}

// Scrolls over the window's image as a wheel or touchpad does: the event
// starts at the image and travels up to the window.
void scroll(FloatWindow& window, QPoint pixelDelta, QPoint angleDelta)
{
    QWidget* image = window.imageView();
    const QPointF local = image->rect().center();
    QWheelEvent event(local, image->mapToGlobal(local), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Delivered as the window system delivers it (sendEvent would make it
    // a synthetic event, which does not travel to the parents).
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(image, &event);
}

QPoint imagePoint(const FloatWindow& window)
{
    const QWidget* image = window.imageView();
    return image->mapTo(&window, image->rect().center());
}

} // namespace

TEST_F(FloatWindowInteractionTest, RightClickOpensTheMenuInOrderWithItsKeys)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    QMenu* menu = test::openContextMenu(*window);
    ASSERT_NE(menu, nullptr);

    QStringList items;
    for (const QAction* action : menu->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + QLatin1Char('|') + action->shortcut().toString());
    }
    EXPECT_EQ(items, (QStringList{"Chat With link|", "Open in Image Viewer|", "Copy Image|", "Copy OCR Text|", "-",
                                  "Zoom Reset|Ctrl+R", "Zoom In|Ctrl+=", "Zoom Out|Ctrl+-", "-",
                                  "Close Window|Ctrl+W"}));
    // Nothing to reset at 100 %; everything else is offered.
    for (const QAction* action : menu->actions())
        EXPECT_EQ(action->isEnabled(), action->text() != u"Zoom Reset") << action->text().toStdString();

    ASSERT_TRUE(test::clickMenuItem(*menu, QStringLiteral("Zoom In")));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(window->windowScale(), 1.25);
    EXPECT_EQ(toastText(*window), QStringLiteral("125%"));

    // Now there is something to reset.
    menu = test::openContextMenu(*window);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(test::menuItem(*menu, QStringLiteral("Zoom Reset"))->isEnabled());
    ASSERT_TRUE(test::clickMenuItem(*menu, QStringLiteral("Zoom Reset")));
    EXPECT_EQ(window->windowScale(), 1.0);
    EXPECT_EQ(toastText(*window), QStringLiteral("100%"));

    ASSERT_TRUE(test::chooseFromContextMenu(*window, QStringLiteral("Close Window")));
    EXPECT_EQ(owner.closed, std::vector<FloatWindow*>{window.get()});
}

TEST_F(FloatWindowInteractionTest, MenuShowsItsSymbolsWithoutAnIconTheme)
{
    // A bare desktop: no icon theme to take the symbols from.
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    QIcon::setThemeName(QStringLiteral("orvantix-test-no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("orvantix-test-no-such-theme"));
    auto window = makeWindow(ViewCEvent::captureSummary);
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);

    for (const QAction* action : window->contextMenu()->actions()) {
        if (action->isSeparator())
            continue;
        SCOPED_TRACE(action->text().toStdString());
        ASSERT_FALSE(action->icon().isNull());
        const QImage symbol = action->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < symbol.height(); ++y)
            for (int x = 0; x < symbol.width(); ++x)
                drawn += qAlpha(symbol.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(drawn, 8);
    }
}

TEST_F(FloatWindowInteractionTest, ZoomStepsFromTheSmallestToTheLargestAndBackWithTheirToasts)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    const QRectF original = window->originalRect();
    ASSERT_EQ(original.size(), QSizeF(600, 548));
    const QSize least = window->minimumSizeHint();

    const auto expectStep = [&](int percent) {
        SCOPED_TRACE(testing::Message() << percent << "%");
        const double scale = percent / 100.0;
        EXPECT_EQ(window->windowScale(), scale);
        EXPECT_EQ(toastText(*window), QString::number(percent) + QLatin1Char('%'));
        EXPECT_TRUE(toastRunning(*window));
        // About the placed centre at the factor's size, as far as the
        // content can shrink.
        EXPECT_EQ(window->frame(), QRectF(original.center() - QPointF(300, 274) * scale, original.size() * scale));
        EXPECT_EQ(window->size(), (original.size() * scale).toSize().expandedTo(least));
        // Where it fits, about the placed centre; the rest of the way the
        // screen (800 x 600 here) holds it.
        QRectF centred(QPointF(), QSizeF(window->size()));
        centred.moveCenter(qtRect(original).center());
        const QRectF onScreen = WindowZoom::keptOnScreen(centred, QRectF(window->screen()->availableGeometry()));
        EXPECT_LE((QRectF(window->geometry()).center() - onScreen.center()).manhattanLength(), 1.0);
        // The owner recomputes the factor after every resize, the zoom's
        // too: the step's exact factor stays, even where the content kept
        // the window larger.
        window->updateWindowScale();
        EXPECT_EQ(window->windowScale(), scale);
    };
    for (int percent = 125; percent <= 250; percent += 25) {
        pressCtrl(window.get(), Qt::Key_Equal);
        expectStep(percent);
    }
    pressCtrl(window.get(), Qt::Key_Equal); // the limit: unchanged, still shown
    expectStep(250);
    for (int percent = 225; percent >= 25; percent -= 25) {
        pressCtrl(window.get(), Qt::Key_Minus);
        expectStep(percent);
    }
    pressCtrl(window.get(), Qt::Key_Minus);
    expectStep(25);

    // Ctrl+R: back to 100 % about the same centre.
    pressCtrl(window.get(), Qt::Key_R);
    EXPECT_EQ(window->windowScale(), 1.0);
    EXPECT_EQ(window->frame(), original);
    EXPECT_EQ(window->geometry(), qtRect(original).toRect());
    EXPECT_EQ(toastText(*window), QStringLiteral("100%"));

    // The toast of a command fades in over 0.5 s, holds 0.5 s, fades out.
    ToastLabel* label = window->toolbarView()->popUpLabel();
    clock.advanceBy(250);
    EXPECT_GT(label->opacity(), 0.0);
    EXPECT_LT(label->opacity(), 1.0);
    clock.advanceBy(500);
    EXPECT_EQ(label->opacity(), 1.0);
    clock.advanceBy(800);
    EXPECT_EQ(label->opacity(), 0.0);
}

TEST_F(FloatWindowInteractionTest, ResetAndRestoreAfterTheWindowWasDragged)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    const QRectF original = window->originalRect();

    // Ctrl+R keeps the dragged place: the origin moves by half the size
    // difference of the factor.
    pressCtrl(window.get(), Qt::Key_Equal);
    window->move(window->pos() + QPoint(-40, 30));
    const QRectF dragged = window->frame();
    pressCtrl(window.get(), Qt::Key_R);
    EXPECT_EQ(window->frame(), QRectF(dragged.x() + 75, dragged.y() + 68.5, 600, 548));
    EXPECT_EQ(toastText(*window), QStringLiteral("100%"));
    clock.advanceBy(1600);

    // Ctrl+0 goes back to where the window was placed, without a toast.
    pressCtrl(window.get(), Qt::Key_Equal);
    clock.advanceBy(1600);
    window->move(window->pos() + QPoint(25, 25));
    pressCtrl(window.get(), Qt::Key_0);
    EXPECT_EQ(window->windowScale(), 1.0);
    EXPECT_EQ(window->frame(), original);
    EXPECT_EQ(window->geometry(), qtRect(original).toRect());
    EXPECT_FALSE(toastRunning(*window));
}

TEST_F(FloatWindowInteractionTest, KeysWorkWhileTheAnswerHasTheFocusAndOthersAreLeftAlone)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    window->resultView()->webView()->setFocus();
    ASSERT_TRUE(test::processEventsUntil([&] { return window->resultView()->isAncestorOf(QApplication::focusWidget()); }));
    QWidget* focus = QApplication::focusWidget();

    // Without Ctrl, or Ctrl with another key: nothing of the window's.
    QTest::keyClick(focus, Qt::Key_R);
    QTest::keyClick(focus, Qt::Key_Equal);
    QTest::keyClick(focus, Qt::Key_W);
    pressCtrl(focus, Qt::Key_Q);
    pressCtrl(focus, Qt::Key_9);
    EXPECT_EQ(window->windowScale(), 1.0);
    EXPECT_FALSE(toastRunning(*window));
    EXPECT_TRUE(owner.closed.empty());

    pressCtrl(focus, Qt::Key_Equal);
    EXPECT_EQ(window->windowScale(), 1.25);
    pressCtrl(focus, Qt::Key_Minus);
    pressCtrl(focus, Qt::Key_Minus);
    EXPECT_EQ(window->windowScale(), 0.75);
    pressCtrl(focus, Qt::Key_W);
    EXPECT_EQ(owner.closed, std::vector<FloatWindow*>{window.get()});
}

TEST_F(FloatWindowInteractionTest, ZoomGoesOnFromTheFactorOfAUserResize)
{
    // A 1200 x 704 capture gives a 600 x 500 window; 660 x 550 is 110 %.
    const struct {
        Qt::Key key;
        double scale;
        const char* toast;
    } cases[] = {{Qt::Key_Equal, 1.35, "135%"}, {Qt::Key_Minus, 0.85, "85%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        auto window = makeWindow(ViewCEvent::captureSummary, capture(1200, 704));
        ASSERT_EQ(window->originalRect().size(), QSizeF(600, 500));
        auto* grip = window->findChild<QSizeGrip*>();
        ASSERT_NE(grip, nullptr);
        test::drag(grip, QPoint(2, 2), QPoint(60, 50));
        ASSERT_EQ(window->size(), QSize(660, 550));
        window->updateWindowScale(); // as the owner does after every resize
        EXPECT_DOUBLE_EQ(window->windowScale(), 1.1);

        pressCtrl(window.get(), c.key);
        EXPECT_EQ(window->windowScale(), c.scale);
        EXPECT_EQ(toastText(*window), QLatin1String(c.toast));
        EXPECT_EQ(window->frame().size(), window->originalRect().size() * c.scale);
        // The zoom's own resize keeps its exact factor when the owner asks
        // for the factor of the new size.
        window->updateWindowScale();
        EXPECT_EQ(window->windowScale(), c.scale);
    }
}

TEST_F(FloatWindowInteractionTest, ScrollWheelChangesTheOpacityWithinItsRange)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    const struct {
        const char* name;
        QPoint pixels;
        QPoint angle;
        double opacity;
    } steps[] = {
        {"up at full opacity", {0, 10}, {0, 80}, 1.0},
        {"touchpad down 100", {0, -100}, {0, -800}, 0.5},
        {"touchpad down 200 more", {0, -200}, {0, -1600}, 0.1},
        {"one wheel notch up (15 degrees)", {}, {0, 120}, 0.175},
        {"wheel down 100 degrees", {}, {0, -800}, 0.1},
        {"sideways only", {40, 0}, {320, 0}, 0.1},
        {"wheel up far", {}, {0, 2400}, 1.0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        scroll(*window, step.pixels, step.angle);
        EXPECT_DOUBLE_EQ(window->windowOpacity(), step.opacity);
        EXPECT_DOUBLE_EQ(window->alpha(), step.opacity);
        EXPECT_NEAR(window->QWidget::windowOpacity(), step.opacity, 1.0 / 255);
    }
}

// Grabbed while it still fades in, the window stays at the moving opacity
// when the fade ends.
TEST_F(FloatWindowInteractionTest, AWindowHeldWhileItFadesInKeepsTheMovingOpacity)
{
    sharedDefaults().remove(SettingsKey::movingOpacity);
    auto window = std::make_unique<FloatWindow>(test::regionAround(400, 300), test::capture(1200, 800),
                                                ViewCEvent::captureExplain);
    window->setFloatDelegate(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, imagePoint(*window));
    EXPECT_FLOAT_EQ(float(window->alpha()), 0.7f);
    clock.advanceBy(400);
    EXPECT_FLOAT_EQ(float(window->alpha()), 0.7f) << "the fade has ended";
    EXPECT_NEAR(window->QWidget::windowOpacity(), 0.7, 1.0 / 255);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, imagePoint(*window));
    EXPECT_EQ(window->alpha(), 1.0);
}

TEST_F(FloatWindowInteractionTest, HeldWindowTakesTheMovingOpacityAndHidesTheCornerButtonsUntilReleased)
{
    const struct {
        const char* name;
        std::optional<double> movingOpacity; // none: the registered 0.7
        double whileHeld;
    } cases[] = {
        {"registered default", std::nullopt, 0.7},
        {"stored 0.4", 0.4, 0.4},
        {"stored 1.0: unchanged", 1.0, 0.5},
        {"stored 1.5: unchanged", 1.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.movingOpacity)
            sharedDefaults().setValue(SettingsKey::movingOpacity, *c.movingOpacity);
        else
            sharedDefaults().remove(SettingsKey::movingOpacity);
        auto window = makeWindow(ViewCEvent::captureExplain);
        scroll(*window, {0, -100}, {}); // the user's opacity: 0.5
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(window->contentView(), &enter);
        clock.advanceBy(700);
        ASSERT_EQ(window->closeButtonOpacity(), 0.5);
        ASSERT_EQ(window->spaceButtonOpacity(), 0.5);

        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, imagePoint(*window));
        EXPECT_FLOAT_EQ(float(window->alpha()), float(c.whileHeld));
        EXPECT_EQ(window->closeButtonOpacity(), 0.0);
        EXPECT_EQ(window->spaceButtonOpacity(), 0.0);
        clock.advanceBy(400); // no fade brings them back while held
        EXPECT_EQ(window->closeButtonOpacity(), 0.0);

        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, imagePoint(*window));
        EXPECT_EQ(window->alpha(), 0.5);
        EXPECT_EQ(window->closeButtonOpacity(), 0.5);
        EXPECT_EQ(window->spaceButtonOpacity(), 0.5);
        EXPECT_EQ(window->windowOpacity(), 0.5);
    }
}
