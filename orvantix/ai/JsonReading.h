#pragma once

#include "core/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace orvantix::json {

// Strict readers for the answers of the model services. A member that is
// missing or of the wrong kind fails with an Error (domain "JSONDecoding")
// naming its path, such as "choices[0].message.content".

[[noreturn]] void fail(const QString& path, const QString& problem);

// The text as one JSON object.
QJsonObject parseObject(const QByteArray& text);

QJsonObject object(const QJsonObject& parent, const QString& key, const QString& path);
QJsonArray array(const QJsonObject& parent, const QString& key, const QString& path);
QString string(const QJsonObject& parent, const QString& key, const QString& path);
qint64 integer(const QJsonObject& parent, const QString& key, const QString& path);
// Absent or null: none; a text: the text; anything else fails.
std::optional<QString> optionalString(const QJsonObject& parent, const QString& key, const QString& path);
// An array element that must be an object.
QJsonObject objectAt(const QJsonArray& array, qsizetype index, const QString& path);

// "path.key" (or "key" at the top).
QString member(const QString& path, const QString& key);
// "path[index]".
QString element(const QString& path, qsizetype index);

} // namespace orvantix::json
