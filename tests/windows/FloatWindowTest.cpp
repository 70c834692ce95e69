// The result window on Qt's offscreen platform: construction and layout,
// the corner buttons, fades and toasts on a test clock, focus, scale, the
// window moving and resizing itself, and its closing and saving actions.
#include "FloatWindowTestSupport.h"
#include "QStringPrinter.h"
#include "core/AppLog.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeWindowDesktops.h"
#include "support/AnimationClock.h"
#include "support/TaskRunner.h"
#include "todo/editor/TODOEventView.h"
#include "windows/CaptureImageView.h"
#include "windows/FloatView.h"
#include "windows/ProgressIndicator.h"
#include "windows/ResultView.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSizeGrip>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <sys/types.h>

using namespace orvantix;
using test::capture;
using test::regionAround;

namespace {

// Maps the child's top-left corner into the ancestor's coordinates and pairs it with the child's
// size, so layout checks compare rectangles in the window's own coordinates whatever parents lie
// in between.
QRect geometryIn(const QWidget* child, const QWidget* ancestor)
{
    return {child->mapTo(ancestor, QPoint(0, 0)), child->size()};
}

// Each test gets a test clock, fake desktop and opener hooks held by guards for the fixture's
// lifetime, and a recording owner; windows made in a test body are destroyed before these members,
// so the owner outlives them.
class FloatWindowTest : public ::testing::Test {
protected:
    // Builds the window over a region around (400, 300) from a capture of the given size and sets
    // the fixture's owner as delegate; EXPECT rather than ASSERT lets a window that never gets
    // exposed still be returned, with the failure recorded.
    std::unique_ptr<FloatWindow> makeWindow(ViewCEvent scene, QSize pixels = {1200, 800})
    {
        auto window = std::make_unique<FloatWindow>(regionAround(400, 300), capture(pixels.width(), pixels.height()),
                                                    scene);
        window->setFloatDelegate(&owner);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Animations move only when a test calls advanceBy, so the opacity and alpha read at a chosen
    // millisecond are the same on every run.
    test::AnimationClock clock;
    // Records each request to put a window on the current or on every desktop, read back through
    // desktops->calls.
    test::FakeWindowDesktops::Guard desktops = test::FakeWindowDesktops::install();
    test::FakeDesktopOpener::Guard opener = test::FakeDesktopOpener::install();
    // Appends each window that asks it to close to its closed list, in order.
    test::RecordingDelegate owner;
};

class FloatWindowTodoTest : public FloatWindowTest {
protected:
    // The store member is installed by its initializer when the fixture is built, before SetUp, so
    // the editor is filled from the fake store.
    void SetUp() override
    {
        window = makeWindow(ViewCEvent::captureTODO);
        test::fillTodoEditor(*window, store);
    }
    // Undoes the store's install; unlike the other fakes it has no guard to do so.
    void TearDown() override { test::FakeCalendarStore::uninstall(); }

    QPushButton* addAndClose() const { return window->toolbarView()->actionButton(); }
    QPushButton* openInApp() const { return window->toolbarView()->openTODOButton(); }

    // Declared before window, so the fake store is in place before any window exists.
    test::FakeCalendarStore& store = test::FakeCalendarStore::install();
    std::unique_ptr<FloatWindow> window;
};

} // namespace

TEST_F(FloatWindowTest, OpensOnScreenWithItsSceneContentStackedAsLaidOut)
{
    const struct {
        ViewCEvent scene;
        QSize pixels;
        int imageHeight;
        int contentHeight;
    } cases[] = {
        // 600 x 548: the page keeps its least 300, the image takes the rest.
        {ViewCEvent::captureExplain, {1200, 800}, 204, 300},
        // 600 x 448 with the editor's fixed 120.
        {ViewCEvent::captureTODO, {1200, 600}, 284, 120},
        // A wide strip (600 x 198) grows to the least an answer window takes.
        {ViewCEvent::captureSummary, {1200, 100}, 100, 300},
    };
    // Every case builds and drops its own window, so no state carries from one scene to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.scene).toStdString());
        auto window = makeWindow(c.scene, c.pixels);
        const bool todo = c.scene == ViewCEvent::captureTODO;

        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->alpha(), 1.0);
        EXPECT_EQ(window->menuEventType(), c.scene);
        EXPECT_EQ(window->image().size(), c.pixels);
        EXPECT_EQ(window->windowScale(), 1.0);
        EXPECT_EQ(window->windowOpacity(), 1.0);
        EXPECT_EQ(window->spaceMode(), SpaceMode::current);
        EXPECT_EQ(window->resultView() == nullptr, todo);
        EXPECT_EQ(window->todoEventView() == nullptr, !todo);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        // Placed where the arithmetic says, at the content's least size.
        const QRectF expected = placeFloatWindow(c.pixels, todo, regionAround(400, 300), FloatWindow::visibleFrame(),
                                                 window->minimumSizeHint());
        EXPECT_EQ(test::bottomLeftFrame(*window), expected);
        EXPECT_EQ(window->originalRect(), expected);

