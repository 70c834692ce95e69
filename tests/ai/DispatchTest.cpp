/*
 * Tests of how the AI service routes each model, for each kind of request, to an endpoint, key and
 * body. The routes table lists, for every scene and model, the expected transport, path, key
 * header and body identifier. checkRoutes scripts one mock response per row in table order, asks
 * every row in the same order, and then matches the recorded requests to the rows by index.
 * Further tests cover which keys and addresses each route needs and the order they are checked in,
 * the cutting of JSON answers of the qwen models, the absence of retries, and the trimming of
 * stored keys before they are sent.
 */
#include "AITestSupport.h"

#include "ai/AIServiceError.h"

#include <QImage>
#include <QJsonArray>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// Every scripted response carries this same text, so each route's result can be compared with it.
// It starts with an opening brace and ends with a closing one, so the qwen JSON cutting leaves it
// whole.
const QString answer = QStringLiteral("{\"title\": \"Call Ana\"}");

// How an answer travels: as a whole chat completion, a chat stream, a gemini stream or a single
// gemini answer.
enum class Transport { post, chatStream, geminiStream, geminiOnce };
enum class Scene { text, picture, todo };

// One row of the expected routing: the request made for a scene and a chosen model.
struct Route {
    Scene scene;
    ModelName chosen;
    Transport transport;
    QString path;
    QString sentModel; // the identifier in the body (none for Gemini)
    // keyHeader names the header that carries the key, and key is that header's expected value,
    // prefix included.
    QString keyHeader;
    QString key;
    // Set only where the body must carry response_format.
    bool responseFormat = false;
};

QString sceneName(Scene scene)
{
    return scene == Scene::text ? "text" : scene == Scene::picture ? "picture" : "todo";
}

// Every model in every scene; `mainland` when the region is CN or HK.
QList<Route> routes(bool mainland)
{
    // Only the streaming gateway path depends on the region; every other path is the same for
    // both.
    const QString gatewayStream = gatewayPath(mainland ? "cn/openai/chat/completions" : "/openai/chat/completions");
    const QString openAIPost = gatewayPath("/openai/chat/completions");
    const QString groqPost = gatewayPath("/groq/chat/completions");
    const QString qwen = "/compatible-mode/v1/chat/completions";
    const QString geminiStream = "/v1beta/models/gemini-1.5-flash:streamGenerateContent?alt=sse";
    const QString geminiOnce = "/v1beta/models/gemini-1.5-flash:generateContent";
    const QString bearer = "Authorization";
    const QString google = "x-goog-api-key";
    return {
        {Scene::text, ModelName::gpt4o, Transport::chatStream, gatewayStream, "gpt-4o", bearer, "Bearer openai-secret"},
        {Scene::text, ModelName::gpt4turbo, Transport::post, openAIPost, "gpt-4-turbo", bearer, "Bearer openai-secret"},
        {Scene::text, ModelName::gemini, Transport::geminiStream, geminiStream, {}, google, "gemini-secret"},
        {Scene::text, ModelName::deepseek, Transport::post, "/chat/completions", "deepseek-chat", bearer,
         "Bearer deepseek-secret"},
        {Scene::text, ModelName::groq, Transport::post, groqPost, "mixtral-8x7b-32768", bearer, "Bearer groq-secret"},
        {Scene::text, ModelName::qwen, Transport::chatStream, qwen, "qwen-plus", bearer, "Bearer qwen-secret"},
        {Scene::text, ModelName::qwenmax, Transport::post, qwen, "qwen-max", bearer, "Bearer qwen-secret"},
        {Scene::text, ModelName::qwenvl, Transport::post, qwen, "qwen-vl-max", bearer, "Bearer qwen-secret"},

        {Scene::picture, ModelName::gpt4o, Transport::chatStream, gatewayStream, "gpt-4o", bearer, "Bearer openai-secret"},
        {Scene::picture, ModelName::gpt4turbo, Transport::chatStream, gatewayStream, "gpt-4o", bearer,
         "Bearer openai-secret"},
        {Scene::picture, ModelName::gemini, Transport::geminiStream, geminiStream, {}, google, "gemini-secret"},
        {Scene::picture, ModelName::deepseek, Transport::chatStream, gatewayStream, "gpt-4o", bearer,
         "Bearer openai-secret"},
        {Scene::picture, ModelName::groq, Transport::chatStream, gatewayStream, "gpt-4o", bearer, "Bearer openai-secret"},
        {Scene::picture, ModelName::qwen, Transport::chatStream, qwen, "qwen-vl-max", bearer, "Bearer qwen-secret"},
        {Scene::picture, ModelName::qwenmax, Transport::chatStream, gatewayStream, "gpt-4o", bearer,
         "Bearer openai-secret"},
        {Scene::picture, ModelName::qwenvl, Transport::chatStream, qwen, "qwen-vl-max", bearer, "Bearer qwen-secret"},

        {Scene::todo, ModelName::gpt4o, Transport::post, openAIPost, "gpt-4o", bearer, "Bearer openai-secret", true},
        {Scene::todo, ModelName::gpt4turbo, Transport::post, openAIPost, "gpt-4o", bearer, "Bearer openai-secret", true},
        {Scene::todo, ModelName::gemini, Transport::geminiOnce, geminiOnce, {}, google, "gemini-secret"},
        {Scene::todo, ModelName::deepseek, Transport::post, openAIPost, "gpt-4o", bearer, "Bearer openai-secret", true},
        {Scene::todo, ModelName::groq, Transport::post, openAIPost, "gpt-4o", bearer, "Bearer openai-secret", true},
        {Scene::todo, ModelName::qwen, Transport::post, qwen, "qwen-max", bearer, "Bearer qwen-secret"},
        {Scene::todo, ModelName::qwenmax, Transport::post, qwen, "qwen-max", bearer, "Bearer qwen-secret"},
        {Scene::todo, ModelName::qwenvl, Transport::post, qwen, "qwen-max", bearer, "Bearer qwen-secret"},
    };
}

