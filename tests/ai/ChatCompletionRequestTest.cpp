/*
 * Tests for building chat completion request bodies, decoding completion answers and posting a
 * body to a mock server with sendRequest. buildRequestBody produces the JSON object whose compact
 * form sendRequest must send unchanged. CompletionResponse::decode turns an answer into choices
 * and usage, and sendRequest returns the content of the first choice. Decoding failures are errors
 * in the JSONDecoding domain that name the path of the failing member. HTTP failures carry the
 * answering host as domain and the status as code, and transport failures use the Network domain.
 */
#include "AITestSupport.h"

#include "ai/AIServiceError.h"
#include "ai/ChatCompletionRequest.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace orvantix;
using namespace orvantix::test;
using namespace std::chrono_literals;

TEST(ChatCompletionBody, ResponseFormatOnlyInJSONModeForItsModels)
{
    // Every model is checked both in JSON mode and without it, so a model added to allModelNames
    // is covered automatically and must be placed on one side of the takesFormat list.
    for (ModelName model : allModelNames()) {
        SCOPED_TRACE(rawValue(model).toStdString());
        // Only these three models expect a response_format member in JSON mode; every other model
        // must send the same body whether JSON mode is asked for or not.
        const bool takesFormat = model == ModelName::gpt4o || model == ModelName::gpt4turbo || model == ModelName::groq;
        const QJsonObject json = buildRequestBody(model, "sys", "usr", true);
        EXPECT_EQ(json.contains("response_format"), takesFormat);
        if (takesFormat) {
            // The format object must be exactly {"type": "json_object"}, with no further members.
            EXPECT_EQ(json["response_format"].toObject(), (QJsonObject{{"type", "json_object"}}));
        }
        const QJsonObject plain = buildRequestBody(model, "sys", "usr", false);
        // QJsonObject keeps its keys sorted, so this checks that a plain body has exactly the
        // members messages and model and nothing else, such as stream or response_format.
        EXPECT_EQ(plain.keys(), (QStringList{"messages", "model"}));
        EXPECT_EQ(plain["model"].toString(), rawValue(model));
    }
}

TEST(ChatCompletionBody, SystemMessageFirstEvenWhenPromptsAreEmpty)
{
    // Empty prompts are not dropped: both messages stay, each with an empty content string, and
    // the system message comes before the user message.
    const QJsonObject json = buildRequestBody(ModelName::qwenmax, "", "", false);
    EXPECT_EQ(json["messages"].toArray(), (QJsonArray{QJsonObject{{"role", "system"}, {"content", ""}},
                                                      QJsonObject{{"role", "user"}, {"content", ""}}}));
}

TEST(CompletionResponse, DecodesAndIgnoresUnknownMembers)
{
    // The answer carries members the decoder does not use, such as id and created, and the first
    // content has leading and trailing whitespace that must survive decoding.
    const QByteArray answer = R"({"id":"x","created":1,"choices":[
        {"index":0,"message":{"role":"assistant","content":"  first \n"},"finish_reason":"stop"},
        {"index":1,"message":{"role":"assistant","content":"second"},"finish_reason":"stop","logprobs":"lp"}],
        "usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})";
    const CompletionResponse response = CompletionResponse::decode(answer);
    ASSERT_EQ(response.choices.size(), 2);
    EXPECT_EQ(response.choices[0].message.content, "  first \n");
    // logprobs is optional: when absent it decodes to nullopt, while a string value is kept as it
    // is.
    EXPECT_EQ(response.choices[0].logprobs, std::nullopt);
    EXPECT_EQ(response.choices[1].logprobs, "lp");
    EXPECT_EQ(response.usage.totalTokens, 3);
}