        // Image, content and toolbar from top to bottom, full width, 8 apart.
        QWidget* content = todo ? static_cast<QWidget*>(window->todoEventView()) : window->resultView();
        const int width = window->width();
        const QRect image = geometryIn(window->imageView(), window.get());
        const QRect middle = geometryIn(content, window.get());
        const QRect toolbar = geometryIn(window->toolbarView(), window.get());
        // The heights add up to the window: 204 + 8 + 300 + 8 + 28 = 548 for the first case, 284 +
        // 8 + 120 + 8 + 28 = 448 for the second.
        EXPECT_EQ(image, QRect(0, 0, width, c.imageHeight));
        // QRect::bottom() is top + height - 1, so bottom() + 1 is the first row below and + 8 is
        // the gap.
        EXPECT_EQ(middle, QRect(0, image.bottom() + 1 + 8, width, c.contentHeight));
        EXPECT_EQ(toolbar, QRect(0, middle.bottom() + 1 + 8, width, 28));
        // No margin under the toolbar: it ends on the window's bottom edge.
        EXPECT_EQ(toolbar.bottom() + 1, window->height());
        EXPECT_EQ(window->imageView()->imageSize(), imageViewImageSize(c.pixels));

        // The spinner runs from the start, centred.
        ProgressIndicator* spinner = window->progressIndicator();
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_TRUE(spinner->isVisible());
        EXPECT_EQ(spinner->size(), QSize(40, 40));
        // One pixel of slack allows for rounding when centring the 40 x 40 spinner.
        EXPECT_LE((geometryIn(spinner, window.get()).center() - window->rect().center()).manhattanLength(), 1);
    }
}

TEST_F(FloatWindowTest, CaptureImageIsShownAtTheFittedSize)
{
    auto window = makeWindow(ViewCEvent::captureExplain, {1200, 800});
    // 378 x 252 keeps the capture's 3:2 ratio, the same as 1200 x 800.
    EXPECT_EQ(window->imageView()->imageSize(), QSizeF(378, 252));
    EXPECT_EQ(window->imageView()->sizeHint(), QSize(378, 252));
    // Scaled to fit the view, keeping its proportions.
    const QRectF drawn = window->imageView()->imageRect();
    // The drawn image fills the view's height, and its width follows from the 1.5 ratio.
    EXPECT_DOUBLE_EQ(drawn.height(), window->imageView()->height());
    EXPECT_DOUBLE_EQ(drawn.width(), drawn.height() * 1.5);
}

