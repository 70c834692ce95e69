/*
 * Routes each capture request to one of three transports and turns the answer into either a whole
 * text or a stream of text pieces. The constructor reads the endpoint settings once and keeps the
 * one-shot address text of each model that has one; later calls only read that state and the
 * timeouts. The request methods look up the key and form the address before anything is sent, so a
 * missing key or an unusable address fails the returned task at once, while failures of the
 * request itself end the stream instead. Stream handlers pass each piece through an AnswerMeter,
 * and cancelling the stream stops the request.
 */
#include "AIService.h"

#include "AIServiceError.h"
#include "ChatCompletionRequest.h"
#include "ImageEncoding.h"
#include "JSONExtraction.h"
#include "platform/secrets/ApiKeyStore.h"

#include <QJsonArray>
#include <QJsonObject>

namespace orvantix {

namespace {

// The JPEG quality of the image part of a Gemini request.
constexpr int geminiJPEGQuality = 80;

// Ends a stream the way its request ended.
std::function<void(std::exception_ptr)> endStream(AsyncStream<QString>::Writer writer)
{
    // A null exception pointer means the request ended normally; any other error, including the
    // limit error thrown from pushPiece once the request's handler passes it on, fails the stream
    // so the reader learns why it stopped.
    return [writer](std::exception_ptr error) mutable {
        if (error)
            writer.fail(error);
        else
            writer.finish();
    };
}

// Puts one piece of the answer into its stream, as far as the answer's limit
// allows; past it, the part that fits goes in and the limit's error ends the
// stream (the request's handler passes the error on, which also closes the
// connection).
void pushPiece(AsyncStream<QString>::Writer& writer, AnswerMeter& meter, const QString& piece)
{
    // The meter counts what it lets through, so its count carries over from piece to piece, and
    // the returned part may be shorter than the piece or empty.
    const QString fits = meter.take(piece);
    // Below the limit, even an empty fitting part is pushed, so an empty piece from the server
    // reaches the reader as an empty piece.
    if (!meter.exceeded()) {
        writer.push(fits);
        return;
    }
    // At the limit an empty remainder is skipped, so a cut never adds an empty piece before the
    // error.
    if (!fits.isEmpty())
        writer.push(fits);
    throw meter.limit().tooLargeError();
}

// The answer pieces of a streamed chat: the content of each chunk's first
// choice, when it has one (an empty content is an empty piece). A reader that
// cancels the stream stops the request.
AsyncStream<QString> startChatStream(const ChatStreamClient& client, const QString& systemPrompt,
                                     const QJsonValue& userContent, ModelName model, AnswerLimit limit)
{
    // The stream exists before the request starts, so the handlers can hold writers to it from the
    // first chunk on.
    AsyncStream<QString> stream;
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userContent}},
    };
    // The meter lives in the chunk handler's capture, which is marked mutable, so one count covers
    // all chunks of this request and a new request starts at zero.
    std::function<void()> stop = client.chatsStream(
        {rawValue(model), messages},
        [writer = stream.writer(), meter = AnswerMeter(limit)](const ChatStreamChunk& chunk) mutable {
            if (!chunk.choices.isEmpty() && chunk.choices.first().content)
                pushPiece(writer, meter, *chunk.choices.first().content);
        },
        endStream(stream.writer()));
    // The stop function is known only once chatsStream has returned, so the cancel hook is set
    // after the request is already running.
    stream.writer().onCancel(std::move(stop));
    return stream;
}

// The answer pieces of a Gemini stream: the text of each response that has
// one. A reader that cancels the stream stops the request.
AsyncStream<QString> startGeminiStream(const GeminiClient& client, const QList<GeminiPart>& userParts,
                                       AnswerLimit limit)
{
    AsyncStream<QString> stream;
    // The contents hold only the user turn; the system prompt travels as the client's instruction
    // (see geminiClient).
    const QList<GeminiContent> contents{GeminiContent{QStringLiteral("user"), userParts}};
    std::function<void()> stop = client.generateContentStream(
        contents,
        [writer = stream.writer(), meter = AnswerMeter(limit)](const GeminiResponse& response) mutable {
            if (auto text = response.text())
                pushPiece(writer, meter, *text);
        },
        endStream(stream.writer()));
    stream.writer().onCancel(std::move(stop));
    return stream;
}

// Gives the reader a stream that has already failed, so an error found before sending reaches it
// the same way a request failure would, instead of failing the task.
AsyncStream<QString> failedStream(const Error& error)
{
    AsyncStream<QString> stream;
    stream.writer().fail(std::make_exception_ptr(error));
    return stream;
}

} // namespace

// Models for which oneShotEndpointText yields nothing get no entry, and urlForModel then returns
// none for them.
AIService::AIService()
    : m_endpoints(EndpointSettings::read())
{
    for (ModelName model : allModelNames()) {
        if (auto address = oneShotEndpointText(model, m_endpoints))
            m_modelURLMapping.insert(model, *address);
    }
}

AIService& AIService::shared()
{
    // A function-local static is built on the first call, so the settings are read then and never
    // again for the life of the process.
    static AIService service;
    return service;
}

