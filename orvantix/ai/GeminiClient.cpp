/*
 * Builds requests to the Gemini generateContent and streamGenerateContent methods, decodes their
 * JSON answers into GeminiResponse and turns failures into Errors of the GeminiClient domain. The
 * one-shot path awaits postAndWait, maps a status other than 200 through geminiServerError,
 * decodes with the strict json readers and then runs checkGeminiResponse. The streamed path gives
 * EventStreamRequest a Handler: its event callback decodes and checks each server-sent event, and
 * its end callback rewraps errors from other domains. Both paths pass the answer limit's error
 * through unchanged, and both copy the key first so that server messages can have it blanked out.
 */
#include "GeminiClient.h"

#include "AIServiceError.h"
#include "EventStreamRequest.h"
#include "JsonReading.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace orvantix {

namespace {

// The finish reasons the user may read; any other reads as unknown.
QString knownFinishReason(const QString& reason)
{
    // Built once, on the first call; a reason outside this list is shown to the user as
    // FINISH_REASON_UNKNOWN, while the raw reason still goes into the debug text (see
    // checkNotStoppedEarly).
    static const QStringList known = {
        QStringLiteral("FINISH_REASON_UNKNOWN"), QStringLiteral("FINISH_REASON_UNSPECIFIED"), QStringLiteral("STOP"),
        QStringLiteral("MAX_TOKENS"), QStringLiteral("SAFETY"), QStringLiteral("RECITATION"), QStringLiteral("OTHER"),
    };
    return known.contains(reason) ? reason : QStringLiteral("FINISH_REASON_UNKNOWN");
}

// The answer limit's error passes through unchanged: it is the program's own
// decision, not the client's failure.
bool isAnswerLimitError(const Error& error)
{
    // Matched by domain and code together, so an Error of another domain that happens to use the
    // same code number is still wrapped as internal.
    return error.domain() == aiServiceErrorDomain && error.code() == static_cast<int>(AIServiceError::answerTooLarge);
}

void checkPromptNotBlocked(const GeminiResponse& response)
{
    // Fails only when there is no candidate at all: a block reason next to candidates passes, and
    // so does an empty candidate list without a block reason.
    if (response.candidates.isEmpty() && response.blockReason)
        throw geminiError(GeminiError::promptBlocked, {}, QStringLiteral("block reason ") + *response.blockReason);
}

void checkNotStoppedEarly(const GeminiResponse& response)
{
    // With no candidate there is no finish reason to judge.
    if (response.candidates.isEmpty())
        return;
    const auto& reason = response.candidates.first().finishReason;
    // A missing finish reason passes. For example, "MAX_TOKENS" fails with "Response Stopped
    // Early: MAX_TOKENS", while an unlisted "FOO" fails with "Response Stopped Early:
    // FINISH_REASON_UNKNOWN" and keeps FOO in the debug text.
    if (reason && *reason != QLatin1String("STOP"))
        throw geminiError(GeminiError::responseStoppedEarly, knownFinishReason(*reason), *reason);
}

} // namespace

// The description depends on the kind: promptImageContent and internal carry `detail` as it
// stands, responseStoppedEarly fills it into its sentence, and the other kinds ignore it. The
// debug text adds the numeric kind and, when given, `debugDetail` in parentheses; internal (value
// 1) with "x" and "y" gives "Gemini client error 1: x (y)".
Error geminiError(GeminiError kind, const QString& detail, const QString& debugDetail)
{
    QString description;
    switch (kind) {
    case GeminiError::promptImageContent:
    case GeminiError::internal: description = detail; break;
    case GeminiError::invalidAPIKey: description = QCoreApplication::translate("GeminiClient", "Invalid API Key"); break;
    case GeminiError::unsupportedUserLocation: description = QCoreApplication::translate("GeminiClient", "Unsupported User Location"); break;
    case GeminiError::promptBlocked: description = QCoreApplication::translate("GeminiClient", "Prompt Blocked"); break;
    case GeminiError::responseStoppedEarly:
        description = QCoreApplication::translate("GeminiClient", "Response Stopped Early: %1").arg(detail);
        break;
    }
    QString debug = QStringLiteral("Gemini client error %1: %2").arg(static_cast<int>(kind)).arg(description);
    if (!debugDetail.isEmpty())
        debug += QStringLiteral(" (") + debugDetail + QLatin1Char(')');
    return Error(geminiErrorDomain, static_cast<int>(kind), description, debug);
}

std::optional<QString> GeminiResponse::text() const
{
    if (candidates.isEmpty() || !candidates.first().hasTextPart)
        return std::nullopt;
    // Only the first candidate counts; the result can be an empty text when its only text part is
    // empty.
    return candidates.first().texts.join(QLatin1Char(' '));
}

GeminiResponse GeminiResponse::decode(const QByteArray& text)
{
    // A text that is not one JSON object fails with a JSONDecoding Error, which callers rewrap as
    // internal.
    return fromJson(json::parseObject(text));
}

