#pragma once

#include "core/Error.h"

#include <QString>
#include <QStringView>

namespace orvantix {

// The most a model's answer may hold, counted in bytes of its UTF-8 text. A
// streamed answer is cut there (what came before stays), a whole answer past
// it is refused, and no transport keeps more than a few times the limit in
// memory for one answer, however fast or long the server sends.
class AnswerLimit {
public:
    explicit AnswerLimit(qint64 maximumBytes);
    // The limit the user set ("answer.maxSize"), read now.
    static AnswerLimit fromSettings();

    qint64 maximumBytes() const { return m_maximumBytes; }
    // The most bytes an answer of the maximum size may take on the wire, as
    // one event of a stream or as a whole body: JSON writes a byte of text as
    // at most six, and the envelope around it gets room of its own.
    qint64 maximumWireBytes() const;

    // The error of an answer that grew past the limit.
    Error tooLargeError() const;
    // Fails with tooLargeError for a whole answer longer than the limit.
    void check(QStringView answer) const;

private:
    qint64 m_maximumBytes;
};

// The size of `text` in UTF-8, without converting it.
qint64 utf8Size(QStringView text);

// Counts the pieces of one streamed answer against its limit.
class AnswerMeter {
public:
    explicit AnswerMeter(AnswerLimit limit) : m_limit(limit) {}

    // The part of `piece` that still fits: the whole piece while the answer
    // stays within the limit, else its longest beginning that does (never
    // half a character). Once a piece has been cut, `exceeded()` is true.
    QString take(const QString& piece);
    bool exceeded() const { return m_exceeded; }
    const AnswerLimit& limit() const { return m_limit; }

private:
    AnswerLimit m_limit;
    qint64 m_used = 0;
    bool m_exceeded = false;
};

} // namespace orvantix