MockResponse responseFor(Transport transport)
{
    // Each transport gets the smallest answer in its own wire form. The chat stream ends with
    // [DONE], while the gemini stream ends with a STOP finish reason instead.
    switch (transport) {
    case Transport::post: return MockResponse::json(200, wire::chatCompletion(answer));
    case Transport::chatStream:
        return MockResponse::eventStream({wire::sse(wire::chatChunk(answer)), wire::sse("[DONE]")});
    case Transport::geminiStream:
        return MockResponse::eventStream({wire::sse(wire::geminiResponse({answer}, "STOP"))});
    case Transport::geminiOnce: return MockResponse::json(200, wire::geminiResponse({answer}, "STOP"));
    }
    return MockResponse(500);
}

QImage picture()
{
    // Small and plain, since only the number of parts in the request is checked.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    return image;
}

} // namespace

class Dispatch : public AIServiceTest {
protected:
    // The answer of one request, whole or read to the end of its stream.
    QString ask(AIService& service, Scene scene, ModelName model, bool* streamed)
    {
        switch (scene) {
        case Scene::todo: *streamed = false; return runTask(service.requestJSONAnswer("system", "user", model));
        case Scene::text:
        case Scene::picture: {
            const AIResult result = scene == Scene::text
                ? runTask(service.requestAnswer("system", "user", model))
                : runTask(service.requestAnswerWithImage("system", "user", picture(), model));
            *streamed = result.isStream();
            if (result.isString())
                return result.text();
            // A stream is read to its end and its pieces are joined; a stream error fails the test
            // with its description.
            const StreamOutcome outcome = readStream(result.stream());
            EXPECT_FALSE(outcome.error) << outcome.error->description().toStdString();
            return outcome.pieces.join(QString());
        }
        }
        return {};
    }