GeminiResponse GeminiResponse::fromJson(const QJsonObject& root)
{
    GeminiResponse response;
    const QJsonValue candidates = root.value(QStringLiteral("candidates"));
    // Absent or null candidates mean none; any other value must be an array of objects, else
    // json::array or objectAt fail with a path such as "candidates[2]".
    if (!candidates.isUndefined() && !candidates.isNull()) {
        const QJsonArray list = json::array(root, QStringLiteral("candidates"), {});
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString path = json::element(QStringLiteral("candidates"), i);
            const QJsonObject candidate = json::objectAt(list, i, QStringLiteral("candidates"));
            Candidate decoded;
            // A finishReason that is present but not text fails with the path
            // "candidates[i].finishReason".
            decoded.finishReason = json::optionalString(candidate, QStringLiteral("finishReason"), path);
            // Lenient, unlike the candidate list: a missing content or parts, or a part that is
            // not an object, just yields no text, and a part without a string text, such as inline
            // data, is skipped.
            const QJsonArray parts =
                candidate.value(QStringLiteral("content")).toObject().value(QStringLiteral("parts")).toArray();
            for (const QJsonValue& part : parts) {
                const QJsonValue text = part.toObject().value(QStringLiteral("text"));
                if (text.isString()) {
                    decoded.texts << text.toString();
                    decoded.hasTextPart = true;
                }
            }
            response.candidates.append(std::move(decoded));
        }
    }
    const QJsonValue feedback = root.value(QStringLiteral("promptFeedback"));
    // Read only when promptFeedback is an object; its blockReason may then be absent or null, but
    // not of another kind.
    if (feedback.isObject())
        response.blockReason = json::optionalString(feedback.toObject(), QStringLiteral("blockReason"),
                                                    QStringLiteral("promptFeedback"));
    return response;
}

void checkGeminiResponse(const GeminiResponse& response)
{
    // Both checks throw; the streamed path runs them separately, on either side of its response
    // handler.
    checkPromptNotBlocked(response);
    checkNotStoppedEarly(response);
}

Error geminiServerError(const HttpResponse& response, const QString& key)
{
    QJsonParseError parseError;
    // The parse result is not checked: a body that is not JSON, or has no error object, leaves
    // message and status empty.
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    const QJsonObject error = document.object().value(QStringLiteral("error")).toObject();
    // The key is blanked out before the message reaches either the description or the debug text.
    const QString message = redactSecret(error.value(QStringLiteral("message")).toString(), key);
    const QString status = error.value(QStringLiteral("status")).toString();
    const QString debug = QStringLiteral("HTTP %1, %2: %3").arg(response.status).arg(status, message);

    // Either signal marks an invalid key: the message text, or any detail whose reason is
    // API_KEY_INVALID.
    bool invalidKey = message.contains(QLatin1String("API key not valid"));
    for (const QJsonValue& detail : error.value(QStringLiteral("details")).toArray())
        invalidKey = invalidKey || detail.toObject().value(QStringLiteral("reason")).toString() == "API_KEY_INVALID";
    // Starts as internal with the server's message. The fallback text is used only for an empty
    // message under an answer status, which is how an error object inside a stream arrives (built
    // with status 200). A failed status with no message leaves the description empty until the
    // status sentence is added below.
    Error failure = geminiError(GeminiError::internal,
                              message.isEmpty() && isAnswerStatus(response.status)
                                  ? QCoreApplication::translate("GeminiClient",
                                                                "The Gemini service reported an error without a message.")
                                  : message,
                              debug);
    // The key check wins when the location text also matches.
    if (invalidKey)
        failure = geminiError(GeminiError::invalidAPIKey, {}, debug);
    else if (message.contains(QLatin1String("User location is not supported")))
        failure = geminiError(GeminiError::unsupportedUserLocation, {}, debug);
    // An error answer says with which status it came; an error object inside
    // a stream came with none.
    if (isAnswerStatus(response.status))
        return failure;
    // Under a failed status, the sentence statusSentence makes from the response is added to the
    // description; domain, code and debug text stay as they were.
    return Error(failure.domain(), failure.code(), withSentence(failure.description(), statusSentence(response)),
                 failure.debugDescription());
}

GeminiClient::GeminiClient(QUrl baseAddress, QString modelName, QString apiKey,
                           std::optional<GeminiContent> systemInstruction, RequestOptions options,
                           std::shared_ptr<AISession> session)
    : m_baseAddress(std::move(baseAddress))
    , m_modelName(std::move(modelName))
    , m_apiKey(std::move(apiKey))
    , m_systemInstruction(std::move(systemInstruction))
    , m_options(std::move(options))
    , m_session(std::move(session))
{
}

QByteArray GeminiClient::clientIdentifier()
{
    return QByteArrayLiteral("orvantix-gemini-client/1.0");
}

