/*
 * Decodes the events of a streamed chat-completions answer and the error answers of that stream,
 * and starts the streamed request. chatsStream builds the address, headers and body, then hands
 * EventStreamRequest a handler: each event's data goes through decodeChatStreamEvent, chunks reach
 * the caller, "[DONE]" stops the stream, and an error status is worded by chatStatusError. Both
 * decoders look for an {"error": {"message": ...}} object first and pass its message through
 * redactSecret with the token, so a key the server echoes is blanked in both the user's text and
 * the log text.
 */
#include "ChatStreamClient.h"

#include "ChatCompletionRequest.h"
#include "EventStreamRequest.h"
#include "JsonReading.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace orvantix {

namespace {

const QString errorDomain = QStringLiteral("ChatCompletions");

// The message of an error object {"error": {"message": ...}}, if `root` is one.
std::optional<QString> errorObjectMessage(const QJsonObject& root)
{
    const QJsonValue error = root.value(QStringLiteral("error"));
    // An "error" member that is not an object, a plain string for instance, is not taken as an
    // error object.
    if (!error.isObject())
        return std::nullopt;
    const QString message = error.toObject().value(QStringLiteral("message")).toString();
    // An error object with a missing or empty message is still reported as an error, with a
    // generic text.
    if (message.isEmpty())
        return QCoreApplication::translate("AIService", "The model service reported an error without a message.");
    return message;
}

// The server's message; with the status it came with, when given.
Error serverError(const QString& message, const QString& key, int code, const QString& statusSentence = {})
{
    const QString text = redactSecret(message, key);
    return Error(errorDomain, code, withSentence(text, statusSentence),
                 QStringLiteral("chat-completions error: ") + withSentence(text, statusSentence));
}

} // namespace

ChatStreamEvent decodeChatStreamEvent(const QByteArray& data, const QString& key)
{
    // Trimmed, so "[DONE]" surrounded by spaces or a newline still ends the stream.
    if (data.trimmed() == "[DONE]")
        return {ChatStreamEvent::Kind::done, {}};
    const QJsonObject root = json::parseObject(data);
    // Code 0: an error sent inside the stream has no HTTP status of its own.
    if (auto message = errorObjectMessage(root))
        throw serverError(*message, key, 0);

    ChatStreamChunk chunk;
    const QJsonArray choices = json::array(root, QStringLiteral("choices"), {});
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString path = json::element(QStringLiteral("choices"), i);
        const QJsonObject choice = json::objectAt(choices, i, QStringLiteral("choices"));
        ChatStreamChunk::Choice decoded;
        // Without "index", a choice takes its position in the array: the third choice gets 2.
        decoded.index = choice.contains(QStringLiteral("index")) ? json::integer(choice, QStringLiteral("index"), path)
                                                                 : i;
        decoded.finishReason = json::optionalString(choice, QStringLiteral("finish_reason"), path);
        // An absent or null delta leaves role and content empty; any other non-object value fails
        // the decode.
        const QJsonValue delta = choice.value(QStringLiteral("delta"));
        if (delta.isObject()) {
            const QString deltaPath = json::member(path, QStringLiteral("delta"));
            decoded.role = json::optionalString(delta.toObject(), QStringLiteral("role"), deltaPath);
            decoded.content = json::optionalString(delta.toObject(), QStringLiteral("content"), deltaPath);
        } else if (!delta.isUndefined() && !delta.isNull()) {
            json::fail(json::member(path, QStringLiteral("delta")), QStringLiteral("is not an object"));
        }
        chunk.choices.append(std::move(decoded));
    }
    return {ChatStreamEvent::Kind::chunk, std::move(chunk)};
}

Error chatStatusError(const HttpResponse& response, const QString& key)
{
    // The error object comes as the whole body or, from some servers, as an
    // event of the stream.
    QList<QByteArray> candidates{response.body};
    ServerSentEventReader reader;
    // The appended blank line ends a last event the body left open, so the reader yields it too.
    for (const ServerSentEvent& event : reader.feed(response.body + "\n\n"))
        candidates << event.data;
    // The first candidate that parses as a JSON object carrying an error object wins; bodies that
    // are not JSON are skipped.
    for (const QByteArray& candidate : candidates) {
        const QJsonDocument document = QJsonDocument::fromJson(candidate);
        if (!document.isObject())
            continue;
        if (auto message = errorObjectMessage(document.object()))
            return serverError(*message, key, response.status, statusSentence(response));
    }
    // As the one-shot request reports it.
    return invalidStatusError(response);
}

ChatStreamClient::ChatStreamClient(Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

std::function<void()> ChatStreamClient::chatsStream(const Query& query, ChunkHandler onChunk, EndHandler onEnd) const
{
    QUrl address = m_configuration.baseAddress;
    // A base path "/v1" gives "/v1/chat/completions".
    address.setPath(address.path() + QStringLiteral("/chat/completions"));
    QNetworkRequest request(address);
    request.setTransferTimeout(static_cast<int>(m_configuration.timeout.count()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + m_configuration.token.toUtf8());
    const QJsonObject body{
        {QStringLiteral("model"), query.model},
        {QStringLiteral("messages"), query.messages},
        {QStringLiteral("stream"), true},
    };

    // The token is captured by value in both handlers, for redacting what the server sends back.
    const QString key = m_configuration.token;
    EventStreamRequest::Handler handler;
    handler.event = [onChunk = std::move(onChunk), key](const ServerSentEvent& event) {
        // A decoding or server error thrown here ends the answer with that error.
        const ChatStreamEvent decoded = decodeChatStreamEvent(event.data, key);
        // Returning false at "[DONE]" stops reading; any other event continues it.
        if (decoded.kind == ChatStreamEvent::Kind::done)
            return false;
        onChunk(decoded.chunk);
        return true;
    };
    handler.statusError = [key](const HttpResponse& response) { return chatStatusError(response, key); };
    handler.end = std::move(onEnd);
    handler.limit = m_configuration.answerLimit;
    // The proxy session sets no limits of its own, so the request's transfer timeout is the only
    // wait limit; the returned function stops the request.
    return EventStreamRequest::start(makeProxySession(m_configuration.serverSetting), request,
                                     QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(handler));
}

} // namespace orvantix
