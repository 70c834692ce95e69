/*
 * Compiles regular expressions, failing with an Error on a bad pattern, and uses two of them to
 * pull JSON text out of a model's free-form answer.
 */
#include "JSONExtraction.h"

#include "core/Error.h"

namespace orvantix {

QRegularExpression makeRegex(const QString& pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression expression(pattern, options);
    if (!expression.isValid()) {
        throw Error(QStringLiteral("QRegularExpression"), 1,
                    QStringLiteral("Invalid regular expression at offset %1: %2")
                        .arg(expression.patternErrorOffset())
                        .arg(expression.errorString()));
    }
    return expression;
}

QString extractJSON(const QString& text)
{
    // A fenced block labelled json, its content taken lazily; failing that,
    // the outermost braces.
    static const QRegularExpression fenced =
        makeRegex(QStringLiteral("```json\\n(.*?)\\n```"), QRegularExpression::DotMatchesEverythingOption);
    // Greedy, so it runs from the first "{" to the last "}": "a {x} b {y} c" gives "{x} b {y}".
    static const QRegularExpression braces =
        makeRegex(QStringLiteral("(\\{[\\s\\S]*\\})"), QRegularExpression::DotMatchesEverythingOption);
    // The fenced pattern is tried first, so a fenced block wins even when braces appear earlier in
    // the text.
    for (const QRegularExpression* expression : {&fenced, &braces}) {
        const QRegularExpressionMatch match = expression->match(text);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

} // namespace orvantix