TEST_F(FloatWindowTest, SpaceButtonFadesInOnceOpenedAndCloseButtonWaitsForTheMouse)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    ASSERT_NE(window->closeButton(), nullptr);
    ASSERT_NE(window->spaceButton(), nullptr);
    EXPECT_EQ(window->closeButton()->size(), QSize(16, 16));
    // The close button sits 4 pixels in from the top left; the space button's x of width - 20
    // leaves the same 4-pixel margin to the right of its 16 pixels.
    EXPECT_EQ(window->closeButton()->pos(), QPoint(4, 4));
    EXPECT_EQ(window->spaceButton()->pos(), QPoint(window->width() - 20, 4));

    // Out over 0.3 s (from 0), the image of the mode, in over 0.3 s.
    EXPECT_EQ(window->spaceButtonImage(), QStringLiteral("SpaceCurrent"));
    // At 450 ms the button is half way through its fade-in (300 to 600 ms), so its opacity is
    // between 0 and the 0.5 it settles at.
    clock.advanceBy(450);
    EXPECT_GT(window->spaceButtonOpacity(), 0.0);
    EXPECT_LT(window->spaceButtonOpacity(), 0.5);
    clock.advanceBy(200);
    EXPECT_EQ(window->spaceButtonOpacity(), 0.5);
    // Without the mouse over the window the close button stays hidden even after the opening.
    EXPECT_EQ(window->closeButtonOpacity(), 0.0);

    // The mouse over the window shows both; leaving hides both.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(window->contentView(), &enter);
    // 150 ms into a fade that takes about 300 ms, so the close button is part way up.
    clock.advanceBy(150);
    EXPECT_GT(window->closeButtonOpacity(), 0.0);
    EXPECT_LT(window->closeButtonOpacity(), 0.5);
    clock.advanceBy(200);
    EXPECT_EQ(window->closeButtonOpacity(), 0.5);
    EXPECT_EQ(window->spaceButtonOpacity(), 0.5);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window->contentView(), &leave);
    // 350 ms after the mouse leaves, both fades have run their full length to 0.
    clock.advanceBy(350);
    EXPECT_EQ(window->closeButtonOpacity(), 0.0);
    EXPECT_EQ(window->spaceButtonOpacity(), 0.0);
}

TEST_F(FloatWindowTest, SpaceButtonSwitchesBetweenTheCurrentAndEveryDesktop)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    // Opening the window alone makes one desktop request, for the current desktop only.
    ASSERT_EQ(desktops->calls.size(), 1u);
    EXPECT_EQ(desktops->calls[0].window, window->windowHandle());
    EXPECT_FALSE(desktops->calls[0].allDesktops);
    // Lets the opening fade finish so each click starts from the button fully shown at 0.5.
    clock.advanceBy(700);

    const struct {
        SpaceMode mode;
        bool allDesktops;
        const char* image;
    } clicks[] = {{SpaceMode::all, true, "SpaceAll"}, {SpaceMode::current, false, "SpaceCurrent"}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.image);
        const QString before = window->spaceButtonImage();
        window->spaceButton()->click();
        // The mode and the desktop request change at the click; only the image waits for the fade.
        EXPECT_EQ(window->spaceMode(), click.mode);
        EXPECT_EQ(desktops->calls.back().allDesktops, click.allDesktops);
        EXPECT_EQ(desktops->calls.back().window, window->windowHandle());
        // The old image fades out, the new one fades in.
        clock.advanceBy(150);
        EXPECT_EQ(window->spaceButtonImage(), before);
        EXPECT_LT(window->spaceButtonOpacity(), 0.5);
        clock.advanceBy(200);
        EXPECT_EQ(window->spaceButtonImage(), QLatin1String(click.image));
        clock.advanceBy(300);
        EXPECT_EQ(window->spaceButtonOpacity(), 0.5);
    }
    // One request from opening plus one per click.
    EXPECT_EQ(desktops->calls.size(), 3u);

    // The mouse leaving half way through the fade-out still leaves the new
    // image on the button.
    window->changeSpaceMode();
    clock.advanceBy(100);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window->contentView(), &leave);
    // The leave, 100 ms into the fade-out, makes the button end at 0 with the new image on it.
    clock.advanceBy(700);
    EXPECT_EQ(window->spaceButtonImage(), QStringLiteral("SpaceAll"));
    EXPECT_EQ(window->spaceButtonOpacity(), 0.0);
}

TEST_F(FloatWindowTest, FadingOutTakesTheWindowOffTheScreenThenRunsTheCompletionOnce)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    // Waits out the start so the fade below begins from full alpha.
    clock.advanceBy(250);
    int completed = 0;
    window->fadeWindow(false, [&] { ++completed; });
    // 100 ms into the fade the window is part way and still shown; the completion waits for the
    // end.
    clock.advanceBy(100);
    EXPECT_GT(window->alpha(), 0.0);
    EXPECT_LT(window->alpha(), 1.0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(completed, 0);
    // By 250 ms the fade has ended: the window is hidden at alpha 0 and the completion has run.
    clock.advanceBy(150);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->alpha(), 0.0);
    EXPECT_EQ(completed, 1);
    // Half a second more shows the completion is not run again.
    clock.advanceBy(500);
    EXPECT_EQ(completed, 1);

    // Fading in shows it again.
    window->fadeWindow(true, [&] { ++completed; });
    // Fading in shows the window at once, before any alpha change.
    EXPECT_TRUE(window->isVisible());
    clock.advanceBy(250);
    EXPECT_EQ(window->alpha(), 1.0);
    EXPECT_EQ(completed, 2);
}

