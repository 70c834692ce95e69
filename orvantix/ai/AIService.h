#pragma once

#include "AIResult.h"
#include "ChatStreamClient.h"
#include "GeminiClient.h"
#include "ModelRouting.h"
#include "core/AsyncStream.h"
#include "core/ModelName.h"

#include <QCoroTask>
#include <QImage>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace orvantix {

// The client through which a capture gets a model's answer. For each model it
// decides the endpoint, the key and the transport (the one-shot
// chat-completions POST, the streamed chat-completions client or the Gemini
// client), and for the picture scenes and the TODO scene it may put another
// model in place of the chosen one. Every request is sent once.
//
// All operations run on the main thread; a stream's pieces arrive through the
// event loop.
class AIService {
public:
    // The time limits of the requests.
    struct Timeouts {
        // Every session of the own transports (the POST, the Gemini requests):
        // the longest wait for data and the longest whole exchange.
        std::chrono::milliseconds session{std::chrono::seconds(30)};
        // The one-shot POST's own limit for waiting for data.
        std::chrono::milliseconds postRequest{std::chrono::seconds(60)};
        // A streamed chat request's limit for waiting for data; the stream as
        // a whole may take as long as it needs.
        std::chrono::milliseconds streamRequest{std::chrono::seconds(60)};
        // The Gemini client's limit for waiting for data.
        std::chrono::milliseconds geminiRequest{std::chrono::seconds(300)};
    };

    // Reads the endpoint settings, which then hold for the life of the service.
    AIService();
    AIService(const AIService&) = delete;
    AIService& operator=(const AIService&) = delete;

    // The process-wide service, created on first use.
    static AIService& shared();

    const Timeouts& timeouts() const { return m_timeouts; }
    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }

    // The one-shot address of each model but "gemini-1.5-flash", as text.
    const QMap<ModelName, QString>& modelURLMapping() const { return m_modelURLMapping; }
    // The model's one-shot address; none without an entry or when the entry
    // is no usable address.
    std::optional<QUrl> urlForModel(ModelName model) const;
    // The model's key from the credential store, without surrounding blanks
    // or line breaks. Fails with missingAPIKey
    // when it is not stored (the Groq key is then the empty text, a valid
    // key), or with the store's error when the store cannot be reached or
    // the keyring holding the key stays locked.
    QCoro::Task<QString> apiKeyForModel(ModelName model) const;
    // Host setting and base path of the model's streaming endpoint, with the
    // mainland gateway for the regions "CN" and "HK".
    StreamingEndpoint gatewayHostAndPath(ModelName model) const;

    // The TODO scene: one whole answer holding one JSON object.
    QCoro::Task<QString> requestJSONAnswer(QString systemPrompt, QString userPrompt, ModelName model);
    // The text scenes (Summary, Rephrase, Translate, Prompt).
    QCoro::Task<AIResult> requestAnswer(QString systemPrompt, QString userPrompt, ModelName model);
    // The picture scenes (Explain, Chat): always a stream.
    QCoro::Task<AIResult> requestAnswerWithImage(QString systemPrompt, QString userPrompt, QImage image,
                                                 ModelName model);

    // The transports. Each checks the key (and forms the address) before it
    // sends anything, then returns the stream at once; the request's own
    // failures end the stream.
    QCoro::Task<AsyncStream<QString>> streamChat(QString systemPrompt, QString userPrompt, ModelName model);
    QCoro::Task<AsyncStream<QString>> streamChatWithImage(QString systemPrompt, QString userPrompt, QImage image,
                                                          ModelName model);
    QCoro::Task<AsyncStream<QString>> streamGemini(QString systemPrompt, QString userPrompt, ModelName model);
    QCoro::Task<AsyncStream<QString>> streamGeminiWithImage(QString systemPrompt, QString userPrompt, QImage image,
                                                            ModelName model);
    // One whole Gemini generation; the empty text when the answer has none.
    QCoro::Task<QString> generateGeminiText(QString systemPrompt, QString userPrompt, ModelName model, QString key);

private:
    // The streaming client for the model; fails with invalidModelName when
    // no address can be formed from the settings.
    ChatStreamClient chatClient(ModelName model, const QString& key) const;
    GeminiClient geminiClient(const QString& systemPrompt, ModelName model, const QString& key) const;
    // The picture streams once the key is known. The chat one fails with
    // the image conversion error before anything is sent; the Gemini one
    // ends its stream with the client's error for unusable image content.
    AsyncStream<QString> chatStreamWithImage(const QString& systemPrompt, const QString& userPrompt,
                                             const QImage& image, ModelName model, const QString& key) const;
    AsyncStream<QString> geminiStream(const QString& systemPrompt, const QString& userPrompt,
                                      const std::optional<QImage>& image, ModelName model, const QString& key) const;

    EndpointSettings m_endpoints;
    QMap<ModelName, QString> m_modelURLMapping;
    Timeouts m_timeouts;
};

} // namespace orvantix
