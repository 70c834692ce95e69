#pragma once

#include "AISession.h"
#include "core/ModelName.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvantix {

// The one-shot chat-completions exchange: one POST with a JSON body, one JSON
// answer, the first choice's text.

// The answer of a chat-completions endpoint. Every member here must be
// present for the answer to decode; only the first choice's content is used.
struct CompletionResponse {
    struct Message {
        QString content;
        QString role;
    };
    struct Choice {
        QString finishReason;
        qint64 index = 0;
        Message message;
        std::optional<QString> logprobs;
    };
    struct Usage {
        qint64 completionTokens = 0;
        qint64 promptTokens = 0;
        qint64 totalTokens = 0;
    };
    QList<Choice> choices;
    Usage usage;

    // Fails with a "JSONDecoding" Error naming the member at fault.
    static CompletionResponse decode(const QByteArray& json);
};

// {"model", "messages": [system, user]} and, in JSON mode for the models that
// take it, "response_format": {"type": "json_object"}.
QJsonObject buildRequestBody(ModelName model, const QString& systemPrompt, const QString& userPrompt, bool jsonMode);

struct ChatCompletionTimeouts {
    // The session's limit, for waiting and for the whole exchange.
    std::chrono::milliseconds session{std::chrono::seconds(30)};
    // The request's own limit for waiting for data.
    std::chrono::milliseconds request{std::chrono::seconds(60)};
};

// Posts `body` to `endpoint` with the key as bearer token (an empty key is
// sent as "Bearer ") and returns the first choice's content unchanged.
// Fails with the exchange's error, with an error for any status but 200
// (domain: the endpoint's host; code: the status), with the decoder's error,
// or with invalidResult when the answer holds no choice. Never retried.
// With a limit, an answer longer than it (or a body too long to hold such an
// answer) fails with the limit's error.
// `serverSetting` names the setting that names the endpoint's host, for the
// message of a request that cannot reach it.
QCoro::Task<QString> sendRequest(QUrl endpoint, QString key, QJsonObject body, ChatCompletionTimeouts timeouts = {},
                                 std::optional<AnswerLimit> limit = std::nullopt, QString serverSetting = {});

// The failure of a chat-completions answer whose status is not the one
// expected: domain the host, code the status, "Invalid response with status
// code: " and the code, then which server answered with which status.
Error invalidStatusError(const HttpResponse& response);

} // namespace orvantix