TEST_F(FloatWindowTest, AnInterruptedFadeStillRunsItsCompletionOnceWhenTheNextOneEnds)
{
    // A second close goes on with the fade under way, which ends when it was
    // to end; showing again turns the fade round, from where it stood, for a
    // whole fade's length.
    const struct {
        const char* name;
        bool second;
        int endsAfterSecond;
    } cases[] = {{"closed twice", false, 100}, {"shown again while closing", true, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow(ViewCEvent::captureExplain);
        clock.advanceBy(250);
        int first = 0;
        int second = 0;
        window->fadeWindow(false, [&] { ++first; });
        clock.advanceBy(100);
        const double halfWay = window->alpha();
        window->fadeWindow(c.second, [&] { ++second; });
        // Equality at the moment of the second call means the fade does not jump when it is taken
        // over or turned round.
        EXPECT_EQ(window->alpha(), halfWay); // the second request starts where the first stood
        // Checking 20 ms before the expected end and 50 ms after brackets it, so both completions,
        // the first one included, must fire together inside that span.
        clock.advanceBy(c.endsAfterSecond - 20);
        EXPECT_EQ(first + second, 0);
        clock.advanceBy(70);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        EXPECT_EQ(window->isVisible(), c.second);
        EXPECT_EQ(window->alpha(), c.second ? 1.0 : 0.0);
        // Neither completion runs a second time once the fade is over.
        clock.advanceBy(500);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
    }
}

TEST_F(FloatWindowTest, OwnerMayDeleteTheWindowInTheCompletion)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    // QPointer becomes null when the window is deleted, so it shows the deletion without touching
    // the freed object.
    QPointer<FloatWindow> watched = window.get();
    int completed = 0;
    // The first completion deletes the window from inside the window's own callback; the queued
    // second completion must still run, which completed == 2 confirms.
    window->fadeWindow(false, [&] { ++completed; window.reset(); });
    window->fadeWindow(false, [&] { ++completed; });
    clock.advanceBy(250);
    EXPECT_EQ(completed, 2);
    EXPECT_TRUE(watched.isNull());
}

TEST_F(FloatWindowTest, ToastFadesInHoldsAndFadesOutInTheToolbar)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    ToastLabel* label = window->toolbarView()->popUpLabel();
    // The times below are counted from this call: 0.5 s fading in, 1.2 s held, 1.8 s fading out,
    // 2.6 s gone.
    window->showToast(QStringLiteral("3.14 seconds"), 1.0, 0.5);
    EXPECT_EQ(label->text(), QStringLiteral("3.14 seconds"));
    clock.advanceBy(500);
    EXPECT_GT(label->opacity(), 0.0);
    EXPECT_LT(label->opacity(), 1.0);
    clock.advanceBy(700); // 1.2 s: held
    EXPECT_EQ(label->opacity(), 1.0);
    clock.advanceBy(600); // 1.8 s: fading out
    EXPECT_GT(label->opacity(), 0.0);
    EXPECT_LT(label->opacity(), 1.0);
    clock.advanceBy(800);
    EXPECT_EQ(label->opacity(), 0.0);
}

