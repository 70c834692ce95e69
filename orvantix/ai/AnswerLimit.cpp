#include "AnswerLimit.h"

#include "AIServiceError.h"
#include "core/SettingsKeys.h"

#include <QCoreApplication>

namespace orvantix {

namespace {

// Room for the JSON envelope of an answer or event beyond its text.
constexpr qint64 envelopeBytes = 64 * 1024;

// The UTF-8 size of the character starting at `i`, and how many UTF-16 units
// it takes.
std::pair<qint64, qsizetype> characterAt(QStringView text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (unit < 0x80)
        return {1, 1};
    if (unit < 0x800)
        return {2, 1};
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return {4, 2};
    // Other units, a lone surrogate included (written as U+FFFD), take three.
    return {3, 1};
}

// "4 MB", "1.5 MB", "512 KB" or "100 bytes".
QString sizeText(qint64 bytes)
{
    const auto scaled = [](qint64 value, qint64 unit) {
        QString text = QString::number(static_cast<double>(value) / static_cast<double>(unit), 'f', 1);
        if (text.endsWith(QLatin1String(".0")))
            text.chop(2);
        return text;
    };
    if (bytes >= 1024 * 1024)
        return scaled(bytes, 1024 * 1024) + QStringLiteral(" MB");
    if (bytes >= 1024)
        return scaled(bytes, 1024) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

} // namespace

AnswerLimit::AnswerLimit(qint64 maximumBytes)
    : m_maximumBytes(std::max<qint64>(1, maximumBytes))
{
}

AnswerLimit AnswerLimit::fromSettings()
{
    return AnswerLimit(settings::maximumAnswerSize());
}

qint64 AnswerLimit::maximumWireBytes() const
{
    return 6 * m_maximumBytes + envelopeBytes;
}

Error AnswerLimit::tooLargeError() const
{
    return Error(aiServiceErrorDomain, static_cast<int>(AIServiceError::answerTooLarge),
                 // Short, so that the toast can show it whole; the setting named
                 // is the one that allows longer answers.
                 QCoreApplication::translate("AIService", "Answer cut at %1 (%2)")
                     .arg(sizeText(m_maximumBytes), SettingsKey::answerMaxSize),
                 QStringLiteral("answerTooLarge: the answer passed its limit of %1 bytes").arg(m_maximumBytes));
}

void AnswerLimit::check(QStringView answer) const
{
    if (utf8Size(answer) > m_maximumBytes)
        throw tooLargeError();
}

qint64 utf8Size(QStringView text)
{
    qint64 size = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [bytes, units] = characterAt(text, i);
        size += bytes;
        i += units;
    }
    return size;
}

QString AnswerMeter::take(const QString& piece)
{
    if (m_exceeded)
        return {};
    const qint64 room = m_limit.maximumBytes() - m_used;
    qint64 size = 0;
    for (qsizetype i = 0; i < piece.size();) {
        const auto [bytes, units] = characterAt(piece, i);
        if (size + bytes > room) {
            m_exceeded = true;
            m_used += size;
            return piece.left(i);
        }
        size += bytes;
        i += units;
    }
    m_used += size;
    return piece;
}

} // namespace orvantix
