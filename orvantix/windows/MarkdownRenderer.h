#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvantix {

// Converts CommonMark to HTML with cmark's default options, which leave raw
// HTML out (an omission comment takes its place) and drop unsafe link
// targets such as "javascript:". Images are not shown: each becomes a link
// to its address labelled with its description (the address when it has
// none), so that the page never fetches what an answer points at. None
// when cmark fails.
std::optional<QString> markdownToHtml(const QString& markdown);

// One paragraph showing `text` as written, its HTML special characters
// escaped: what the answer page shows when the conversion fails.
QString rawTextParagraph(const QString& text);

// `text` as a double-quoted script string literal that reads back exactly
// as `text`: quotes, backslashes, control characters, the line and
// paragraph separators and unpaired surrogates are escaped. It is also a
// valid JSON string.
QString javaScriptStringLiteral(QStringView text);

// The script that hands `html` to the answer page's updateContent function.
QString updateContentScript(const QString& html);

// The scripts that hand `html` to updateContent, run one after the other: the
// one script above for up to `sliceSize` characters. A longer text goes
// over in slices that the page collects and then passes on whole, so that no
// single script (each copied on the main thread on its way into the page)
// is longer than about a slice. Should the page be reloaded between them,
// the last script finds its slices missing and leaves the page alone.
QStringList updateContentScripts(const QString& html, qsizetype sliceSize = 256 * 1024);

} // namespace orvantix
