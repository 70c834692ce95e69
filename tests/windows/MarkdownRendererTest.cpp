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
    EXPECT_TRUE(script.startsWith(prefix) && script.endsWith(suffix)) << script.toStdString();
    const QString literal = script.mid(prefix.size(), script.size() - prefix.size() - suffix.size());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(("[" + literal + "]").toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << literal.toStdString();
    return document.array().at(0).toString();
}

} // namespace

TEST(MarkdownRendererTest, ScriptArgumentCarriesAnyTextUnchanged)
{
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
    }
}

TEST(MarkdownRendererTest, RawHtmlAndScriptLinksAreLeftOut)
{
    const auto html = markdownToHtml(QStringLiteral("<script>x()</script>\n\nsee [x](javascript:alert(1)) <b>b</b>"));
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->contains(QLatin1String("<script")));
    EXPECT_FALSE(html->contains(QLatin1String("<b>")));
    EXPECT_FALSE(html->contains(QLatin1String("javascript:")));
    EXPECT_TRUE(html->contains(QLatin1String("raw HTML omitted")));
}

TEST(MarkdownRendererTest, RawTextParagraphEscapesMarkup)
{
    EXPECT_EQ(rawTextParagraph(QStringLiteral("<b>a</b> & \"q\"")),
              QStringLiteral("<p>&lt;b&gt;a&lt;/b&gt; &amp; &quot;q&quot;</p>"));
}
