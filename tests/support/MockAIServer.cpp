/*
 * Builds the JSON that drives the Python mock server and talks to that process over its standard
 * input and output. A MockResponse gathers three parts (top-level settings, an ordered list of
 * body steps and header pairs), which toJson merges into one object. MockAIServer sends such
 * objects as one-line commands and reads one-line replies, throwing on any reply without ok. The
 * constructor reads the port line before any command can be sent, since that greeting is the first
 * line the process prints. The wire functions build the compact JSON and event bodies that tests
 * put into responses.
 */
#include "MockAIServer.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <stdexcept>

namespace orvantix::test {

namespace {

// Bytes travel as base64 text so that binary or non-UTF-8 bodies survive JSON; Latin-1 suffices
// because base64 output is plain ASCII.
QJsonObject dataStep(const QByteArray& bytes)
{
    return {{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
}

// The script takes pauses as fractional seconds: 250 ms becomes 0.25.
double seconds(std::chrono::milliseconds pause)
{
    return std::chrono::duration<double>(pause).count();
}

} // namespace

MockResponse::MockResponse(int status)
{
    m_object.insert(QStringLiteral("status"), status);
}

MockResponse& MockResponse::reason(const QString& phrase)
{
    m_object.insert(QStringLiteral("reason"), phrase);
    return *this;
}

MockResponse& MockResponse::header(const QString& name, const QString& value)
{
    // Headers stay [name, value] arrays in call order, so a name given twice is sent twice instead
    // of one overwriting the other as object keys would.
    m_headers.append(QJsonArray{name, value});
    return *this;
}

MockResponse& MockResponse::data(const QByteArray& bytes)
{
    m_steps.append(dataStep(bytes));
    return *this;
}

MockResponse& MockResponse::dataByteByByte(const QByteArray& bytes, std::chrono::milliseconds pause)
{
    // Each byte adds two steps, so three bytes add six, the last being a pause after the final
    // byte.
    for (char byte : bytes) {
        data(QByteArray(1, byte));
        delay(pause);
    }
    return *this;
}

MockResponse& MockResponse::delay(std::chrono::milliseconds pause)
{
    m_steps.append(QJsonObject{{QStringLiteral("delay"), seconds(pause)}});
    return *this;
}

MockResponse& MockResponse::repeatForever(const QByteArray& bytes, std::chrono::milliseconds pause)
{
    // The pause travels inside the same step instead of as a delay step, since the script keeps
    // repeating this one until the client leaves.
    m_steps.append(QJsonObject{{QStringLiteral("repeat"), QString::fromLatin1(bytes.toBase64())},
                               {QStringLiteral("pause"), seconds(pause)}});
    return *this;
}

MockResponse& MockResponse::gate(const QString& name)
{
    m_steps.append(QJsonObject{{QStringLiteral("gate"), name}});
    return *this;
}

// stall, headPause, framing and end are top-level keys, so a second call to the same setter
// replaces the first; withContentLength and endedByClose share the framing key, and whichever is
// called last wins.
MockResponse& MockResponse::stall(std::chrono::milliseconds pause)
{
    m_object.insert(QStringLiteral("stall"), seconds(pause));
    return *this;
}

MockResponse& MockResponse::trickleHead(std::chrono::milliseconds pause)
{
    m_object.insert(QStringLiteral("headPause"), seconds(pause));
    return *this;
}

MockResponse& MockResponse::withContentLength()
{
    m_object.insert(QStringLiteral("framing"), QStringLiteral("length"));
    return *this;
}

MockResponse& MockResponse::endedByClose()
{
    m_object.insert(QStringLiteral("framing"), QStringLiteral("close"));
    return *this;
}

MockResponse& MockResponse::closeAbruptly()
{
    m_object.insert(QStringLiteral("end"), QStringLiteral("abrupt"));
    return *this;
}

MockResponse MockResponse::json(int status, const QByteArray& body)
{
    MockResponse response(status);
    // The whole body goes in one data step, so the mock writes it as a single block with a
    // Content-Length header.
    response.header(QStringLiteral("Content-Type"), QStringLiteral("application/json")).data(body).withContentLength();
    return response;
}

MockResponse MockResponse::eventStream(const QList<QByteArray>& events)
{
    MockResponse response(200);
    response.header(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream"));
    // No framing key is set, so the events go as a chunked body, one data step per event.
    for (const QByteArray& event : events)
        response.data(event);
    return response;
}

QJsonObject MockResponse::toJson() const
{
    // steps and headers are inserted after copying m_object, so they replace any same-named key
    // there.
    QJsonObject object = m_object;
    object.insert(QStringLiteral("steps"), m_steps);
    object.insert(QStringLiteral("headers"), m_headers);
    return object;
}

std::optional<QString> RecordedRequest::header(const QString& name) const
{
    // A linear scan that returns the first match, so of a repeated header only its first value is
    // seen.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QJsonObject RecordedRequest::jsonBody() const
{
    // A body that is empty or not a JSON object yields an empty object, not an error.
    return QJsonDocument::fromJson(body).object();
}

MockAIServer::MockAIServer()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter (installed by the setup script) starts at once; a
    // python3 found first on PATH may be a slow wrapper such as a pyenv shim.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                               : QStringLiteral("python3");
    // -I keeps Python's environment variables and the user's site directory out, -S skips the site
    // module, and -u leaves output unbuffered so each line the script prints reaches this process
    // at once.
    m_process.start(python, {QStringLiteral("-I"), QStringLiteral("-S"), QStringLiteral("-u"), QStringLiteral(ORVANTIX_MOCK_AI_SERVER)});
    if (!m_process.waitForStarted(60000))
        throw std::runtime_error("the mock AI server did not start");
    // Only a whole line ends the loop; partial output keeps waiting, each wait with its own
    // 60-second limit.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000))
            throw std::runtime_error("the mock AI server did not report its port");
    }
    const QJsonObject hello = QJsonDocument::fromJson(m_process.readLine()).object();
    // A missing or non-numeric port reads as 0, which is rejected below.
    m_port = static_cast<quint16>(hello.value(QStringLiteral("port")).toInt());
    if (m_port == 0)
        throw std::runtime_error("the mock AI server reported no port");
}

MockAIServer::~MockAIServer()
{
    // Closing standard input asks the script to end; kill follows only when it is still running
    // after three seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString MockAIServer::hostSetting() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

QJsonObject MockAIServer::command(const QJsonObject& request)
{
    // One compact JSON document per line in each direction keeps commands and replies paired
    // strictly in order, one reply read for each command written.
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(10000);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000))
            throw std::runtime_error("the mock AI server did not answer");
    }
    const QJsonObject reply = QJsonDocument::fromJson(m_process.readLine()).object();
    // Callers only ever get successful replies; anything else becomes an exception carrying the
    // server's error text.
    if (!reply.value(QStringLiteral("ok")).toBool())
        throw std::runtime_error("mock AI server: " + reply.value(QStringLiteral("error")).toString().toStdString());
    return reply;
}

void MockAIServer::script(const QList<MockResponse>& responses)
{
    QJsonArray list;
    for (const MockResponse& response : responses)
        list.append(response.toJson());
    command({{QStringLiteral("op"), QStringLiteral("script")}, {QStringLiteral("responses"), list}});
}

void MockAIServer::release(const QString& gate)
{
    command({{QStringLiteral("op"), QStringLiteral("release")}, {QStringLiteral("gate"), gate}});
}

QList<RecordedRequest> MockAIServer::requests()
{
    QList<RecordedRequest> result;
    const QJsonArray list = command({{QStringLiteral("op"), QStringLiteral("requests")}})
                                .value(QStringLiteral("requests"))
                                .toArray();
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        RecordedRequest request;
        request.method = entry.value(QStringLiteral("method")).toString();
        request.target = entry.value(QStringLiteral("target")).toString();
        request.path = entry.value(QStringLiteral("path")).toString();
        request.viaProxy = entry.value(QStringLiteral("viaProxy")).toBool();
        for (const QJsonValue& header : entry.value(QStringLiteral("headers")).toArray())
            request.headers.append({header.toArray().at(0).toString(), header.toArray().at(1).toString()});
        // The body comes back in base64, the same encoding dataStep uses going out.
        request.body = QByteArray::fromBase64(entry.value(QStringLiteral("body")).toString().toLatin1());
        request.arrival = entry.value(QStringLiteral("arrival")).toDouble();
        request.ended = entry.value(QStringLiteral("ended")).toString();
        result.append(request);
    }
    return result;
}

