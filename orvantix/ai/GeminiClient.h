#pragma once

#include "AISession.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace orvantix {

// A client of the Gemini API: one-shot and streamed generation for one model,
// with the key in the "x-goog-api-key" header.

// The errors of the client: Errors of the domain "GeminiClient" with the kind
// as code and a description fit for the user.
enum class GeminiError {
    promptImageContent, // the image could not be encoded; says why
    internal,           // the exchange or the server failed; says why
    invalidAPIKey,
    unsupportedUserLocation,
    promptBlocked,
    responseStoppedEarly, // with the finish reason in the description
};
inline const QString geminiErrorDomain = QStringLiteral("GeminiClient");
Error geminiError(GeminiError kind, const QString& detail = {}, const QString& debugDetail = {});

struct GeminiPart {
    QString text;
    // Inline data (an image) instead of text when `mimeType` is set.
    QString mimeType;
    QByteArray data;

    static GeminiPart fromText(QString text) { return {std::move(text), {}, {}}; }
    static GeminiPart fromData(QString mimeType, QByteArray data) { return {{}, std::move(mimeType), std::move(data)}; }
};

struct GeminiContent {
    QString role;
    QList<GeminiPart> parts;
};

// One response of the API (the whole answer, or one event of a stream).
struct GeminiResponse {
    struct Candidate {
        // The texts of the text parts, in order (other parts are left out).
        QStringList texts;
        bool hasTextPart = false;
        std::optional<QString> finishReason;
    };
    QList<Candidate> candidates;
    std::optional<QString> blockReason;

    // The texts of the first candidate's text parts joined with one blank;
    // none without a candidate or without a text part.
    std::optional<QString> text() const;

    static GeminiResponse decode(const QByteArray& json);
    static GeminiResponse fromJson(const QJsonObject& root);
};

class GeminiClient {
public:
    struct RequestOptions {
        // The longest wait for data of one request.
        std::chrono::milliseconds timeout{std::chrono::seconds(300)};
        QString apiVersion = QStringLiteral("v1beta");
        // With a limit, a whole answer or a streamed event too long to carry
        // an answer of the limit's size fails with the limit's error.
        std::optional<AnswerLimit> answerLimit;
    };

    // `baseAddress`: scheme, host and port of the API. `session` carries the
    // proxy and the session's own limits.
    GeminiClient(QUrl baseAddress, QString modelName, QString apiKey, std::optional<GeminiContent> systemInstruction,
                 RequestOptions options, std::shared_ptr<AISession> session);

    // One whole generation. Fails with a GeminiError.
    QCoro::Task<GeminiResponse> generateContent(QList<GeminiContent> contents) const;

    using ResponseHandler = std::function<void(const GeminiResponse&)>;
    using EndHandler = std::function<void(std::exception_ptr)>;
    // A streamed generation, sent at once: each response in order, then the
    // end (nullptr, a GeminiError, or the answer limit's error). The response
    // handler may throw an Error, which ends the stream with it. Returns how
    // to stop the request early (the end is then not reported).
    std::function<void()> generateContentStream(const QList<GeminiContent>& contents, ResponseHandler onResponse,
                                                EndHandler onEnd) const;

    const RequestOptions& options() const { return m_options; }

    // The client's identifier, sent in "x-goog-api-client".
    static QByteArray clientIdentifier();

private:
    QNetworkRequest request(const QString& method) const;
    QByteArray body(const QList<GeminiContent>& contents) const;

    QUrl m_baseAddress;
    QString m_modelName;
    QString m_apiKey;
    std::optional<GeminiContent> m_systemInstruction;
    RequestOptions m_options;
    std::shared_ptr<AISession> m_session;
};

// Judges one response as the client hands it over: a blocked prompt and a
// response stopped early (any finish reason but "STOP") fail.
void checkGeminiResponse(const GeminiResponse& response);

// The error of an answer whose status is not 200, or of an error object in a
// stream: invalid key, unsupported location, or an internal error with the
// server's message (`key` blanked out should the server echo it).
Error geminiServerError(const HttpResponse& response, const QString& key);

} // namespace orvantix