TEST(CompletionResponse, RequiredMembersAndKinds)
{
    // usage is shared by most cases so that each case breaks exactly one member; withChoice wraps
    // a single choice object into a full answer.
    const QByteArray usage = R"("usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3})";
    auto withChoice = [&](const QByteArray& choice) { return "{\"choices\":[" + choice + "]," + usage + "}"; };
    const QByteArray good = R"({"index":0,"message":{"role":"assistant","content":"hi"},"finish_reason":"stop")";
    struct Case {
        const char* name;
        QByteArray answer;
        const char* member; // named in the error; empty: decodes
    };
    // Each error case expects the description to contain the path of the failing member, for
    // example choices[0].message.content for a message without content. An empty choices list and
    // a null or absent logprobs decode. A null finish_reason or content, a fractional index, a
    // numeric logprobs or an object in place of the choices list do not.
    const Case cases[] = {
        {"logprobs null", withChoice(good + R"(,"logprobs":null})"), ""},
        {"logprobs absent", withChoice(good + "}"), ""},
        {"no choices", "{\"choices\":[]," + usage + "}", ""},
        {"usage missing", "{\"choices\":[" + good + "}]}", "usage"},
        {"usage member missing", R"({"choices":[],"usage":{"prompt_tokens":1,"total_tokens":3}})",
         "usage.completion_tokens"},
        {"finish_reason null", withChoice(R"({"index":0,"message":{"role":"a","content":"hi"},"finish_reason":null})"),
         "choices[0].finish_reason"},
        {"content missing", withChoice(R"({"index":0,"message":{"role":"a"},"finish_reason":"stop"})"),
         "choices[0].message.content"},
        {"content null", withChoice(R"({"index":0,"message":{"role":"a","content":null},"finish_reason":"stop"})"),
         "choices[0].message.content"},
        {"index not an integer", withChoice(R"({"index":0.5,"message":{"role":"a","content":"x"},"finish_reason":"s"})"),
         "choices[0].index"},
        {"logprobs a number", withChoice(good + R"(,"logprobs":3})"), "choices[0].logprobs"},
        {"choices not a list", "{\"choices\":{}," + usage + "}", "choices"},
        {"not JSON", "<html>Bad gateway</html>", "not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty member marks a case that must decode without throwing.
        if (QByteArray(c.member).isEmpty()) {
            EXPECT_NO_THROW(CompletionResponse::decode(c.answer));
            continue;
        }
        try {
            CompletionResponse::decode(c.answer);
            ADD_FAILURE() << "decoded";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "JSONDecoding");
            EXPECT_TRUE(error.description().contains(c.member)) << error.description().toStdString();
        }
    }
}

class ChatCompletionPost : public AIServiceTest {
protected:
    QUrl endpoint() const { return QUrl("http://" + mock.hostSetting() + "/compatible-mode/v1/chat/completions"); }
};

