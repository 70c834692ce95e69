#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace orvantix {

// One event of a server-sent-event stream. The texts are UTF-8 bytes; the
// data lines of the event are joined with line feeds.
struct ServerSentEvent {
    QByteArray type; // empty: "message"
    QByteArray data;
    QByteArray id;
};

// Reads a server-sent-event stream as it arrives, in blocks cut anywhere.
// Lines are split on CR, LF or CRLF before anything is decoded, so a UTF-8
// character cut between two blocks arrives whole; comment lines (":...") are
// skipped; a blank line ends an event. An event still open when the stream
// ends is dropped, as the format prescribes.
class ServerSentEventReader {
public:
    // The events completed by the next block of the stream, in order.
    QList<ServerSentEvent> feed(QByteArrayView block);
    // The bytes held for the line and the event not yet complete.
    qsizetype pendingSize() const { return m_partialLine.size() + m_data.size(); }
    // Whether the stream read so far stops inside an event: a line without
    // its line end, or data lines not yet closed by a blank line. A stream
    // that ends there was cut off.
    bool isInsideEvent() const;

private:
    void takeLine(QByteArrayView line, QList<ServerSentEvent>& events);

    QByteArray m_partialLine;
    bool m_afterCarriageReturn = false;
    bool m_atStart = true;
    QByteArray m_data;
    bool m_hasData = false;
    QByteArray m_type;
    QByteArray m_lastId;
};

} // namespace orvantix
