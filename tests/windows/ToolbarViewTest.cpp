/*
 * Checks the toolbar row that sits under a result, built fresh for each scene by the fixture at
 * 600 by 28 pixels. The tests cover where each item sits, which buttons each scene shows, the
 * Shift+Return shortcut and the refinement menu's titles and tags. They also cover which signals
 * reach the owner widget, and only while it exists. Two more concerns are translated titles and
 * whether the icon-only buttons stand out on a dark and a light palette.
 */
#include "QStringPrinter.h"
#include "support/ColorContrast.h"
#include "support/TaskRunner.h"
#include "core/AppLog.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// The row height every toolbar here is built with; the separator's expected 22 comes from 0.8 × 28
// = 22.4 with the fraction dropped.
constexpr int rowHeight = 28;

// The title a button shows, with "&&" read back as "&".
QString shownTitle(const QAbstractButton* button)
{
    // In a Qt button title a single "&" marks a shortcut letter and "&&" shows a literal one, so
    // "Add && Close" reads back as "Add & Close".
    return QString(button->text()).replace(QLatin1String("&&"), QLatin1String("&"));
}

// One expected slot in a row; gapAfter is the pixel space expected between this item's right edge
// and the next item's left edge.
struct Item {
    const char* name;
    QWidget* widget;
    int width; // -1: whatever is left
    int gapAfter;
};

// Each item is shown, starts where the one before it ends plus the gap, and
// the row fills the toolbar's width.
template <size_t N>
void expectRow(const Item (&row)[N])
{
    // Runs along the row: each item must begin exactly where the previous right edge plus its gap
    // ends.
    int x = 0;
    for (const Item& item : row) {
        SCOPED_TRACE(item.name);
        EXPECT_TRUE(item.widget->isVisible());
        EXPECT_EQ(item.widget->x(), x);
        // A width of -1 skips the check; such an item's width is covered only by the positions
        // around it and the final total.
        if (item.width >= 0) {
            EXPECT_EQ(item.widget->width(), item.width);
        }
        // geometry().right() is the last pixel column, so right() + 1 equals x + width.
        x = item.widget->geometry().right() + 1 + item.gapAfter;
    }
    // The last item's gap is 0, so the final x must equal the parent's width, 600 here; any
    // overflow or leftover space fails.
    EXPECT_EQ(x, row[0].widget->parentWidget()->width());
}

class ToolbarViewTest : public ::testing::Test {
protected:
    // The unique_ptr deletes the toolbar at the end of its block, so several rows can be built one
    // after another against the same window.
    std::unique_ptr<ToolbarView> makeToolbar(ViewCEvent scene)
    {
        auto toolbar = std::make_unique<ToolbarView>(scene, &window, rowHeight);
        toolbar->resize(600, rowHeight);
        toolbar->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(toolbar.get()));
        return toolbar;
    }

    QWidget window;
};

} // namespace

