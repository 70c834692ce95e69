#pragma once

#include <QRegularExpression>
#include <QString>

namespace orvantix {

// A compiled regular expression; fails with an Error (domain
// "QRegularExpression") carrying the engine's message when `pattern` does not
// compile.
QRegularExpression makeRegex(const QString& pattern, QRegularExpression::PatternOptions options);

// The JSON text inside a model's answer: the content of the first fenced
// block opened by "```json" at a line end and closed by a fence after a line
// break; else everything from the first "{" to the last "}"; else the empty
// text. Returned as it stands, neither trimmed nor checked.
QString extractJSON(const QString& text);

} // namespace orvantix
