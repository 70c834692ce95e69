/*
 * Splits a server-sent-event stream into lines and fields as blocks arrive. feed first holds back
 * the opening bytes until it can tell whether a byte-order mark starts the stream. It then passes
 * each complete line to takeLine and keeps an unfinished tail for the next block. takeLine gathers
 * the data, event and id fields and emits an event on each blank line.
 */
#include "ServerSentEventReader.h"

namespace orvantix {

QList<ServerSentEvent> ServerSentEventReader::feed(QByteArrayView block)
{
    QList<ServerSentEvent> events;
    // Say a first block holds only the mark's first byte: it is kept and nothing is returned. The
    // next block is appended, the mark removed, and the rest fed again with m_atStart cleared, so
    // the recursion happens only once.
    if (m_atStart && !block.isEmpty()) {
        // A byte-order mark may open the stream, possibly cut across blocks.
        m_partialLine.append(block.data(), block.size());
        static constexpr QByteArrayView bom("\xEF\xBB\xBF");
        if (m_partialLine.size() < bom.size() && bom.startsWith(m_partialLine))
            return events;
        if (m_partialLine.startsWith(bom))
            m_partialLine.remove(0, bom.size());
        m_atStart = false;
        const QByteArray pending = std::exchange(m_partialLine, {});
        return feed(pending);
    }

    qsizetype start = 0;
    for (qsizetype i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (c != '\n' && c != '\r')
            continue;
        // A CR at the very end of one block leaves m_afterCarriageReturn set. An LF opening the
        // next block is then dropped rather than read as an empty line, which would end the event.
        if (c == '\n' && m_afterCarriageReturn && i == start && m_partialLine.isEmpty()) {
            // The LF of a CRLF whose CR ended the previous line.
            m_afterCarriageReturn = false;
            start = i + 1;
            continue;
        }
        m_afterCarriageReturn = c == '\r';
        if (m_partialLine.isEmpty()) {
            takeLine(block.sliced(start, i - start), events);
        } else {
            m_partialLine.append(block.data() + start, i - start);
            takeLine(m_partialLine, events);
            m_partialLine.clear();
        }
        start = i + 1;
    }
    if (start < block.size()) {
        // Bytes after the last CR show that this CR was not the first half of a CRLF.
        m_afterCarriageReturn = false;
        m_partialLine.append(block.data() + start, block.size() - start);
    }
    return events;
}

bool ServerSentEventReader::isInsideEvent() const
{
    return m_hasData || !m_partialLine.isEmpty();
}

void ServerSentEventReader::takeLine(QByteArrayView line, QList<ServerSentEvent>& events)
{
    if (line.isEmpty()) {
        if (m_hasData) {
            if (m_data.endsWith('\n'))
                m_data.chop(1);
            // The id is copied, not taken, so later events carry the last id until an id line
            // changes it.
            events.append({std::exchange(m_type, {}), std::exchange(m_data, {}), m_lastId});
            m_hasData = false;
        } else {
            // A blank line with no data lines emits nothing and forgets any event type already
            // read.
            m_type.clear();
        }
        return;
    }
    if (line.front() == ':')
        return; // a comment
    const qsizetype colon = line.indexOf(':');
    // A line without a colon is a field name with an empty value; only one space after the colon
    // is removed.
    const QByteArrayView field = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "data") {
        m_data.append(value.data(), value.size());
        m_data.append('\n');
        m_hasData = true;
    } else if (field == "event") {
        m_type = value.toByteArray();
    } else if (field == "id") {
        if (!value.contains('\0'))
            m_lastId = value.toByteArray();
    }
    // "retry" and unknown fields do not concern a reader that never reconnects.
}

} // namespace orvantix