TEST_F(ToolbarViewTest, RowsHoldTheirItemsLeftToRight)
{
    {
        SCOPED_TRACE("TODO row");
        auto toolbar = makeToolbar(ViewCEvent::captureTODO);
        // The label takes what is left: 600 − (8 + 120 + 10 + 120 + 8 + 10) = 324 pixels.
        const Item row[] = {
            {"label", toolbar->popUpLabel(), -1, 8},
            {"Open in App", toolbar->openTODOButton(), 120, 10},
            {"Add & Close", toolbar->actionButton(), 120, 8},
            {"spacer", toolbar->spacerView(), 10, 0},
        };
        expectRow(row);
        EXPECT_EQ(toolbar->height(), rowHeight);
        EXPECT_EQ(shownTitle(toolbar->openTODOButton()), QStringLiteral("Open in App"));
        EXPECT_EQ(shownTitle(toolbar->actionButton()), QStringLiteral("Add & Close"));
        for (QWidget* absent : {static_cast<QWidget*>(toolbar->regenerateButton()),
                                static_cast<QWidget*>(toolbar->moreOptionsButton()), toolbar->separatorView(),
                                static_cast<QWidget*>(toolbar->shareButton())})
            EXPECT_FALSE(absent->isVisible());
    }
    {
        SCOPED_TRACE("Explain row");
        auto toolbar = makeToolbar(ViewCEvent::captureExplain);
        // Here the label gets 600 − 319 = 281 pixels, the other widths and gaps summing to 319.
        const Item row[] = {
            {"label", toolbar->popUpLabel(), -1, 8},
            {"regenerate", toolbar->regenerateButton(), 44, 10},
            {"more options", toolbar->moreOptionsButton(), 44, 10},
            {"separator", toolbar->separatorView(), 1, 10},
            {"share", toolbar->shareButton(), 44, 10},
            {"Copy & Close", toolbar->actionButton(), 120, 8},
            {"spacer", toolbar->spacerView(), 10, 0},
        };
        expectRow(row);
        EXPECT_EQ(toolbar->separatorView()->height(), 22); // 0.8 of the row
        EXPECT_EQ(shownTitle(toolbar->actionButton()), QStringLiteral("Copy & Close"));
        EXPECT_FALSE(toolbar->openTODOButton()->isVisible());
        for (QPushButton* button : {toolbar->regenerateButton(), toolbar->moreOptionsButton(), toolbar->shareButton()}) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            EXPECT_TRUE(button->isEnabled());
            // These three buttons are icon-only: no title, so the accessible name is the only text
            // naming them.
            EXPECT_TRUE(button->text().isEmpty());
            EXPECT_FALSE(button->icon().pixmap(18, 18).isNull()); // the image is found and drawn
        }
        EXPECT_EQ(toolbar->regenerateButton()->accessibleName(), QStringLiteral("Regenerate"));
        EXPECT_EQ(toolbar->moreOptionsButton()->accessibleName(), QStringLiteral("More Options"));
        EXPECT_EQ(toolbar->shareButton()->accessibleName(), QStringLiteral("Share"));
        EXPECT_TRUE(toolbar->actionButton()->isEnabled());
        // Before any toast the label is fully transparent.
        EXPECT_EQ(toolbar->popUpLabel()->opacity(), 0.0);
    }
}

TEST_F(ToolbarViewTest, ShiftReturnPressesTheActionButtonAndReturnAloneDoesNot)
{
    auto toolbar = makeToolbar(ViewCEvent::captureExplain);
    toolbar->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(toolbar.get()));
    QSignalSpy clicked(toolbar->actionButton(), &QPushButton::clicked);
    toolbar->actionButton()->setFocus();

    // Return alone on the focused action button must not press it.
    QTest::keyClick(toolbar->actionButton(), Qt::Key_Return);
    EXPECT_FALSE(toolbar->actionButton()->isDown());
    // Shift+Return is sent to a different button, so the shortcut works wherever focus is. The
    // button shows down at once, but the click signal comes later, hence the wait.
    QTest::keyClick(toolbar->regenerateButton(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(toolbar->actionButton()->isDown());
    EXPECT_TRUE(test::processEventsUntil([&] { return clicked.count() > 0; }));
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ToolbarViewTest, RefinementMenuOffersTheScenesTitlesInOrder)
{
    const QString chat = QStringLiteral("Chat with link");
    const struct {
        ViewCEvent scene;
        QStringList titles;
    } cases[] = {
        {ViewCEvent::captureExplain,
         {chat, "make explanation more in-depth", "make explanation easier to understand"}},
        {ViewCEvent::captureSummary, {chat, "make summary longer", "make summary shorter"}},
        {ViewCEvent::captureRephrase, {chat, "Make the response more formal", "Make the response more casual"}},
        {ViewCEvent::captureTranslate, {chat, "Make the response more formal", "Make the response more casual"}},
        {ViewCEvent::captureChat, {chat, "Make the response more formal", "Make the response more casual"}},
        {ViewCEvent::capturePrompt, {chat}},
    };
    // Each case builds its own toolbar and opens the menu; chat is the first entry in every case,
    // and the prompt scene offers nothing else.
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.scene).toStdString());
        auto toolbar = makeToolbar(c.scene);
        toolbar->showMoreOptionsMenu();
        QMenu* menu = toolbar->refinementMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(toolbar->menuTitles(), c.titles);
        QStringList shown;
        for (int tag = 0; tag < menu->actions().size(); ++tag) {
            QAction* item = menu->actions()[tag];
            shown << item->text();
            // Each entry's data is its position, the tag menuItemSelected receives.
            EXPECT_EQ(item->data().toInt(), tag);
            EXPECT_TRUE(item->isEnabled());
            EXPECT_TRUE(item->shortcut().isEmpty());
        }
        EXPECT_EQ(shown, c.titles);
        menu->hide();
    }
}

