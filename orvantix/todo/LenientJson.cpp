/*
 * Wraps a QJsonValue so that lookups and reads never fail: a missing key or a value of the wrong
 * type yields a wrapper holding Undefined, and every accessor of it returns an empty or absent
 * result. parse builds the root, operator[] walks down through objects, and the four accessors
 * read leaves with different strictness. stringValue turns numbers and Booleans into text, and
 * integer accepts Booleans and drops fractions. string and boolean accept only their own JSON
 * type.
 */
#include "LenientJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace orvantix {

LenientJson::LenientJson(QJsonValue value)
    : m_value(std::move(value))
{
}

std::optional<LenientJson> LenientJson::parse(const QByteArray& utf8, QString* errorDescription)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    // A null document without a parser error still fails, and the message then names the top-level
    // value instead of the parser.
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        if (errorDescription) {
            *errorDescription = error.error != QJsonParseError::NoError
                ? error.errorString()
                : QStringLiteral("The top-level value is neither an object nor an array");
        }
        return std::nullopt;
    }
    // The root keeps its array or object shape so that operator[] can tell whether subscripting is
    // allowed.
    if (document.isArray())
        return LenientJson(QJsonValue(document.array()));
    return LenientJson(QJsonValue(document.object()));
}

LenientJson LenientJson::operator[](const QString& key) const
{
    // A default-constructed result holds Undefined, so chains such as root["a"]["b"] stay harmless
    // when any link is missing.
    if (!m_value.isObject())
        return {};
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return {};
    return LenientJson(it.value());
}

QString LenientJson::stringValue() const
{
    switch (m_value.type()) {
    case QJsonValue::String: return m_value.toString();
    case QJsonValue::Bool: return m_value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant number = m_value.toVariant();
        // When the number is held as a 64-bit integer, the variant reports LongLong and the exact
        // integer is printed without going through double.
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        const double value = m_value.toDouble();
        // Whole doubles below 2^53 in magnitude print without a fraction, so 3.0 gives "3"; 2.5
        // gives "2.5", and 1e20 takes the shortest 'g' form.
        if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(value));
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    // Null, arrays, objects and Undefined all give empty text.
    default: return {};
    }
}

std::optional<QString> LenientJson::string() const
{
    if (!m_value.isString())
        return std::nullopt;
    return m_value.toString();
}

std::optional<bool> LenientJson::boolean() const
{
    if (!m_value.isBool())
        return std::nullopt;
    return m_value.toBool();
}

std::optional<qint64> LenientJson::integer() const
{
    // Unlike boolean(), this accepts Booleans and maps them to 1 or 0.
    if (m_value.isBool())
        return m_value.toBool() ? 1 : 0;
    if (!m_value.isDouble())
        return std::nullopt;
    const QVariant number = m_value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    // Truncation goes toward zero, so -2.7 gives -2; infinities, NaN and values such as 1e19 are
    // rejected below.
    const double value = std::trunc(m_value.toDouble());
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(value);
}

} // namespace orvantix