std::optional<QUrl> AIService::urlForModel(ModelName model) const
{
    const auto entry = m_modelURLMapping.constFind(model);
    if (entry == m_modelURLMapping.constEnd())
        return std::nullopt;
    // An entry can still be text that does not parse, so it is parsed on each call and may yield
    // none even when the map has it.
    return parseEndpointAddress(*entry);
}

QCoro::Task<QString> AIService::apiKeyForModel(ModelName model) const
{
    const QString setting = keySettingForModel(model);
    // The stored key wins; defaultKey is asked only when the store has none, and only when both
    // are absent does the lookup fail, with the store command for this setting in the message.
    std::optional<QString> key = co_await platform::ApiKeyStore::instance().lookup(setting);
    if (!key)
        key = defaultKey(setting);
    if (!key)
        throw missingAPIKeyError(setting, platform::ApiKeyStore::instance().storeCommand(setting));
    // A key stored from a pipe (`echo key | secret-tool store ...`) ends with
    // a line break, and one pasted may carry blanks: neither is part of any
    // key, and either would break the header that carries it.
    co_return key->trimmed();
}

StreamingEndpoint AIService::gatewayHostAndPath(ModelName model) const
{
    // The region code is read on every call, so each new client follows the current region.
    return streamingEndpoint(model, m_endpoints, currentRegionCode());
}

ChatStreamClient AIService::chatClient(ModelName model, const QString& key) const
{
    const StreamingEndpoint endpoint = gatewayHostAndPath(model);
    // The address is formed from the endpoint's host and base path; text that does not parse is
    // reported as an invalid model, naming the settings to check.
    const auto base = parseEndpointAddress(endpointAddressText(endpoint.host, endpoint.basePath));
    if (!base)
        throw invalidModelNameError(rawValue(model), endpointSettingNames(model));
    // The answer limit is read from the settings for each client, and the stream starters take it
    // back from the client's configuration, so the client and the stream's meter use the same
    // limit.
    return ChatStreamClient({key, *base, m_timeouts.streamRequest, AnswerLimit::fromSettings(), endpoint.hostSetting});
}

GeminiClient AIService::geminiClient(const QString& systemPrompt, ModelName model, const QString& key) const
{
    // An empty host setting falls back to the public Gemini host, so only a configured host can
    // make the address unusable.
    const QString host = m_endpoints.geminiHost.isEmpty() ? publicGeminiHost : m_endpoints.geminiHost;
    const auto base = parseEndpointAddress(endpointAddressText(host, QString()));
    if (!base)
        throw invalidModelNameError(rawValue(model), EndpointSetting::geminiHost);
    GeminiContent instruction{QStringLiteral("system"), {GeminiPart::fromText(systemPrompt)}};
    GeminiClient::RequestOptions options;
    options.timeout = m_timeouts.geminiRequest;
    options.answerLimit = AnswerLimit::fromSettings();
    // The session uses m_timeouts.session both as the wait for data and as the cap on the whole
    // exchange, while options.timeout sets the client's own wait for data.
    return GeminiClient(*base, rawValue(model), key, std::move(instruction), options,
                        makeAISession(m_timeouts.session, EndpointSetting::geminiHost));
}

AsyncStream<QString> AIService::chatStreamWithImage(const QString& systemPrompt, const QString& userPrompt,
                                                    const QImage& image, ModelName model, const QString& key) const
{
    // The client is built before the image is encoded, so an unusable address fails first and no
    // encoding work is wasted.
    const ChatStreamClient client = chatClient(model, key);
    const auto jpeg = encodeJPEG(image);
    if (!jpeg)
        throw imageConversionError();
    // Base64 turns every 3 JPEG bytes into 4 characters, so a 300 KB image becomes about 400 KB of
    // address text inside the request body.
    const QString dataAddress = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg->toBase64());
    const QJsonArray content{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), userPrompt}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                    {QStringLiteral("image_url"),
                     QJsonObject{{QStringLiteral("url"), dataAddress}, {QStringLiteral("detail"), QStringLiteral("auto")}}}},
    };
    return startChatStream(client, systemPrompt, content, model, *client.configuration().answerLimit);
}

AsyncStream<QString> AIService::geminiStream(const QString& systemPrompt, const QString& userPrompt,
                                             const std::optional<QImage>& image, ModelName model,
                                             const QString& key) const
{
    const GeminiClient client = geminiClient(systemPrompt, model, key);
    QList<GeminiPart> parts{GeminiPart::fromText(userPrompt)};
    if (image) {
        // Only this path sets the quality; the chat path uses encodeJPEG's default.
        const auto jpeg = encodeJPEG(*image, geminiJPEGQuality);
        // This path does not throw as the chat path does: the task succeeds, and its stream fails
        // at once with the Gemini error for image content, carrying the conversion error's
        // description.
        if (!jpeg)
            return failedStream(geminiError(GeminiError::promptImageContent, imageConversionError().description()));
        parts.append(GeminiPart::fromData(QStringLiteral("image/jpeg"), *jpeg));
    }
    return startGeminiStream(client, parts, *client.options().answerLimit);
}