TEST_F(ToolbarViewTest, TodoRowHasNoRefinementMenu)
{
    QStringList logged;
    // Only error lines are collected, and the sink is cleared before the asserts so it cannot
    // write into logged after the test returns.
    appLog().setSink([&](AppLog::Level level, const QString& line) {
        if (level == AppLog::Level::error)
            logged << line;
    });
    auto toolbar = makeToolbar(ViewCEvent::captureTODO);
    toolbar->showMoreOptionsMenu();
    appLog().setSink({});
    EXPECT_EQ(logged, QStringList{QStringLiteral("Error: Current event or button reference is nil.")});
    EXPECT_TRUE(toolbar->refinementMenu() == nullptr || !toolbar->refinementMenu()->isVisible());
    EXPECT_TRUE(toolbar->menuTitles().isEmpty());
}

TEST_F(ToolbarViewTest, ClicksAndChoicesReachTheWindowOnlyWhileItExists)
{
    auto owner = std::make_unique<QWidget>();
    auto toolbar = std::make_unique<ToolbarView>(ViewCEvent::captureSummary, owner.get(), rowHeight);
    auto todoToolbar = std::make_unique<ToolbarView>(ViewCEvent::captureTODO, owner.get(), rowHeight);
    QSignalSpy share(toolbar.get(), &ToolbarView::shareMarkdownRequested);
    QSignalSpy openTODO(todoToolbar.get(), &ToolbarView::openTODORequested);
    QSignalSpy chat(toolbar.get(), &ToolbarView::chatWithLinkRequested);
    QSignalSpy regenerate(toolbar.get(), &ToolbarView::regenerateRequested);

    // The menu is hidden right after opening so triggering its entries does not leave a popup on
    // screen.
    toolbar->showMoreOptionsMenu();
    toolbar->refinementMenu()->hide();
    // Entry 0 asks for the chat, and entry 2 regenerates with the title "make summary shorter".
    toolbar->refinementMenu()->actions()[0]->trigger();
    toolbar->refinementMenu()->actions()[2]->trigger();
    toolbar->shareButton()->click();
    todoToolbar->openTODOButton()->click();
    EXPECT_EQ(chat.count(), 1);
    ASSERT_EQ(regenerate.count(), 1);
    EXPECT_EQ(regenerate.at(0).at(0).toString(), QStringLiteral("make summary shorter"));
    EXPECT_EQ(share.count(), 1);
    EXPECT_EQ(openTODO.count(), 1);

    // A tag the menu does not have.
    testing::internal::CaptureStdout();
    // Tag 3 is past the three summary entries and only prints a line to stdout.
    toolbar->menuItemSelected(3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unhandled menu item\n");

    // After the owner is gone, the same clicks and triggers, including entry 1 this time, must
    // raise no signal; every count stays at one.
    owner.reset();
    toolbar->refinementMenu()->actions()[0]->trigger();
    toolbar->refinementMenu()->actions()[1]->trigger();
    toolbar->shareButton()->click();
    todoToolbar->openTODOButton()->click();
    EXPECT_EQ(chat.count(), 1);
    EXPECT_EQ(regenerate.count(), 1);
    EXPECT_EQ(share.count(), 1);
    EXPECT_EQ(openTODO.count(), 1);
}

TEST_F(ToolbarViewTest, PromptMenuHasOnlyTheChatItem)
{
    auto toolbar = makeToolbar(ViewCEvent::capturePrompt);
    QSignalSpy regenerate(toolbar.get(), &ToolbarView::regenerateRequested);
    toolbar->showMoreOptionsMenu();
    toolbar->refinementMenu()->hide();
    testing::internal::CaptureStdout();
    // The prompt menu holds only tag 0, so tag 1 falls through to the unhandled branch and nothing
    // is regenerated.
    toolbar->menuItemSelected(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unhandled menu item\n");
    EXPECT_EQ(regenerate.count(), 0);
}

namespace {

// A German title table for the toolbar.
class GermanTitles : public QTranslator {
public:
    // Translates just two toolbar titles; an empty result makes Qt keep the source text, which is
    // why "make summary longer" stays English.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "orvantix::ToolbarView") != 0)
            return {};
        if (qstrcmp(source, "make summary shorter") == 0)
            return QString::fromUtf8("Zusammenfassung kürzen");
        if (qstrcmp(source, "Copy & Close") == 0)
            return QString::fromUtf8("Kopieren & Schließen");
        return {};
    }
    // Reporting non-empty keeps Qt from skipping this translator.
    bool isEmpty() const override { return false; }
};

} // namespace

TEST_F(ToolbarViewTest, TranslatedTitlesAreShownAndSentAsShown)
{
    GermanTitles german;
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    auto toolbar = makeToolbar(ViewCEvent::captureSummary);
    QSignalSpy regenerate(toolbar.get(), &ToolbarView::regenerateRequested);
    toolbar->showMoreOptionsMenu();
    // The translator is removed once the titles have been built, so the checks below show that the
    // toolbar keeps the text it was built with.
    QCoreApplication::removeTranslator(&german);

    EXPECT_EQ(shownTitle(toolbar->actionButton()), QString::fromUtf8("Kopieren & Schließen"));
    ASSERT_EQ(toolbar->refinementMenu()->actions().size(), 3);
    EXPECT_EQ(toolbar->refinementMenu()->actions()[1]->text(), QStringLiteral("make summary longer"));
    EXPECT_EQ(toolbar->refinementMenu()->actions()[2]->text(), QString::fromUtf8("Zusammenfassung kürzen"));
    toolbar->refinementMenu()->hide();
    toolbar->refinementMenu()->actions()[2]->trigger();
    ASSERT_EQ(regenerate.count(), 1);
    // The regenerate request carries the title as shown, not the English source.
    EXPECT_EQ(regenerate.at(0).at(0).toString(), QString::fromUtf8("Zusammenfassung kürzen"));
}

namespace {

// The mean colour of the drawn pixels of `icon` at 18 x 18.
QColor symbolColor(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
    // A scale of 1.0 gives exactly 18 × 18 = 324 pixels to sample.
    const QImage image = icon.pixmap(QSize(18, 18), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    double red = 0, green = 0, blue = 0;
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Transparent background and soft anti-aliased edges are skipped so only the solid
            // strokes count.
            if (pixel.alpha() < 200)
                continue;
            red += pixel.redF();
            green += pixel.greenF();
            blue += pixel.blueF();
            ++drawn;
        }
    }
    // Fewer than eleven solid pixels means no icon was drawn; an invalid colour is then returned
    // rather than dividing by zero.
    EXPECT_GT(drawn, 10);
    return drawn ? QColor::fromRgbF(red / drawn, green / drawn, blue / drawn) : QColor();
}

} // namespace