namespace wire {

QByteArray sse(const QByteArray& data)
{
    // A payload holding newlines is not split into several data lines; it goes out after a single
    // prefix.
    return "data: " + data + "\n\n";
}

QByteArray chatChunk(const std::optional<QString>& content)
{
    QJsonObject delta;
    // Without content the delta carries only the role, never both keys at once.
    if (content)
        delta.insert(QStringLiteral("content"), *content);
    else
        delta.insert(QStringLiteral("role"), QStringLiteral("assistant"));
    // Every other field is fixed, so two chunks with the same content produce identical bytes.
    const QJsonObject chunk{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
        {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
        {QStringLiteral("created"), 1718000000},
        {QStringLiteral("model"), QStringLiteral("gpt-4o")},
        {QStringLiteral("system_fingerprint"), QStringLiteral("fp_1")},
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                {QStringLiteral("delta"), delta},
                                {QStringLiteral("finish_reason"), QJsonValue::Null}}}},
    };
    return QJsonDocument(chunk).toJson(QJsonDocument::Compact);
}

QByteArray chatCompletion(const QString& content)
{
    // The usage counts are fixed at 10 + 5 = 15 whatever the content.
    const QJsonObject answer{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-2")},
        {QStringLiteral("object"), QStringLiteral("chat.completion")},
        {QStringLiteral("created"), 1718000000},
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{
             {QStringLiteral("index"), 0},
             {QStringLiteral("message"),
              QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}}},
             {QStringLiteral("logprobs"), QJsonValue::Null},
             {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}},
        {QStringLiteral("usage"),
         QJsonObject{{QStringLiteral("prompt_tokens"), 10},
                     {QStringLiteral("completion_tokens"), 5},
                     {QStringLiteral("total_tokens"), 15}}},
    };
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray errorObject(const QString& message)
{
    // Only the message varies; the type and code are fixed, so every object made here reports the
    // same code.
    const QJsonObject error{{QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("message"), message},
                                         {QStringLiteral("type"), QStringLiteral("invalid_request_error")},
                                         {QStringLiteral("param"), QJsonValue::Null},
                                         {QStringLiteral("code"), QStringLiteral("invalid_api_key")}}}};
    return QJsonDocument(error).toJson(QJsonDocument::Compact);
}

