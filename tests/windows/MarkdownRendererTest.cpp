/*
 * Tests the path from an answer's Markdown to the page. markdownToHtml turns Markdown into HTML
 * with raw HTML, script links and images replaced. rawTextParagraph escapes plain text into one
 * paragraph. updateContentScript and updateContentScripts wrap HTML into JavaScript that hands it
 * to the page's updateContent. An HTML string longer than the given slice size is pushed into a
 * page array slice by slice, and a last script calls updateContent once every slice is there.
 * argumentOf reads a generated call back through a JSON parser, so the tests can compare the text
 * after escaping with the text before.
 */
#include "QStringPrinter.h"
#include "windows/MarkdownRenderer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

// The argument of an updateContent(...) call, read back as JSON.
QString argumentOf(const QString& script)
{
    const QString prefix = QStringLiteral("updateContent(");
    const QString suffix = QStringLiteral(");");
    // The call must be exactly prefix, one literal, suffix; for "updateContent(\"x\");" the
    // literal cut out below is "\"x\"".
    EXPECT_TRUE(script.startsWith(prefix) && script.endsWith(suffix)) << script.toStdString();
    const QString literal = script.mid(prefix.size(), script.size() - prefix.size() - suffix.size());
    QJsonParseError error{};
    // QJsonDocument only parses an array or object at the top level, so the bare string literal is
    // wrapped in brackets; JSON's stricter string rules also catch any escape that JSON does not
    // allow.
    const QJsonDocument document = QJsonDocument::fromJson(("[" + literal + "]").toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << literal.toStdString();
    return document.array().at(0).toString();
}

} // namespace

TEST(MarkdownRendererTest, ScriptArgumentCarriesAnyTextUnchanged)
{
    // Cases cover the empty string and JavaScript string and template delimiters. They also cover
    // CR/LF, U+2028 and U+2029 (line terminators inside JavaScript source), an HTML comment and a
    // closing script tag, non-BMP and control characters, and a text that tries to close the call
    // early.
    const QString texts[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("`back` ${quotes} \"double\" 'single' \\ \\\\"),
        QStringLiteral("line\nfeed\r\ncarriage\ttab"),
        QStringLiteral("separators \u2028 \u2029 and </script><!--"),
        QStringLiteral("unicode \u00e9\u4e2d \U0001F600 and control \x01\x1f"),
        QStringLiteral("\");alert(1);//"),
    };
    for (const QString& text : texts) {
        const QString script = updateContentScript(text);
        EXPECT_EQ(argumentOf(script), text);
        // Nothing in the argument ends the string early or starts a line.
        EXPECT_EQ(script.count(QLatin1Char('\n')), 0) << text.toStdString();
        // U+2028 and U+2029 must reach the script only as escapes, like a line feed.
        EXPECT_FALSE(script.contains(QChar(0x2028)) || script.contains(QChar(0x2029)));
    }
    // Half a surrogate pair, which has no UTF-8 form, is kept as an escape.
    const QChar lone[] = {QLatin1Char('a'), QChar(0xD800), QLatin1Char('b')};
    // argumentOf goes through UTF-8, which cannot carry a lone surrogate, so this case is checked
    // on javaScriptStringLiteral directly.
    EXPECT_EQ(javaScriptStringLiteral(QStringView(lone, 3)), QStringLiteral("\"a\\ud800b\""));
}

TEST(MarkdownRendererTest, RawHtmlAndScriptLinksAreLeftOut)
{
    const auto html = markdownToHtml(QStringLiteral("<script>x()</script>\n\nsee [x](javascript:alert(1)) <b>b</b>"));
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->contains(QLatin1String("<script")));
    EXPECT_FALSE(html->contains(QLatin1String("<b>")));
    EXPECT_FALSE(html->contains(QLatin1String("javascript:")));
    // Raw HTML is dropped in favour of a "raw HTML omitted" placeholder rather than escaped into
    // text.
    EXPECT_TRUE(html->contains(QLatin1String("raw HTML omitted")));
}

TEST(MarkdownRendererTest, RawTextParagraphEscapesMarkup)
{
    EXPECT_EQ(rawTextParagraph(QStringLiteral("<b>a</b> & \"q\"")),
              QStringLiteral("<p>&lt;b&gt;a&lt;/b&gt; &amp; &quot;q&quot;</p>"));
}