QNetworkRequest GeminiClient::request(const QString& method) const
{
    QUrl address = m_baseAddress;
    address.setPath(QLatin1Char('/') + m_options.apiVersion + QStringLiteral("/models/") + m_modelName
                    + QLatin1Char(':') + method);
    if (method == QLatin1String("streamGenerateContent"))
        address.setQuery(QStringLiteral("alt=sse"));
    QNetworkRequest request(address);
    // Qt's transfer timeout restarts whenever data arrives, so a long stream that keeps sending is
    // not cut by it.
    request.setTransferTimeout(static_cast<int>(m_options.timeout.count()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-goog-api-key", m_apiKey.toUtf8());
    request.setRawHeader("x-goog-api-client", clientIdentifier());
    return request;
}

namespace {

QJsonObject contentJson(const GeminiContent& content)
{
    QJsonArray parts;
    for (const GeminiPart& part : content.parts) {
        // A part with a mime type is sent as base64 inlineData, and its text is dropped; a part
        // without one is sent as text, even when data is set.
        if (part.mimeType.isEmpty()) {
            parts.append(QJsonObject{{QStringLiteral("text"), part.text}});
        } else {
            parts.append(QJsonObject{{QStringLiteral("inlineData"),
                                      QJsonObject{{QStringLiteral("mimeType"), part.mimeType},
                                                  {QStringLiteral("data"), QString::fromLatin1(part.data.toBase64())}}}});
        }
    }
    return QJsonObject{{QStringLiteral("role"), content.role}, {QStringLiteral("parts"), parts}};
}

} // namespace

QByteArray GeminiClient::body(const QList<GeminiContent>& contents) const
{
    QJsonArray list;
    for (const GeminiContent& content : contents)
        list.append(contentJson(content));
    QJsonObject body{{QStringLiteral("contents"), list}};
    // The system instruction is added only when the client has one, after the contents.
    if (m_systemInstruction)
        body.insert(QStringLiteral("systemInstruction"), contentJson(*m_systemInstruction));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<GeminiResponse> GeminiClient::generateContent(QList<GeminiContent> contents) const
{
    // The client's own copies, in case it is destroyed while the request runs.
    const QString key = m_apiKey;
    HttpResponse answer;
    try {
        answer = co_await postAndWait(m_session, request(QStringLiteral("generateContent")), body(contents),
                                      m_options.answerLimit);
    } catch (const Error& error) {
        // The limit's error is rethrown as it is; any other Error from the exchange becomes
        // internal with its description.
        if (isAnswerLimitError(error))
            throw;
        throw geminiError(GeminiError::internal, error.description(), error.debugDescription());
    }
    // Only 200 counts as success here; any other status, including other 2xx ones, goes through
    // geminiServerError.
    if (answer.status != 200)
        throw geminiServerError(answer, key);
    GeminiResponse response;
    try {
        response = GeminiResponse::decode(answer.body);
    } catch (const Error& error) {
        throw geminiError(GeminiError::internal, error.description(), error.debugDescription());
    }
    // Runs only after a successful decode, so a blocked or stopped response fails with its own
    // kind rather than internal.
    checkGeminiResponse(response);
    co_return response;
}

std::function<void()> GeminiClient::generateContentStream(const QList<GeminiContent>& contents,
                                                          ResponseHandler onResponse, EndHandler onEnd) const
{
    const QString key = m_apiKey;
    EventStreamRequest::Handler handler;
    // Runs once per event. Decoding errors become internal; an event that carries an error object
    // fails through geminiServerError with status 200, so no status sentence is added and an empty
    // message gets the fallback text.
    handler.event = [onResponse = std::move(onResponse), key](const ServerSentEvent& event) {
        QJsonObject root;
        GeminiResponse response;
        try {
            root = json::parseObject(event.data);
            response = GeminiResponse::fromJson(root);
        } catch (const Error& error) {
            throw geminiError(GeminiError::internal, error.description(), error.debugDescription());
        }
        if (root.value(QStringLiteral("error")).isObject())
            throw geminiServerError(HttpResponse{200, {}, event.data, {}}, key);
        // A blocked prompt fails before anything is handed over, but an early stop is checked only
        // after onResponse, so the text of a final event that stopped early still reaches the
        // caller before the stream fails.
        checkPromptNotBlocked(response);
        onResponse(response);
        checkNotStoppedEarly(response);
        // Always true: the stream runs until the server ends it, the caller stops it or an error
        // ends it.
        return true;
    };
    handler.statusError = [key](const HttpResponse& response) { return geminiServerError(response, key); };
    handler.end = [onEnd = std::move(onEnd)](std::exception_ptr error) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const Error& failure) {
                // Errors of this client's domain and the limit's error pass through; any other
                // Error, from the exchange or the event reader, becomes internal. An exception
                // that is not an Error is passed on as it is.
                if (failure.domain() != geminiErrorDomain && !isAnswerLimitError(failure))
                    error = std::make_exception_ptr(
                        geminiError(GeminiError::internal, failure.description(), failure.debugDescription()));
            } catch (...) {
            }
        }
        onEnd(error);
    };
    // The same limit that bounds a one-shot answer here bounds how much of a single event the
    // stream reader may hold pending.
    handler.limit = m_options.answerLimit;
    // The returned callable stops the request without calling onEnd.
    return EventStreamRequest::start(m_session, request(QStringLiteral("streamGenerateContent")), body(contents),
                                     std::move(handler));
}

} // namespace orvantix
