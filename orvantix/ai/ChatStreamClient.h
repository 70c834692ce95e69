#pragma once

#include "AISession.h"
#include "AnswerLimit.h"
#include "ServerSentEventReader.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace orvantix {

// A client of OpenAI-compatible chat-completions endpoints that streams: it
// posts a query with "stream": true and hands over the decoded chunks of the
// answer in order.

// One chunk of a streamed answer.
struct ChatStreamChunk {
    struct Choice {
        qint64 index = 0;
        std::optional<QString> role;
        std::optional<QString> content;
        std::optional<QString> finishReason;
    };
    QList<Choice> choices;
};

// What one event of the stream holds.
struct ChatStreamEvent {
    enum class Kind { chunk, done };
    Kind kind = Kind::chunk;
    ChatStreamChunk chunk;
};

// Decodes the data of one event: "[DONE]", or a chunk. An error object
// ({"error": {"message": ...}}) fails with an Error carrying its message
// (with `key` blanked out should the server echo it); anything else fails
// with a decoding error.
ChatStreamEvent decodeChatStreamEvent(const QByteArray& data, const QString& key = {});

// The error for an answer with a status outside 200-299 (or 204 or 205): the
// server's own message when its body is an error object, else the one-shot
// request's error for the status; either way followed by the status.
Error chatStatusError(const HttpResponse& response, const QString& key);

class ChatStreamClient {
public:
    struct Configuration {
        QString token;
        // Scheme, host, port and base path; "/chat/completions" is appended.
        QUrl baseAddress;
        // The longest wait for data.
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};
        // With a limit, an event too long to carry an answer of the limit's
        // size ends the answer with the limit's error.
        std::optional<AnswerLimit> answerLimit;
        // The setting that names the host, for the message of a request that
        // cannot reach it.
        QString serverSetting;
    };
    struct Query {
        QString model;
        QJsonArray messages;
    };
    using ChunkHandler = std::function<void(const ChatStreamChunk&)>;
    // nullptr: the answer ended normally.
    using EndHandler = std::function<void(std::exception_ptr)>;

    explicit ChatStreamClient(Configuration configuration);

    const Configuration& configuration() const { return m_configuration; }

    // Sends the query at once; the chunks and then the end arrive on the
    // calling thread's event loop. The answer ends at "[DONE]" or when the
    // server closes it. The chunk handler may throw an Error, which ends the
    // answer with it. Returns how to stop the request early (the end is then
    // not reported).
    std::function<void()> chatsStream(const Query& query, ChunkHandler onChunk, EndHandler onEnd) const;

private:
    Configuration m_configuration;
};

} // namespace orvantix
