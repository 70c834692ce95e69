#pragma once

// The local stand-in for the model services (mock_ai_server.py), started on
// 127.0.0.1 at a free port for the lifetime of the object. A test scripts
// the responses, opens gates inside them and reads back the requests.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

namespace orvantix::test {

// One scripted response, sent byte for byte.
class MockResponse {
public:
    explicit MockResponse(int status = 200);

    MockResponse& reason(const QString& phrase);
    MockResponse& header(const QString& name, const QString& value);
    // The next bytes of the body, written (and flushed) as one block.
    MockResponse& data(const QByteArray& bytes);
    // Each byte as a block of its own, with `pause` between them.
    MockResponse& dataByteByByte(const QByteArray& bytes, std::chrono::milliseconds pause);
    MockResponse& delay(std::chrono::milliseconds pause);
    // Sends `bytes` again and again, with `pause` between (none: as fast as
    // the connection takes them), until the client closes the connection.
    // Nothing after it is sent.
    MockResponse& repeatForever(const QByteArray& bytes,
                                std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    // Waits until the test opens the gate.
    MockResponse& gate(const QString& name);
    // Waits this long before the status line.
    MockResponse& stall(std::chrono::milliseconds pause);
    // Sends the status line and headers one byte at a time, `pause` between.
    MockResponse& trickleHead(std::chrono::milliseconds pause);
    // A Content-Length body instead of a chunked one.
    MockResponse& withContentLength();
    // A body without a length, ended by closing the connection.
    MockResponse& endedByClose();
    // Closes the connection without finishing the body.
    MockResponse& closeAbruptly();

    // A JSON body sent whole.
    static MockResponse json(int status, const QByteArray& body);
    // A server-sent-event stream, each event its own block.
    static MockResponse eventStream(const QList<QByteArray>& events);

    QJsonObject toJson() const;

private:
    QJsonObject m_object;
    QJsonArray m_steps;
    QJsonArray m_headers;
};

struct RecordedRequest {
    QString method;
    // As sent: an absolute address when it came through the server as a proxy.
    QString target;
    // Path and query.
    QString path;
    bool viaProxy = false;
    QList<std::pair<QString, QString>> headers;
    QByteArray body;
    // When it had arrived whole: seconds on the system's monotonic clock
    // (CLOCK_MONOTONIC, std::chrono::steady_clock's).
    double arrival = 0;
    // How the answer to it ended when the requests were read: "open" while
    // it is still being sent, "complete", or "disconnected" when the client
    // closed the connection first.
    QString ended;

    // The value of a header (name compared without case); none when absent.
    std::optional<QString> header(const QString& name) const;
    QJsonObject jsonBody() const;
};

class MockAIServer {
public:
    MockAIServer();
    ~MockAIServer();
    MockAIServer(const MockAIServer&) = delete;
    MockAIServer& operator=(const MockAIServer&) = delete;

    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", the form of a host setting.
    QString hostSetting() const;

    // Adds responses, answered in order to the requests that follow.
    void script(const QList<MockResponse>& responses);
    void script(const MockResponse& response) { script(QList<MockResponse>{response}); }
    void release(const QString& gate);
    QList<RecordedRequest> requests();

private:
    QJsonObject command(const QJsonObject& request);

    QProcess m_process;
    quint16 m_port = 0;
};

// The wire formats the mock speaks.
namespace wire {

// "data: <data>\n\n".
QByteArray sse(const QByteArray& data);
// One chat-completions stream chunk whose first choice's delta carries
// `content` (none: a delta with the role only).
QByteArray chatChunk(const std::optional<QString>& content);
// A whole chat-completions answer with one choice.
QByteArray chatCompletion(const QString& content);
// A chat-completions error object.
QByteArray errorObject(const QString& message);
// One Gemini response whose first candidate holds these text parts.
QByteArray geminiResponse(const QStringList& texts, const QString& finishReason = {});
// A Gemini error answer.
QByteArray geminiError(int code, const QString& status, const QString& message, const QString& reason = {});

} // namespace wire

} // namespace orvantix::test