TEST_F(ToolbarViewTest, SymbolsReadOnALightAndADarkDesktop)
{
    const QPalette previous = QApplication::palette();
    const struct {
        const char* name;
        QColor button;
        QColor text;
    } desktops[] = {
        {"dark", QColor(0x35, 0x35, 0x35), QColor(0xF0, 0xF0, 0xF0)},
        {"light", QColor(0xEF, 0xEF, 0xEF), QColor(0x10, 0x10, 0x10)},
    };
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        QPalette palette = previous;
        // Button and window share one background and the two text roles share one foreground, so
        // the icons are judged against the colour they sit on.
        palette.setColor(QPalette::Button, desktop.button);
        palette.setColor(QPalette::Window, desktop.button);
        palette.setColor(QPalette::ButtonText, desktop.text);
        palette.setColor(QPalette::WindowText, desktop.text);
        QApplication::setPalette(palette);
        // The toolbar is made after the palette changes so its icons are drawn with the new
        // colours.
        auto toolbar = makeToolbar(ViewCEvent::captureExplain);
        for (QPushButton* button : {toolbar->regenerateButton(), toolbar->moreOptionsButton(), toolbar->shareButton()}) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            EXPECT_GE(contrast(symbolColor(button->icon()), desktop.button), 4.5);
        }
    }
    // The original palette is put back so later tests do not inherit the light one.
    QApplication::setPalette(previous);
}
