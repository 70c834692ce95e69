/*
 * Strict JSON readers that report each problem through fail(), as a JSONDecoding Error naming the
 * path of the offending value. Paths grow through member and element as a caller descends:
 * element("choices", 0), then member(…, "message"), then member(…, "content") gives
 * "choices[0].message.content". The typed getters share ofKind, which rejects a missing, a null or
 * a wrong-kind member, checked in that order.
 */
#include "JsonReading.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace orvantix::json {

void fail(const QString& path, const QString& problem)
{
    // With an empty path only the problem is shown, as for a failed parse of the whole text.
    const QString detail = path.isEmpty() ? problem : path + QLatin1Char(' ') + problem;
    throw Error(QStringLiteral("JSONDecoding"), 1,
                QCoreApplication::translate("AIService", "The model's answer could not be read (%1).").arg(detail),
                QStringLiteral("undecodable answer: %1").arg(detail));
}

QJsonObject parseObject(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        fail({}, QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        fail({}, QStringLiteral("not a JSON object"));
    return document.object();
}

QString member(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

QString element(const QString& path, qsizetype index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

namespace {

// The member, present, not null and of the kind `isKind` accepts.
QJsonValue ofKind(const QJsonObject& parent, const QString& key, const QString& path,
                  bool (QJsonValue::*isKind)() const, const char* kindName)
{
    const auto it = parent.constFind(key);
    if (it == parent.constEnd())
        fail(member(path, key), QStringLiteral("is missing"));
    if (it->isNull())
        fail(member(path, key), QStringLiteral("is null"));
    const QJsonValue value = *it;
    if (!(value.*isKind)())
        fail(member(path, key), QStringLiteral("is not ") + QLatin1String(kindName));
    return value;
}

} // namespace

QJsonObject object(const QJsonObject& parent, const QString& key, const QString& path)
{
    return ofKind(parent, key, path, &QJsonValue::isObject, "an object").toObject();
}

QJsonArray array(const QJsonObject& parent, const QString& key, const QString& path)
{
    return ofKind(parent, key, path, &QJsonValue::isArray, "a list").toArray();
}

QString string(const QJsonObject& parent, const QString& key, const QString& path)
{
    return ofKind(parent, key, path, &QJsonValue::isString, "a text").toString();
}

qint64 integer(const QJsonObject& parent, const QString& key, const QString& path)
{
    // JSON numbers are read as doubles, so 3.0 passes as 3 while 3.5 fails with "is not an
    // integer".
    const double number = ofKind(parent, key, path, &QJsonValue::isDouble, "an integer").toDouble();
    if (std::floor(number) != number)
        fail(member(path, key), QStringLiteral("is not an integer"));
    return static_cast<qint64>(number);
}

std::optional<QString> optionalString(const QJsonObject& parent, const QString& key, const QString& path)
{
    const QJsonValue value = parent.value(key);
    // Absent and null both give none, unlike the strict getters, which fail on either.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        fail(member(path, key), QStringLiteral("is not a text"));
    return value.toString();
}

QJsonObject objectAt(const QJsonArray& array, qsizetype index, const QString& path)
{
    // An index out of range yields an undefined value, which fails here as not an object.
    const QJsonValue value = array.at(index);
    if (!value.isObject())
        fail(element(path, index), QStringLiteral("is not an object"));
    return value.toObject();
}

} // namespace orvantix::json