    void checkRoutes(bool mainland)
    {
        // One service serves the whole table, so a route must not depend on earlier requests.
        auto service = makeService();
        const QList<Route> table = routes(mainland);
        // All responses are scripted before the first request, one per row and in row order.
        for (const Route& route : table)
            mock.script(responseFor(route.transport));
        for (const Route& route : table) {
            SCOPED_TRACE(sceneName(route.scene).toStdString() + " " + rawValue(route.chosen).toStdString());
            bool streamed = false;
            EXPECT_EQ(ask(*service, route.scene, route.chosen, &streamed), answer);
            // Only the chat stream and gemini stream transports may give a stream.
            EXPECT_EQ(streamed, route.transport == Transport::chatStream || route.transport == Transport::geminiStream);
        }

        const auto requests = mock.requests();
        // There must be exactly one request per row: no route sent more than one request, and none
        // sent nothing.
        ASSERT_EQ(requests.size(), table.size());
        for (qsizetype i = 0; i < table.size(); ++i) {
            const Route& route = table[i];
            const RecordedRequest& request = requests[i];
            SCOPED_TRACE(sceneName(route.scene).toStdString() + " " + rawValue(route.chosen).toStdString());
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.path, route.path);
            EXPECT_EQ(request.header(route.keyHeader), route.key);
            const QJsonObject body = request.jsonBody();
            // gemini bodies have no model member. The system prompt goes into systemInstruction,
            // and the user content into parts: two for a picture, one otherwise.
            if (route.transport == Transport::geminiStream || route.transport == Transport::geminiOnce) {
                EXPECT_EQ(body["systemInstruction"].toObject()["parts"].toArray()[0].toObject()["text"], "system");
                const QJsonArray parts = body["contents"].toArray()[0].toObject()["parts"].toArray();
                EXPECT_EQ(parts.size(), route.scene == Scene::picture ? 2 : 1);
                continue;
            }
            EXPECT_EQ(body["model"].toString(), route.sentModel);
            // Only streamed chat requests carry a stream member.
            EXPECT_EQ(body.contains("stream"), route.transport == Transport::chatStream);
            EXPECT_EQ(body.contains("response_format"), route.responseFormat);
            const QJsonValue userContent = body["messages"].toArray()[1].toObject()["content"];
            // A picture's user content is a list of parts, while text content is a plain string.
            EXPECT_EQ(userContent.isArray(), route.scene == Scene::picture);
        }
    }
};

TEST_F(Dispatch, EveryModelInEveryScene)
{
    // A United States locale selects the non-mainland gateway path.
    LocaleGuard locale(QLocale(QLocale::English, QLocale::UnitedStates));
    checkRoutes(false);
}

TEST_F(Dispatch, EveryModelInEverySceneFromHongKong)
{
    // Only the streaming gateway route takes the mainland gateway name.
    LocaleGuard locale(QLocale(QLocale::Chinese, QLocale::HongKong));
    checkRoutes(true);
}

TEST_F(Dispatch, PictureScenesNeedOnlyTheKeyOfTheModelThatAnswers)
{
    // Only one key is stored, so every picture request below must use it.
    keys->keys = {{KeySetting::openAI, "openai-only"}};
    auto service = makeService();
    // These four models send their picture requests to the gateway stream, so they answer with
    // that single stored key, not their own.
    for (ModelName model : {ModelName::gpt4turbo, ModelName::deepseek, ModelName::groq, ModelName::qwenmax}) {
        mock.script(responseFor(Transport::chatStream));
        bool streamed = false;
        EXPECT_EQ(ask(*service, Scene::picture, model, &streamed), answer) << rawValue(model).toStdString();
    }
    for (const RecordedRequest& request : mock.requests())
        EXPECT_EQ(request.header("Authorization"), "Bearer openai-only");
}

TEST_F(Dispatch, MixtralWithTheGroqKeyAtItsDefaultSendsAnEmptyBearer)
{
    // Unlike the picture routes, a groq text request without its key is still sent, with an empty
    // bearer.
    keys->keys.remove(KeySetting::groq);
    auto service = makeService();
    mock.script(responseFor(Transport::post));
    EXPECT_EQ(runTask(service->requestAnswer("s", "u", ModelName::groq)).text(), answer);
    EXPECT_EQ(mock.requests().value(0).header("Authorization"), "Bearer ");
}

TEST_F(Dispatch, APictureRequestWithoutKeyFailsBeforeTheImageOrTheNetwork)
{
    // With no keys at all, every model fails the same way in the picture scene.
    keys->keys.clear();
    auto service = makeService();
    // A null image would fail to encode: the key is checked first.
    for (ModelName model : allModelNames()) {
        const Error error = failureOf(service->requestAnswerWithImage("s", "u", QImage(), model));
        EXPECT_EQ(error.code(), static_cast<int>(AIServiceError::missingAPIKey)) << rawValue(model).toStdString();
        // The missing-key description starts by pointing to instructions.
        EXPECT_TRUE(error.description().startsWith("Follow the instructions at "));
    }
    EXPECT_TRUE(mock.requests().isEmpty());
}

