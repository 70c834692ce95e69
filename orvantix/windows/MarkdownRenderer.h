#pragma once

#include <QString>

#include <optional>

namespace orvantix {

// Converts CommonMark to HTML with cmark's default options, which leave raw
// HTML out (an omission comment takes its place) and drop unsafe link
// targets such as "javascript:". None when cmark fails.
std::optional<QString> markdownToHtml(const QString& markdown);

// One paragraph showing `text` as written, its HTML special characters
// escaped: what the answer page shows when the conversion fails.
QString rawTextParagraph(const QString& text);

// The script that hands `html` to the answer page's updateContent function.
// The argument is a JSON string, which is a safe script string literal for
// any text (quotes, backslashes, backquotes, "${", line ends).
QString updateContentScript(const QString& html);

} // namespace orvantix
