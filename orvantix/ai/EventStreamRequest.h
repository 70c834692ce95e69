#pragma once

#include "AISession.h"
#include "ServerSentEventReader.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvantix {

// One POST whose answer is a server-sent-event stream, read as it arrives.
// It hands each event over in order and ends exactly once: normally at the end
// of the answer or when the handler has read all it needs, or with an error
// (a status outside 200-299 or one that says there is no content, a failure
// of the exchange, or an error raised by the handler). It keeps itself and
// its session alive until then, or until its reader stops it.
//
// An error answer is read as it arrives, for its message, and no further than
// `maximumErrorBodyBytes`: an error page of any size ends the request at once
// with its status.
class EventStreamRequest final : public QObject {
public:
    struct Handler {
        // Takes one event; returns false when the answer is complete. May
        // throw an orvantix::Error, which ends the stream with it.
        std::function<bool(const ServerSentEvent&)> event;
        // The error for an answer with a status outside 200-299, or 204 or
        // 205, from (the start of) its body.
        std::function<Error(const HttpResponse&)> statusError;
        // Called once at the end: with nullptr when the stream ended normally.
        std::function<void(std::exception_ptr)> end;
        // With a limit, an event (or a line) longer than the limit's wire
        // size ends the stream with the limit's error.
        std::optional<AnswerLimit> limit;
    };
    // Stops the request: the connection is closed at once and nothing more
    // is handed over, not even the end. Does nothing once it has ended.
    using Stop = std::function<void()>;

    // The most of the answer read ahead of the handler.
    static constexpr qint64 readAheadBytes = 256 * 1024;

    static Stop start(std::shared_ptr<AISession> session, QNetworkRequest request, const QByteArray& body,
                      Handler handler);

    ~EventStreamRequest() override;

private:
    EventStreamRequest(std::shared_ptr<AISession> session, Handler handler);
    void stop();
    void closeReply();
    void read();
    void finished();
    // Reads what has come of an error answer; ends with its status once the
    // bound is reached.
    void readErrorBody();
    void endWithStatus();
    void end(std::exception_ptr error);
    // The status, once the head has come: 0 before.
    int status() const;

    std::shared_ptr<AISession> m_session;
    Handler m_handler;
    QNetworkReply* m_reply = nullptr;
    ServerSentEventReader m_reader;
    QByteArray m_errorBody;
    bool m_ended = false;
};

} // namespace orvantix
