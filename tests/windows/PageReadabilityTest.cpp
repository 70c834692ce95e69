// How the answer page reads: links on both appearances, text that wraps
// and code blocks that scroll on their own in a narrow window, and the
// error a failed request leaves on a page without an answer.
#include "PageTestSupport.h"
#include "QStringPrinter.h"
#include "support/ColorContrast.h"
#include "windows/ResultView.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// A CSS colour as the page reports it ("rgb(r, g, b)").
QColor cssColor(const QString& text)
{
    static const QRegularExpression rgb(QStringLiteral(R"(rgba?\((\d+), (\d+), (\d+))"));
    const QRegularExpressionMatch match = rgb.match(text);
    EXPECT_TRUE(match.hasMatch()) << text.toStdString();
    return QColor(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

std::unique_ptr<ResultView> makeView(const QPalette& palette, int width = 480)
{
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(palette);
    auto view = std::make_unique<ResultView>();
    QApplication::setPalette(previous);
    view->resize(width, 320);
    view->show();
    return view;
}

} // namespace

TEST(PageReadabilityTest, LinksReadOnBothAppearances)
{
    const struct {
        const char* name;
        QPalette palette;
    } cases[] = {
        {"dark", paletteWith(QColor(0x2a, 0x2a, 0x2a), QColor(0xee, 0xee, 0xee))},
        {"light", paletteWith(QColor(0xef, 0xef, 0xef), QColor(0x10, 0x10, 0x10))},
    };
    // The engine's own parts (the scroll bars of the page and of a wide
    // code block) are drawn for the same appearance: no light bars on a
    // dark page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(c.palette);
        waitUntilLoaded(*view);
        render(*view, QStringLiteral("See [the manual](https://example.org/manual) and <https://example.org>."));
        ASSERT_TRUE(waitForContentText(*view, QStringLiteral("See the manual and https://example.org.")));
        const QColor background = cssColor(
            evaluate(*view, QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString());
        const QStringList links =
            evaluate(*view, QStringLiteral("Array.from(document.querySelectorAll('#content a'))"
                                           ".map(a => getComputedStyle(a).color)"))
                .toStringList();
        ASSERT_EQ(links.size(), 2);
        for (const QString& link : links)
            EXPECT_GE(contrast(cssColor(link), background), 4.5) << link.toStdString();
        EXPECT_EQ(evaluate(*view, QStringLiteral("getComputedStyle(document.documentElement).colorScheme")).toString(),
                  QLatin1String(c.name));
    }
}

TEST(PageReadabilityTest, InANarrowWindowTextWrapsAndCodeScrollsOnItsOwn)
{
    auto view = makeView(QApplication::palette(), 240);
    waitUntilLoaded(*view);
    const QString word(120, QLatin1Char('w'));
    render(*view, QStringLiteral("A %1 word, an address https://example.org/%1 and `inline_%1` code.\n\n"
                                 "```\nconst line = \"%1\";\nshort\n```\n\n**after**")
                      .arg(word));
    ASSERT_TRUE(processEventsUntil([&] { return contentText(*view).trimmed().endsWith(QLatin1String("after")); }));

    // The page itself never scrolls sideways...
    const QVariantList page =
        evaluate(*view, QStringLiteral("[document.documentElement.scrollWidth, document.documentElement.clientWidth]"))
            .toList();
    ASSERT_EQ(page.size(), 2);
    EXPECT_LE(page[0].toInt(), page[1].toInt());
    // ...the code block does, within the page's width.
    const QVariantList code = evaluate(*view, QStringLiteral("(() => { const pre = document.querySelector('pre');"
                                                             " return [pre.scrollWidth, pre.clientWidth,"
                                                             " pre.getBoundingClientRect().right,"
                                                             " getComputedStyle(pre).overflowX]; })()"))
                                  .toList();
    ASSERT_EQ(code.size(), 4);
    EXPECT_GT(code[0].toInt(), code[1].toInt());
    EXPECT_LE(code[2].toDouble(), page[1].toDouble());
    EXPECT_EQ(code[3].toString(), QStringLiteral("auto"));
    // Its lines are kept as written.
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.querySelector('pre').textContent")).toString(),
              QStringLiteral("const line = \"%1\";\nshort\n").arg(word));
}

TEST(PageReadabilityTest, AnErrorIsThePagesTextWhileThereIsNoAnswer)
{
    auto view = makeView(QApplication::palette(), 260);
    waitUntilLoaded(*view);
    const QString error = QStringLiteral("Follow the instructions at "
                                         "https://platform.openai.com/account/api-keys to get an API key.\n"
                                         "Then try again <soon>.");

    // Shown as written, wrapped, kept until an answer is rendered.
    view->showError(error);
    ASSERT_TRUE(waitForContentText(*view, error));
    EXPECT_EQ(evaluate(*view, QStringLiteral("document.querySelectorAll('#content .error').length")).toInt(), 1);
    EXPECT_LE(evaluate(*view, QStringLiteral("document.documentElement.scrollWidth")).toInt(),
              evaluate(*view, QStringLiteral("document.documentElement.clientWidth")).toInt());
    EXPECT_EQ(view->errorMessage(), error);

    render(*view, QStringLiteral("The *answer*."));
    ASSERT_TRUE(waitForContentText(*view, QStringLiteral("The answer.")));
    EXPECT_TRUE(view->errorMessage().isEmpty());

    // A window with an answer keeps showing its answer.
    view->showError(QStringLiteral("The network connection was lost."));
    ASSERT_TRUE(processEventsUntil([&] { return view->isUpToDate(); }));
    EXPECT_EQ(contentText(*view).trimmed(), QStringLiteral("The answer."));
}

TEST(PageReadabilityTest, AnErrorBreaksItsLinesOnlyAtBlanksUnlessAWordIsWiderThanTheLine)
{
    auto view = makeView(QApplication::palette(), 600);
    waitUntilLoaded(*view);
    // The missing-key message with the command that stores the key.
    const QString error = QStringLiteral(
        "Follow the instructions at https://platform.openai.com/api-keys to get an API key. Then store it in "
        "your keyring with this command, which asks for the key: secret-tool store --label=\"Orvantix OpenAI "
        "key\" xdg:schema ai.kavreth.orvantix.ApiKey key openAIKey");
    view->showError(error);
    ASSERT_TRUE(waitForContentText(*view, error));

    // At each width of the paragraph, every blank-separated word that is
    // narrower than the line lies on one line ("secret-tool" is never
    // split at its hyphen).
    const QStringList split = evaluate(*view, QStringLiteral(R"((() => {
        const paragraph = document.querySelector('#content .error');
        const split = new Set();
        for (let width = 160; width <= 600; width += 4) {
            paragraph.style.width = width + 'px';
            const style = getComputedStyle(paragraph);
            const line = paragraph.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
            const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
            for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                for (const word of node.data.matchAll(/\S+/g)) {
                    const range = document.createRange();
                    range.setStart(node, word.index);
                    range.setEnd(node, word.index + word[0].length);
                    const boxes = Array.from(range.getClientRects()).filter(box => box.width > 0);
                    const wide = boxes.reduce((sum, box) => sum + box.width, 0);
                    if (boxes.length > 1 && wide < line)
                        split.add(word[0] + ' at ' + width);
                }
            }
        }
        paragraph.style.width = '';
        return Array.from(split);
    })())"))
                                  .toStringList();
    EXPECT_TRUE(split.isEmpty()) << split.join(QStringLiteral(", ")).toStdString();
}
