#include "EventStreamRequest.h"

#include <QPointer>

namespace orvantix {

EventStreamRequest::Stop EventStreamRequest::start(std::shared_ptr<AISession> session, QNetworkRequest request,
                                                   const QByteArray& body, Handler handler)
{
    auto* stream = new EventStreamRequest(session, std::move(handler));
    stream->m_reply = session->post(request, body);
    // Read as the events are handled: what the handler has not taken yet is
    // all the answer holds in memory.
    stream->m_reply->setReadBufferSize(readAheadBytes);
    connect(stream->m_reply, &QNetworkReply::readyRead, stream, &EventStreamRequest::read);
    connect(stream->m_reply, &QNetworkReply::finished, stream, &EventStreamRequest::finished);
    return [request = QPointer<EventStreamRequest>(stream)] {
        if (request)
            request->stop();
    };
}

EventStreamRequest::EventStreamRequest(std::shared_ptr<AISession> session, Handler handler)
    : m_session(std::move(session))
    , m_handler(std::move(handler))
{
}

EventStreamRequest::~EventStreamRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void EventStreamRequest::stop()
{
    if (m_ended)
        return;
    m_ended = true;
    closeReply();
    deleteLater();
}

void EventStreamRequest::closeReply()
{
    // At once: the object itself goes only when the event loop gets to it,
    // and the server must not go on sending meanwhile.
    m_reply->disconnect(this);
    if (m_reply->isRunning())
        m_reply->abort();
}

int EventStreamRequest::status() const
{
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void EventStreamRequest::read()
{
    if (m_ended || status() == 0 || !m_reply->isReadable())
        return;
    if (!isAnswerStatus(status())) {
        readErrorBody();
        return;
    }
    try {
        for (const ServerSentEvent& event : m_reader.feed(m_reply->readAll())) {
            if (!m_handler.event(event)) {
                end(nullptr);
                return;
            }
            // The handler may have stopped the request.
            if (m_ended)
                return;
        }
        if (m_handler.limit && m_reader.pendingSize() > m_handler.limit->maximumWireBytes())
            throw m_handler.limit->tooLargeError();
    } catch (...) {
        end(std::current_exception());
    }
}

void EventStreamRequest::readErrorBody()
{
    if (m_reply->isReadable())
        m_errorBody += m_reply->read(maximumErrorBodyBytes - m_errorBody.size());
    if (m_errorBody.size() >= maximumErrorBodyBytes)
        endWithStatus();
}

void EventStreamRequest::endWithStatus()
{
    const HttpResponse response{status(), m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                                m_errorBody, m_reply->url().host()};
    end(std::make_exception_ptr(m_handler.statusError(response)));
}

void EventStreamRequest::finished()
{
    if (m_ended)
        return;
    // An error status is the answer, also when the rest of its body was cut
    // off: it says more than the cut.
    if (status() != 0 && !isAnswerStatus(status())) {
        readErrorBody();
        if (!m_ended)
            endWithStatus();
        return;
    }
    const bool failed = exchangeFailed(*m_reply);
    // What arrived before the end (or before a failure) is still delivered.
    read();
    if (m_ended)
        return;
    if (failed || status() == 0)
        end(std::make_exception_ptr(transportError(*m_reply)));
    else if (m_reader.isInsideEvent())
        // Qt can report an answer as complete although the server closed the
        // connection in the middle of its chunked body.
        end(std::make_exception_ptr(connectionClosedError(*m_reply)));
    else
        end(nullptr);
}

void EventStreamRequest::end(std::exception_ptr error)
{
    if (m_ended)
        return;
    m_ended = true;
    closeReply();
    m_handler.end(std::move(error));
    deleteLater();
}

} // namespace orvantix