TEST_F(FloatWindowTest, ToastIsReadableAtTheLeastWidthAndALongErrorWraps)
{
    const QString error = QStringLiteral("Follow the instructions at https://platform.openai.com/account/api-keys "
                                         "to get an API key.");
    const struct {
        const char* name;
        QSize pixels;
    } windows[] = {
        // Narrower than tall: the window has its least width.
        {"least width", {100, 800}},
        {"usual width", {1200, 800}},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        auto window = makeWindow(ViewCEvent::captureExplain, w.pixels);
        ToolbarView* toolbar = window->toolbarView();
        ToastLabel* label = toolbar->popUpLabel();
        // The one-line height is read before any text is set and is the unit for the wrap checks.
        const int oneLine = label->minimumSizeHint().height();
        for (const QString& text : {QStringLiteral("3.14 seconds"), error}) {
            SCOPED_TRACE(text.toStdString());
            window->showToast(text, 5.0, 0.5);
            // Past the fade-in and inside the 5 s hold, so the label is at full size and opacity.
            clock.advanceBy(5200); // held
            ASSERT_EQ(label->opacity(), 1.0);

            const QRect shown = geometryIn(label, window.get());
            // Readable: as wide as the room the row leaves, and never less
            // than the least readable width (or the text, when shorter)...
            EXPECT_GE(label->width(),
                      std::max(toolbar->toastSlot().width(),
                               std::min(label->sizeHint().width(), ToastLabel::minimumReadableWidth)));
            // ...tall enough for the whole text, inside the window, clear of
            // the action button.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_TRUE(window->rect().contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width()
                                                        << "x" << shown.height();
            EXPECT_LT(shown.right(), geometryIn(toolbar->actionButton(), window.get()).left());
            // The label's bottom stays at or below the toolbar's top, so wrapped text grows
            // upwards from the row rather than leaving it.
            EXPECT_GE(shown.bottom(), geometryIn(toolbar, window.get()).top());
            EXPECT_TRUE(label->isVisible());
            // A short text takes one line in the row; the error wraps upwards.
            if (text == error) {
                EXPECT_GT(label->height(), 2 * oneLine);
            } else {
                EXPECT_EQ(label->height(), oneLine);
            }
            // Waits out the hold and the fade-out so the next text starts from a clear label.
            clock.advanceBy(5600);
        }
        // The least width: the window is no wider than the row's items.
        if (w.pixels.width() == 100)
            EXPECT_LE(window->width(), 330);
    }
}

// The web engine behind the answer page stops (here its process is killed,
// as when it cannot run). Once, the page comes back by itself; when it keeps
// stopping, the window says so, and the program goes on.
TEST_F(FloatWindowTest, AWebEngineThatKeepsStoppingIsAnErrorInTheWindow)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    ResultView* view = window->resultView();
    QWebEnginePage* page = view->webView()->page();
    ToastLabel* label = window->toolbarView()->popUpLabel();
    const QString stopped = QStringLiteral("The answer page stopped.");
    for (int kill = 1; kill <= 3; ++kill) {
        SCOPED_TRACE(kill);
        // The renderer's process id is 0 when none is running, so each round waits for a live
        // renderer before killing it.
        ASSERT_TRUE(test::processEventsUntil([&] { return view->isPageLoaded() && page->renderProcessPid() > 0; },
                                             std::chrono::seconds(60)));
        // The load count before the kill lets the check below require exactly one reload.
        const int loads = view->templateLoads();
        // kill returning 0 confirms the process existed when it was signalled.
        ASSERT_EQ(::kill(pid_t(page->renderProcessPid()), SIGKILL), 0);
        if (kill < 3) {
            // Back by itself, with nothing to say.
            EXPECT_TRUE(test::processEventsUntil(
                [&] { return view->isPageLoaded() && view->templateLoads() == loads + 1; }, std::chrono::seconds(60)));
            EXPECT_NE(label->text(), stopped);
        }
    }
    // After the third kill the page is not brought back; the toolbar shows the message instead,
    // and the process goes on running.
    EXPECT_TRUE(test::processEventsUntil([&] { return label->text() == stopped; }, std::chrono::seconds(30)))
        << label->text().toStdString();
    EXPECT_FALSE(view->isPageLoaded());

    // The next answer starts it again.
    view->setAccumulatedMarkdown(QStringLiteral("Back."));
    view->renderAccumulatedMarkdown();
    EXPECT_TRUE(test::processEventsUntil([&] { return view->isUpToDate(); }, std::chrono::seconds(60)));
}

