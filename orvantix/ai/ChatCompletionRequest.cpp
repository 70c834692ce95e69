/*
 * Builds the JSON body of a one-shot chat-completions request, sends it and reduces the answer to
 * the first choice's text. sendRequest ties the parts together: it sets the headers and the
 * request's own wait limit, awaits postAndWait over a new session, turns any status but 200 into
 * invalidStatusError, decodes the body with CompletionResponse::decode and, with a limit, checks
 * the decoded text. Decoding goes through the json helpers, each given the path of the member it
 * reads, so that a failure names the member at fault.
 */
#include "ChatCompletionRequest.h"

#include "AIServiceError.h"
#include "JsonReading.h"
#include "ModelRouting.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvantix {

CompletionResponse CompletionResponse::decode(const QByteArray& text)
{
    const QJsonObject root = json::parseObject(text);
    CompletionResponse response;
    // Each choice is read with a path built from its index, and its message's members with that
    // path extended by "message"; a choice missing any member, "logprobs" aside, fails the whole
    // decode.
    const QJsonArray choices = json::array(root, QStringLiteral("choices"), {});
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString path = json::element(QStringLiteral("choices"), i);
        const QJsonObject choice = json::objectAt(choices, i, QStringLiteral("choices"));
        const QJsonObject message = json::object(choice, QStringLiteral("message"), path);
        const QString messagePath = json::member(path, QStringLiteral("message"));
        response.choices.append({
            json::string(choice, QStringLiteral("finish_reason"), path),
            json::integer(choice, QStringLiteral("index"), path),
            {json::string(message, QStringLiteral("content"), messagePath),
             json::string(message, QStringLiteral("role"), messagePath)},
            json::optionalString(choice, QStringLiteral("logprobs"), path),
        });
    }
    // The usage object is read after every choice, and its three counts are all required.
    const QJsonObject usage = json::object(root, QStringLiteral("usage"), {});
    response.usage = {json::integer(usage, QStringLiteral("completion_tokens"), QStringLiteral("usage")),
                      json::integer(usage, QStringLiteral("prompt_tokens"), QStringLiteral("usage")),
                      json::integer(usage, QStringLiteral("total_tokens"), QStringLiteral("usage"))};
    return response;
}

QJsonObject buildRequestBody(ModelName model, const QString& systemPrompt, const QString& userPrompt, bool jsonMode)
{
    QJsonObject body{
        {QStringLiteral("model"), rawValue(model)},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userPrompt}},
         }},
    };
    // Only models listed in responseFormatModels get "response_format"; for any other model, JSON
    // mode sends the plain body.
    if (jsonMode && isIn(responseFormatModels, model))
        body.insert(QStringLiteral("response_format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}});
    return body;
}

Error invalidStatusError(const HttpResponse& response)
{
    // An answer without a host still gets a non-empty error domain.
    const QString host = response.host.isEmpty() ? QStringLiteral("unknown") : response.host;
    const QString invalid = QStringLiteral("Invalid response with status code: ") + QString::number(response.status);
    return Error(host, response.status, withSentence(invalid, statusSentence(response)));
}

QCoro::Task<QString> sendRequest(QUrl endpoint, QString key, QJsonObject body, ChatCompletionTimeouts timeouts,
                                 std::optional<AnswerLimit> limit, QString serverSetting)
{
    QNetworkRequest request(endpoint);
    // This limit covers waiting for data; the session made below from `timeouts.session` also
    // bounds the whole exchange.
    request.setTransferTimeout(static_cast<int>(timeouts.request.count()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);

    // A new session for each call, so proxy settings are read again for each request.
    HttpResponse response =
        co_await postAndWait(makeAISession(timeouts.session, std::move(serverSetting)), request, data, limit);
    // Only exactly 200 is accepted; 201 or any other 2xx also fails here.
    if (response.status != 200) {
        // The answer's body is not used: only the status is reported.
        response.host = endpoint.host();
        throw invalidStatusError(response);
    }
    const CompletionResponse decoded = CompletionResponse::decode(response.body);
    // A well-formed answer with an empty "choices" array has no text to return.
    if (decoded.choices.isEmpty())
        throw invalidResultError();
    // postAndWait bounds the body on the wire (six times the limit plus room for the envelope);
    // this checks the decoded text's UTF-8 size, which can pass the limit while the body stays
    // within its wire size.
    if (limit)
        limit->check(decoded.choices.first().message.content);
    co_return decoded.choices.first().message.content;
}

} // namespace orvantix