TEST(MarkdownRendererTest, ALongTextGoesToThePageInSlicesAShortOneInOneScript)
{
    // The 12-character HTML fits in a 16-unit slice, so the result is the single plain
    // updateContent call.
    EXPECT_EQ(updateContentScripts(QStringLiteral("<p>short</p>"), 16),
              QStringList{updateContentScript(QStringLiteral("<p>short</p>"))});

    // This is 22 UTF-16 units: "<p>" 3, twelve digits and letters, the emoji's 2 surrogates, the
    // quote, "</p>" 4.
    const QString html = QStringLiteral("<p>0123456789ab\U0001F600\"</p>");
    // Slices of 8 units give "<p>01234" (8), "56789ab" plus the high surrogate (8), and the low
    // surrogate, the quote and "</p>" (6).
    const QStringList scripts = updateContentScripts(html, 8);
    ASSERT_EQ(scripts.size(), 5); // a fresh list, three slices, the hand-over
    EXPECT_EQ(scripts.first(), QStringLiteral("window.orvantixAnswerSlices = [];"));
    EXPECT_EQ(scripts[1], QStringLiteral("window.orvantixAnswerSlices.push(\"<p>01234\");"));
    // The surrogate pair cut between two slices is escaped half by half.
    EXPECT_EQ(scripts[2], QStringLiteral("window.orvantixAnswerSlices.push(\"56789ab\\ud83d\");"));
    EXPECT_EQ(scripts[3], QStringLiteral("window.orvantixAnswerSlices.push(\"\\ude00\\\"</p>\");"));
    // The hand-over only calls updateContent once the array holds all three slices.
    EXPECT_TRUE(scripts.last().contains(QLatin1String("length === 3) updateContent(")));
}

TEST(MarkdownRendererTest, ImagesBecomeLinksToWhereTheyPoint)
{
    // A 222-character address; its link text is cut to the first 79 characters plus an ellipsis.
    const QString longData = QStringLiteral("data:image/png;base64,") + QString(200, QLatin1Char('A'));
    const struct {
        const char* name;
        QString markdown;
        QString html;
    } cases[] = {
        {"described", QStringLiteral("![the *chart*](http://127.0.0.1:9/x?captured%20text)"),
         QStringLiteral("<p><a href=\"http://127.0.0.1:9/x?captured%20text\">the <em>chart</em></a></p>\n")},
        {"with a title", QStringLiteral("![chart](https://example.org/c.png \"Sales\")"),
         QStringLiteral("<p><a href=\"https://example.org/c.png\" title=\"Sales\">chart</a></p>\n")},
        {"without a description", QStringLiteral("![](https://example.org/c.png)"),
         QStringLiteral("<p><a href=\"https://example.org/c.png\">https://example.org/c.png</a></p>\n")},
        {"without an address", QStringLiteral("![]()"), QStringLiteral("<p><a href=\"\">image</a></p>\n")},
        {"a long data address", QStringLiteral("![](%1)").arg(longData),
         QStringLiteral("<p><a href=\"%1\">%2\u2026</a></p>\n").arg(longData, longData.left(79))},
        {"a script address", QStringLiteral("![x](javascript:alert(1))"), QStringLiteral("<p><a href=\"\">x</a></p>\n")},
        {"inside a link", QStringLiteral("[![badge](https://ci.example.org/b.svg)](https://ci.example.org)"),
         QStringLiteral("<p><a href=\"https://ci.example.org\">badge</a></p>\n")},
        {"undescribed inside a link", QStringLiteral("[![](https://ci.example.org/b.svg)](https://ci.example.org)"),
         QStringLiteral("<p><a href=\"https://ci.example.org\">https://ci.example.org/b.svg</a></p>\n")},
        {"inside another image", QStringLiteral("![outer ![inner](https://e.org/i.png)](https://e.org/o.png)"),
         QStringLiteral("<p><a href=\"https://e.org/o.png\">outer inner</a></p>\n")},
        {"by reference", QStringLiteral("![logo][l]\n\n[l]: https://e.org/l.png"),
         QStringLiteral("<p><a href=\"https://e.org/l.png\">logo</a></p>\n")},
    };
    // Every image becomes a link to its address. The link text is the image's description,
    // otherwise the address, otherwise "image". Script addresses are emptied, and an image nested
    // in a link or another image is flattened into the outer link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto html = markdownToHtml(c.markdown);
        ASSERT_TRUE(html);
        EXPECT_EQ(*html, c.html);
        EXPECT_FALSE(html->contains(QLatin1String("<img")));
    }
}