TEST_F(FloatWindowTest, ActionButtonTakesTheFocusOnceTheCurrentEventIsHandled)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    auto other = std::make_unique<QLineEdit>();
    other->show();
    // Another window holds the focus first, so the move of focus below can be seen.
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    other->setFocus();

    // The focus change is deferred: right after the call the other widget still has it, and only
    // after the event loop runs is the window active with its action button focused.
    window->focusActionButton();
    EXPECT_EQ(QApplication::focusWidget(), other.get());
    EXPECT_TRUE(test::processEventsUntil([&] { return QApplication::activeWindow() == window.get(); }));
    EXPECT_EQ(QApplication::focusWidget(), window->toolbarView()->actionButton());

    // A window gone before its turn is left alone.
    window->focusActionButton();
    window.reset();
    QApplication::processEvents();
}

TEST_F(FloatWindowTest, ScaleIsRecomputedFromTheResizedFrame)
{
    auto window = makeWindow(ViewCEvent::captureExplain, {1200, 800});
    // 600 x 548 is the reference every scale below is taken against.
    ASSERT_EQ(window->originalRect().size(), QSizeF(600, 548));
    const struct {
        QSize size;
        double scale;
    } cases[] = {{{900, 822}, 1.5}, {{500, 548}, 500.0 / 600}, {{600, 548}, 1.0}};
    for (const auto& c : cases) {
        window->resize(c.size);
        // The resize may take effect only after events are processed, so the scale is recomputed
        // once the new size is in place.
        ASSERT_TRUE(test::processEventsUntil([&] { return window->size() == c.size; }));
        window->updateWindowScale();
        EXPECT_DOUBLE_EQ(window->windowScale(), c.scale);
    }
}

TEST_F(FloatWindowTest, WithoutAWindowManagerTheWindowMovesAndResizesItself)
{
    auto window = makeWindow(ViewCEvent::captureTODO);
    // Dragging the image (or any part that takes no press itself) moves it.
    const QPoint start = window->pos();
    // A drag that starts on the image moves the whole window by the same offset and leaves its
    // size alone.
    test::drag(window->imageView(), QPoint(60, 40), QPoint(-30, 25));
    EXPECT_EQ(window->pos(), start + QPoint(-30, 25));
    EXPECT_EQ(window->size(), QSize(600, 548));

    // The grip in the bottom right corner resizes it.
    auto* grip = window->findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    EXPECT_EQ(geometryIn(grip, window.get()).bottomRight(), window->rect().bottomRight());
    // Dragging the grip by (40, 30) grows the window by exactly that, from 600 x 548 to 640 x 578,
    // without moving its top left corner.
    test::drag(grip, QPoint(2, 2), QPoint(40, 30));
    EXPECT_EQ(window->size(), QSize(640, 578));
    EXPECT_EQ(window->pos(), start + QPoint(-30, 25));
}

TEST_F(FloatWindowTest, EveryCloseGoesThroughTheOwnerWhileItExists)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    window->closeButton()->click();
    // The button does not close the window itself; it hands the request to the owner.
    EXPECT_EQ(owner.closed, std::vector<FloatWindow*>{window.get()});
    // The window manager's close asks the owner too; the window stays.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(owner.closed.size(), 2u);

    // An owner that is gone is not called.
    auto shortLived = std::make_unique<test::RecordingDelegate>();
    window->setFloatDelegate(shortLived.get());
    shortLived.reset();
    // The window does not keep a dangling owner: once the delegate is destroyed the window reports
    // none.
    EXPECT_EQ(window->floatDelegate(), nullptr);
    window->closeWindow();
    // With no owner set, closeWindow notifies nobody, so the original owner's count stays at 2.
    EXPECT_EQ(owner.closed.size(), 2u);
}

TEST_F(FloatWindowTest, CopyAndCloseCopiesTheMarkdownAndAsksTheOwnerToClose)
{
    auto window = makeWindow(ViewCEvent::captureExplain);
    window->resultView()->setAccumulatedMarkdown(QStringLiteral("**Half** an answer"));
    window->toolbarView()->actionButton()->click();
    // The clipboard gets the markdown as written, asterisks included, not the rendered text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("**Half** an answer"));
    EXPECT_EQ(owner.closed, std::vector<FloatWindow*>{window.get()});
}

