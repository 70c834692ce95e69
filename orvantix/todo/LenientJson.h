#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace orvantix {

// A forgiving view of a JSON value: subscripting something that is not an
// object, or a missing key, yields an empty value, and every accessor of an
// empty or unsuitable value gives its fallback instead of failing.
class LenientJson {
public:
    LenientJson() = default;
    explicit LenientJson(QJsonValue value);

    // Parses UTF-8 JSON whose top level is an object or an array. Returns
    // nothing and sets `errorDescription` to the parser's message otherwise.
    static std::optional<LenientJson> parse(const QByteArray& utf8, QString* errorDescription);

    // The value of `key` when this is an object holding it, else empty.
    LenientJson operator[](const QString& key) const;

    // A string unchanged, a number as its decimal text, a Boolean as "true" or
    // "false"; the empty text for anything else.
    QString stringValue() const;
    // Present only for a JSON string.
    std::optional<QString> string() const;
    // Present only for JSON true or false.
    std::optional<bool> boolean() const;
    // A number without its fraction (truncated toward zero), or a Boolean as
    // 1 or 0; absent for anything else and for numbers beyond 64 bits.
    std::optional<qint64> integer() const;

private:
    QJsonValue m_value = QJsonValue(QJsonValue::Undefined);
};

} // namespace orvantix