TEST_F(ChatCompletionPost, PostsTheBodyWithKeyAndReturnsTheFirstChoiceUnchanged)
{
    const QByteArray answer = R"({"choices":[
        {"index":0,"message":{"role":"assistant","content":"  Answer\n"},"finish_reason":"stop"},
        {"index":1,"message":{"role":"assistant","content":"later"},"finish_reason":"stop"}],
        "usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})";
    // The answer has two choices, and only the first one's content, whitespace included, is
    // expected back.
    mock.script(MockResponse::json(200, answer));
    // Quotes and a line break in the prompts check that the body is escaped by the JSON writer
    // rather than assembled by hand.
    const QJsonObject body = buildRequestBody(ModelName::qwenmax, "system \"quoted\"", "user\ntext", true);

    EXPECT_EQ(runTask(sendRequest(endpoint(), "qwen-secret", body)), "  Answer\n");

    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/compatible-mode/v1/chat/completions");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer qwen-secret");
    // The sent body must match the compact serialization byte for byte, so sendRequest must not
    // reformat the body or add members.
    EXPECT_EQ(requests[0].body, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

TEST_F(ChatCompletionPost, AnEmptyKeyStillSendsTheBearerWord)
{
    mock.script(MockResponse::json(200, wire::chatCompletion("ok")));
    // With an empty key string the request is still sent, and the Authorization header keeps the
    // "Bearer " prefix with nothing after it.
    runTask(sendRequest(endpoint(), "", buildRequestBody(ModelName::groq, "s", "u", false)));
    const auto requests = mock.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer ");
}

TEST_F(ChatCompletionPost, AnyStatusButTwoHundredFailsWithTheStatus)
{
    // 201 and 204 are included because any success status other than 200 is also treated as a
    // failure; the reason phrases appear in the expected description.
    const std::pair<int, QString> statuses[] = {
        {201, "Created"},      {204, "No Content"}, {400, "Bad Request"},           {401, "Unauthorized"},
        {404, "Not Found"},    {500, "Internal Server Error"}, {503, "Service Unavailable"},
    };
    for (const auto& [status, reason] : statuses) {
        SCOPED_TRACE(status);
        MockResponse response(status);
        // A 204 answer has no body, so only the other statuses get an error object, and its text
        // must not reach the description.
        if (status != 204)
            response.header("Content-Type", "application/json").data(wire::errorObject("do not show this"));
        mock.script(response.withContentLength());
        const Error error = failureOf(sendRequest(endpoint(), "k-12345678", buildRequestBody(ModelName::qwenmax, "s", "u", false)));
        // For status failures the domain is the host that answered and the code is the HTTP status
        // itself.
        EXPECT_EQ(error.domain(), "127.0.0.1");
        EXPECT_EQ(error.code(), status);
        // The body is not shown; which server answered with which status is.
        EXPECT_EQ(error.description(), "Invalid response with status code: " + QString::number(status)
                                           + ". The server at 127.0.0.1 answered with the HTTP status "
                                           + QString::number(status) + " " + reason + ".");
    }
}

TEST_F(ChatCompletionPost, EmptyChoicesAndUndecodableAnswers)
{
    // An empty choices list decodes (see RequiredMembersAndKinds), so this failure comes from
    // sendRequest finding no first choice. It is reported as invalidResult in the AI service
    // domain.
    mock.script(MockResponse::json(200, R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":0,"total_tokens":1}})"));
    const Error empty = failureOf(sendRequest(endpoint(), "k", buildRequestBody(ModelName::qwenmax, "s", "u", false)));
    EXPECT_EQ(empty.domain(), aiServiceErrorDomain);
    EXPECT_EQ(empty.code(), static_cast<int>(AIServiceError::invalidResult));

    // This answer lacks usage, so decoding itself fails and the JSONDecoding error comes out of
    // sendRequest as it is.
    mock.script(MockResponse::json(200, R"({"choices":[{"index":0,"message":{"role":"a","content":"x"},"finish_reason":"stop"}]})"));
    const Error undecodable = failureOf(sendRequest(endpoint(), "k", buildRequestBody(ModelName::qwenmax, "s", "u", false)));
    EXPECT_EQ(undecodable.domain(), "JSONDecoding");
    EXPECT_TRUE(undecodable.description().contains("usage"));
}

TEST_F(ChatCompletionPost, TheSessionLimitsTheWholeExchangeNotJustTheWaits)
{
    // Data every 100 ms never lets the wait for data run out, but the whole
    // exchange takes longer than the session allows.
    MockResponse trickle(200);
    trickle.header("Content-Type", "application/json");
    // Thirty spaces sent 100 ms apart make the exchange last about 3 s, far beyond either limit,
    // while no single gap is longer than 100 ms.
    for (int i = 0; i < 30; ++i)
        trickle.data(" ").delay(100ms);
    mock.script(trickle.data(wire::chatCompletion("late")));
    const ChatCompletionTimeouts timeouts{600ms, 400ms};
    const Error error =
        failureOf(sendRequest(endpoint(), "k", buildRequestBody(ModelName::qwenmax, "s", "u", false), timeouts));
    EXPECT_EQ(error.description(), "The request to 127.0.0.1 timed out.");
}

TEST_F(ChatCompletionPost, AStalledServerTimesOut)
{
    // The server sends nothing for 3 s, longer than both 400 ms limits.
    mock.script(MockResponse::json(200, wire::chatCompletion("late")).stall(3s));
    const ChatCompletionTimeouts timeouts{400ms, 400ms};
    const Error error =
        failureOf(sendRequest(endpoint(), "k", buildRequestBody(ModelName::qwenmax, "s", "u", false), timeouts));
    // A timeout is a Network error, unlike status failures, whose domain is the host.
    EXPECT_EQ(error.domain(), "Network");
    EXPECT_EQ(error.description(), "The request to 127.0.0.1 timed out.");
}

TEST_F(ChatCompletionPost, NoServerIsATransportError)
{
    // Port 1 on the loopback address has no listener here, so the connection is refused.
    const QUrl nowhere("http://127.0.0.1:1/chat/completions");
    const Error error = failureOf(sendRequest(nowhere, "k", buildRequestBody(ModelName::qwenmax, "s", "u", false)));
    EXPECT_EQ(error.domain(), "Network");
    EXPECT_EQ(error.code(), QNetworkReply::ConnectionRefusedError);
    // Only the start of the description is checked, because the rest is the system's error text.
    EXPECT_TRUE(error.description().startsWith("The request to 127.0.0.1 failed: ")) << error.description().toStdString();
}