TEST_F(FloatWindowTodoTest, AddAndCloseSavesOnceWithBothButtonsDisabledMeanwhile)
{
    // Holding saves keeps the first save pending, so the buttons can be checked while it runs.
    store.holdSaves();
    addAndClose()->click();
    EXPECT_FALSE(addAndClose()->isEnabled());
    EXPECT_FALSE(openInApp()->isEnabled());
    // A second press and the other button while the save runs do nothing.
    addAndClose()->click();
    openInApp()->click();
    // Calling the action directly is refused just like the clicks while a save is pending.
    window->eventAction();
    store.releaseSaves();

    ASSERT_TRUE(test::processEventsUntil([&] { return !owner.closed.empty(); }));
    EXPECT_EQ(owner.closed, std::vector<FloatWindow*>{window.get()});
    // One saved reminder after the extra presses shows that none of them started another save.
    EXPECT_EQ(store.savedReminders().size(), 1);
    EXPECT_EQ(store.savedReminders()[0].title, QStringLiteral("Call the bank"));
    // Both buttons come back once the save is done.
    EXPECT_TRUE(addAndClose()->isEnabled());
    EXPECT_TRUE(openInApp()->isEnabled());
}

TEST_F(FloatWindowTodoTest, FailedSaveShowsTheAlertAndKeepsTheWindowForAnotherTry)
{
    store.setSaveError(Error("test", 1, "The disk is full."));
    addAndClose()->click();
    // The alert appears after the failed save returns, so the test waits for it.
    ASSERT_TRUE(test::processEventsUntil([&] { return window->todoEventView()->errorAlert() != nullptr; }));
    QMessageBox* alert = window->todoEventView()->errorAlert();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->informativeText(), QStringLiteral("An error occurred: The disk is full."));
    EXPECT_TRUE(addAndClose()->isEnabled());
    EXPECT_TRUE(openInApp()->isEnabled());
    // A failed save neither asks the owner to close nor stores anything, so the user can try
    // again.
    EXPECT_TRUE(owner.closed.empty());
    EXPECT_TRUE(store.savedReminders().isEmpty());
    // Dismissing the alert before the retry keeps the second attempt independent of it.
    alert->accept();

    // With the error cleared the same button saves and closes.
    store.setSaveError(std::nullopt);
    addAndClose()->click();
    ASSERT_TRUE(test::processEventsUntil([&] { return !owner.closed.empty(); }));
    EXPECT_EQ(store.savedReminders().size(), 1);
}

TEST_F(FloatWindowTodoTest, OpenInAppOpensTheSavedEntryThenAsksToClose)
{
    QStringList logged;
    // Only info lines are collected, so other log output cannot change the comparison.
    appLog().setSink([&](AppLog::Level level, const QString& line) {
        if (level == AppLog::Level::info)
            logged << line;
    });
    openInApp()->click();
    const bool closed = test::processEventsUntil([&] { return !owner.closed.empty(); });
    // The sink is cleared before the ASSERT below, so an early return cannot leave it writing into
    // the local list after it is gone.
    appLog().setSink({});

    ASSERT_TRUE(closed);
    const QUrl link("file:///fake/todo/entry-1.ics");
    // The entry is saved first and its address is then opened once and logged, before the owner is
    // asked to close.
    EXPECT_EQ(opener->urls, QList<QUrl>{link});
    EXPECT_EQ(logged, QStringList{QStringLiteral("url = ") + link.toString()});
    EXPECT_EQ(store.savedReminders().size(), 1);
}

TEST_F(FloatWindowTodoTest, SaveWithoutAnAddressToOpenKeepsTheWindow)
{
    // The saved entry comes back with an empty address.
    store.setSavedEntry(platform::SavedCalendarEntry{"entry", QUrl()});
    addAndClose()->click();
    // The re-enabled button marks the end of the save; the extra processEvents lets any queued
    // close run before the check.
    ASSERT_TRUE(test::processEventsUntil([&] { return addAndClose()->isEnabled(); }));
    QApplication::processEvents();
    EXPECT_EQ(store.savedReminders().size(), 1);
    // With nothing to open, the window stays and the owner is never asked to close it.
    EXPECT_TRUE(owner.closed.empty());
}