QByteArray geminiResponse(const QStringList& texts, const QString& finishReason)
{
    QJsonArray parts;
    for (const QString& text : texts)
        parts.append(QJsonObject{{QStringLiteral("text"), text}});
    QJsonObject candidate{{QStringLiteral("content"),
                           QJsonObject{{QStringLiteral("role"), QStringLiteral("model")}, {QStringLiteral("parts"), parts}}},
                          {QStringLiteral("index"), 0}};
    // An empty finishReason leaves the key out instead of sending an empty string.
    if (!finishReason.isEmpty())
        candidate.insert(QStringLiteral("finishReason"), finishReason);
    const QJsonObject response{{QStringLiteral("candidates"), QJsonArray{candidate}},
                               {QStringLiteral("modelVersion"), QStringLiteral("gemini-1.5-flash")}};
    return QJsonDocument(response).toJson(QJsonDocument::Compact);
}

QByteArray geminiError(int code, const QString& status, const QString& message, const QString& reason)
{
    QJsonObject error{{QStringLiteral("code"), code},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("status"), status}};
    // The details array with its one ErrorInfo entry is added only for a non-empty reason.
    if (!reason.isEmpty()) {
        error.insert(QStringLiteral("details"),
                     QJsonArray{QJsonObject{{QStringLiteral("@type"), QStringLiteral("type.googleapis.com/google.rpc.ErrorInfo")},
                                            {QStringLiteral("reason"), reason}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
}

} // namespace wire

} // namespace orvantix::test