TEST_F(Dispatch, OneShotChecksTheAddressBeforeTheKey)
{
    keys->keys.clear();
    // With the deepseek address gone and no keys, the address failure must come first.
    sharedDefaults().remove(EndpointSetting::deepSeekHost);
    auto service = makeService();
    const Error noAddress = failureOf(service->requestAnswer("s", "u", ModelName::deepseek));
    EXPECT_EQ(noAddress.code(), static_cast<int>(AIServiceError::invalidModelName));
    // The description names the model identifier and the setting to fix.
    EXPECT_EQ(noAddress.description(), "No service address is set up for the model deepseek-chat. Set deepSeekHost in the settings file.");
    // No key was looked up at all, which shows the address check ran before any key lookup.
    EXPECT_TRUE(keys->lookups.isEmpty());

    // qwenmax has an address, so its failure is the missing key.
    const Error noKey = failureOf(service->requestAnswer("s", "u", ModelName::qwenmax));
    EXPECT_EQ(noKey.code(), static_cast<int>(AIServiceError::missingAPIKey));
    // The TODO request asks for the key first.
    EXPECT_EQ(failureOf(service->requestJSONAnswer("s", "u", ModelName::deepseek)).code(),
              static_cast<int>(AIServiceError::missingAPIKey));
    EXPECT_TRUE(mock.requests().isEmpty());
}

TEST_F(Dispatch, GeminiNeverNeedsAChatCompletionsAddress)
{
    // All three chat completion hosts are removed, and the gemini routes must still work without
    // them.
    for (const QString& host : {EndpointSetting::gatewayHost, EndpointSetting::deepSeekHost, EndpointSetting::qwenHost})
        sharedDefaults().remove(host);
    auto service = makeService();
    mock.script(responseFor(Transport::geminiStream));
    bool streamed = false;
    EXPECT_EQ(ask(*service, Scene::text, ModelName::gemini, &streamed), answer);
    mock.script(responseFor(Transport::geminiOnce));
    EXPECT_EQ(ask(*service, Scene::todo, ModelName::gemini, &streamed), answer);
}

TEST_F(Dispatch, TodoAnswersOfQwenModelsAreCutToTheirJSON)
{
    auto service = makeService();
    const QString fence = "```";
    const QString wrapped = "Sure!\n" + fence + "json\n{\"title\": \"Call\"}\n" + fence + "\nAnything else?";
    struct Case {
        ModelName model;
        QString answer;
        QString result;
    };
    // For the qwen models the answer is cut from the first opening brace to the last closing
    // brace, so two objects and the text between them stay together. An answer without braces
    // becomes an empty string.
    const Case cases[] = {
        {ModelName::qwen, wrapped, "{\"title\": \"Call\"}"},
        {ModelName::qwenvl, "Here: {\"a\": 1} and {\"b\": 2}.", "{\"a\": 1} and {\"b\": 2}"},
        {ModelName::qwenmax, "No JSON at all", ""},
        // Other models' answers come back as they are, fence and all.
        {ModelName::gpt4o, wrapped, wrapped},
        {ModelName::deepseek, "  {\"a\": 1}  ", "  {\"a\": 1}  "},
    };
    for (const Case& c : cases) {
        mock.script(MockResponse::json(200, wire::chatCompletion(c.answer)));
        EXPECT_EQ(runTask(service->requestJSONAnswer("s", "u", c.model)), c.result) << rawValue(c.model).toStdString();
    }
}

TEST_F(Dispatch, NothingIsRetried)
{
    auto service = makeService();
    // Three failing answers are scripted for three requests over three different transports.
    mock.script({MockResponse::json(503, wire::errorObject("busy")), MockResponse::json(503, wire::errorObject("busy")),
                 MockResponse::json(503, wire::errorObject("busy"))});
    EXPECT_EQ(failureOf(service->requestAnswer("s", "u", ModelName::deepseek)).code(), 503);
    // For gpt4o the failure arrives as the stream's error when it is read, not when the request
    // returns.
    EXPECT_TRUE(readStream(runTask(service->requestAnswer("s", "u", ModelName::gpt4o)).stream()).error);
    EXPECT_THROW(runTask(service->requestJSONAnswer("s", "u", ModelName::gemini)), Error);
    // Exactly three requests were sent, so none of the failures was sent again.
    EXPECT_EQ(mock.requests().size(), 3);
}

TEST_F(Dispatch, KeysStoredWithBlanksOrALineEndAreSentWithout)
{
    // As `echo key | secret-tool store ...` stores a key, or a paste leaves it.
    for (const QString& name : keys->keys.keys())
        keys->keys[name] = (name == KeySetting::qwen ? "\t " : "") + keys->keys[name] + "\n";
    LocaleGuard locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // checkRoutes expects each key without these blanks, so keys must be trimmed before they are
    // sent.
    checkRoutes(false);
}