QCoro::Task<AsyncStream<QString>> AIService::streamChat(QString systemPrompt, QString userPrompt, ModelName model)
{
    // Awaiting the key first means a missing key fails the task before the address is even formed.
    const QString key = co_await apiKeyForModel(model);
    const ChatStreamClient client = chatClient(model, key);
    // The user prompt goes in as a plain JSON string, not the array of typed parts that the image
    // path builds.
    co_return startChatStream(client, systemPrompt, userPrompt, model, *client.configuration().answerLimit);
}

QCoro::Task<AsyncStream<QString>> AIService::streamChatWithImage(QString systemPrompt, QString userPrompt, QImage image,
                                                                 ModelName model)
{
    const QString key = co_await apiKeyForModel(model);
    co_return chatStreamWithImage(systemPrompt, userPrompt, image, model, key);
}

QCoro::Task<AsyncStream<QString>> AIService::streamGemini(QString systemPrompt, QString userPrompt, ModelName model)
{
    const QString key = co_await apiKeyForModel(model);
    co_return geminiStream(systemPrompt, userPrompt, std::nullopt, model, key);
}

QCoro::Task<AsyncStream<QString>> AIService::streamGeminiWithImage(QString systemPrompt, QString userPrompt,
                                                                   QImage image, ModelName model)
{
    const QString key = co_await apiKeyForModel(model);
    co_return geminiStream(systemPrompt, userPrompt, image, model, key);
}

QCoro::Task<QString> AIService::generateGeminiText(QString systemPrompt, QString userPrompt, ModelName model,
                                                   QString key)
{
    const GeminiClient client = geminiClient(systemPrompt, model, key);
    const QList<GeminiContent> contents{GeminiContent{QStringLiteral("user"), {GeminiPart::fromText(userPrompt)}}};
    const GeminiResponse response = co_await client.generateContent(contents);
    // A response without text yields the empty text, and the limit is checked only once the whole
    // answer has arrived.
    QString text = response.text().value_or(QString());
    client.options().answerLimit->check(text);
    co_return text;
}

QCoro::Task<AIResult> AIService::requestAnswer(QString systemPrompt, QString userPrompt, ModelName model)
{
    // Gemini and the streaming chat models return streams; every other model goes through the
    // one-shot POST and returns the whole text.
    if (model == ModelName::gemini)
        co_return AIResult::streamResult(co_await streamGemini(systemPrompt, userPrompt, model));
    if (isIn(streamingChatModels, model))
        co_return AIResult::streamResult(co_await streamChat(systemPrompt, userPrompt, model));

    const auto address = urlForModel(model);
    // Here the address is checked before the key, so a model with no address reports
    // invalidModelName even when its key is missing too.
    if (!address)
        throw invalidModelNameError(rawValue(model), endpointSettingNames(model));
    const ChatCompletionTimeouts timeouts{m_timeouts.session, m_timeouts.postRequest};
    const QString key = co_await apiKeyForModel(model);
    // The last argument is false here and true in requestJSONAnswer.
    const QJsonObject body = buildRequestBody(model, systemPrompt, userPrompt, false);
    QCoro::Task<QString> sending =
        sendRequest(*address, key, body, timeouts, AnswerLimit::fromSettings(), hostSettingForModel(model));
    co_return AIResult::stringResult(co_await std::move(sending));
}

QCoro::Task<AIResult> AIService::requestAnswerWithImage(QString systemPrompt, QString userPrompt, QImage image,
                                                        ModelName model)
{
    // The scene may put another model in place of the chosen one, and the key, the endpoint and
    // the transport all follow that effective model.
    const ModelName effective = pictureSceneModel(model);
    // Without a key nothing else happens: the image is not even encoded.
    const QString key = co_await apiKeyForModel(effective);
    if (effective == ModelName::gemini)
        co_return AIResult::streamResult(geminiStream(systemPrompt, userPrompt, image, effective, key));
    co_return AIResult::streamResult(chatStreamWithImage(systemPrompt, userPrompt, image, effective, key));
}

QCoro::Task<QString> AIService::requestJSONAnswer(QString systemPrompt, QString userPrompt, ModelName model)
{
    const ModelName effective = todoSceneModel(model);
    const QString key = co_await apiKeyForModel(effective);
    if (effective == ModelName::gemini)
        co_return co_await generateGeminiText(systemPrompt, userPrompt, effective, key);

    const auto address = urlForModel(effective);
    if (!address)
        throw invalidModelNameError(rawValue(effective), endpointSettingNames(effective));
    const ChatCompletionTimeouts timeouts{m_timeouts.session, m_timeouts.postRequest};
    const QJsonObject body = buildRequestBody(effective, systemPrompt, userPrompt, true);
    QCoro::Task<QString> sending =
        sendRequest(*address, key, body, timeouts, AnswerLimit::fromSettings(), hostSettingForModel(effective));
    const QString answer = co_await std::move(sending);
    // The Qwen models take no "response_format", so their JSON is cut out of
    // whatever prose or fence surrounds it.
    co_return isIn(qwenModels, model) ? extractJSON(answer) : answer;
}

} // namespace orvantix
