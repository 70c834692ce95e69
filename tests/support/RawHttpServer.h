#pragma once

// A server in the test process that answers HTTP requests with scripted raw
// bytes, exactly as written: whatever framing, line ends, pauses and closes
// the test asks for, over plain TCP or TLS (QSslServer). It records every
// connection and the request that came on it. Its work runs on the test's
// event loop, so a test processes events while it waits for the client.
//
// ConnectProxy beside it is an HTTP proxy that opens CONNECT tunnels, all to
// one local server whatever host they name, and records what was asked.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace orvantix::test {

// What the server does on one connection once the request has arrived, step
// by step.
class RawAnswer {
public:
    RawAnswer() = default;
    // Starts with `bytes`, sent as one block.
    explicit RawAnswer(QByteArray bytes) { send(std::move(bytes)); }

    RawAnswer& send(QByteArray bytes) { return add({Step::send, std::move(bytes), {}}); }
    // One byte at a time, `pause` between them.
    RawAnswer& trickle(const QByteArray& bytes, std::chrono::milliseconds pause)
    {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (i > 0)
                wait(pause);
            send(bytes.sliced(i, 1));
        }
        return *this;
    }
    RawAnswer& wait(std::chrono::milliseconds pause) { return add({Step::wait, {}, pause}); }
    // `bytes` again and again, as fast as the client takes them, until it
    // closes the connection. Nothing after it is reached.
    RawAnswer& sendForever(QByteArray bytes) { return add({Step::repeat, std::move(bytes), {}}); }
    // Closes the connection once what was written has gone out.
    RawAnswer& close() { return add({Step::close, {}, {}}); }

private:
    friend class RawHttpServer;
    struct Step {
        enum Kind { send, wait, repeat, close } kind;
        QByteArray bytes;
        std::chrono::milliseconds pause;
    };
    RawAnswer& add(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    QList<Step> m_steps;
};

struct RawRequest {
    QByteArray method;
    QByteArray target;
    // Name and value of each header line, in order, as sent.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    }
};

class RawHttpServer {
public:
    // Plain TCP, or TLS with the configuration's certificate and key.
    explicit RawHttpServer(std::optional<QSslConfiguration> tls = std::nullopt)
    {
        if (tls) {
            auto* server = new QSslServer;
            server->setSslConfiguration(*tls);
            // A client that refuses the certificate ends the handshake.
            QObject::connect(server, &QSslServer::errorOccurred, &m_context,
                             [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_handshakeFailures; });
            m_server.reset(server);
            m_scheme = QStringLiteral("https");
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, &m_context, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                accept(socket);
        });
        m_server->listen(QHostAddress::LocalHost);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;
    ~RawHttpServer()
    {
        m_context.disconnect();
        for (const auto& connection : m_connections) {
            if (connection->socket) {
                connection->socket->disconnect(&m_context);
                connection->socket->abort();
            }
        }
    }

    quint16 port() const { return m_server->serverPort(); }
    // The address of `path` on this server, by its IP address or by `host`.
    QUrl url(const QString& path = QStringLiteral("/"), const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(m_scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port()) + path);
    }

    // Answers, taken in order by the requests that follow. A request without
    // one gets a 500.
    void script(RawAnswer answer) { m_answers.push_back(std::move(answer)); }

    // The connections made, and of these how many the client closed (rather
    // than the server).
    int connections() const { return static_cast<int>(m_connections.size()); }
    int closedByClient() const { return m_closedByClient; }
    int handshakeFailures() const { return m_handshakeFailures; }
    const QList<RawRequest>& requests() const { return m_requests; }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray input;
        bool answering = false;
        QList<RawAnswer::Step> steps;
        qsizetype next = 0;
        QByteArray repeated;
        bool closedByServer = false;
    };

    void accept(QTcpSocket* socket)
    {
        socket->setParent(&m_context);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.push_back(connection);
        QObject::connect(socket, &QTcpSocket::readyRead, &m_context, [this, connection] { readRequest(connection); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, &m_context, [connection] {
            // An endless answer goes on as the client takes it.
            if (!connection->repeated.isEmpty() && connection->socket && connection->socket->bytesToWrite() < 256 * 1024)
                connection->socket->write(connection->repeated);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, &m_context, [this, connection] {
            if (!connection->closedByServer)
                ++m_closedByClient;
            connection->repeated.clear();
        });
        // A TLS connection comes once its handshake is done, and the request
        // may already wait in it.
        readRequest(connection);
    }

    void readRequest(const std::shared_ptr<Connection>& connection)
    {
        if (!connection->socket)
            return;
        connection->input += connection->socket->readAll();
        if (connection->answering)
            return;
        const qsizetype headEnd = connection->input.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        RawRequest request;
        const QList<QByteArray> lines = connection->input.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].chopped(lines[i].endsWith('\r') ? 1 : 0);
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon), line.sliced(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("Content-Length").value_or("0").toLongLong();
        if (connection->input.size() < headEnd + 4 + length)
            return;
        request.body = connection->input.sliced(headEnd + 4, length);
        m_requests.append(request);
        connection->answering = true;
        RawAnswer answer = RawAnswer("HTTP/1.1 500 Unscripted\r\nContent-Length: 0\r\n\r\n");
        if (!m_answers.empty()) {
            answer = std::move(m_answers.front());
            m_answers.pop_front();
        }
        connection->steps = answer.m_steps;
        runSteps(connection);
    }

    void runSteps(const std::shared_ptr<Connection>& connection)
    {
        while (connection->socket && connection->next < connection->steps.size()) {
            const RawAnswer::Step& step = connection->steps[connection->next++];
            switch (step.kind) {
            case RawAnswer::Step::send:
                connection->socket->write(step.bytes);
                connection->socket->flush();
                break;
            case RawAnswer::Step::wait:
                QTimer::singleShot(step.pause, &m_context, [this, connection] { runSteps(connection); });
                return;
            case RawAnswer::Step::repeat:
                connection->repeated = step.bytes;
                connection->socket->write(step.bytes);
                return;
            case RawAnswer::Step::close:
                connection->closedByServer = true;
                connection->socket->disconnectFromHost();
                return;
            }
        }
    }

    QObject m_context;
    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme = QStringLiteral("http");
    std::deque<RawAnswer> m_answers;
    std::vector<std::shared_ptr<Connection>> m_connections;
    QList<RawRequest> m_requests;
    int m_closedByClient = 0;
    int m_handshakeFailures = 0;
};

// An HTTP proxy for CONNECT only: every tunnel leads to `targetPort` on this
// machine, whatever host it names, so that a client can ask for any name.
class ConnectProxy {
public:
    explicit ConnectProxy(quint16 targetPort) : m_targetPort(targetPort)
    {
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_context, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                accept(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    ~ConnectProxy() { m_context.disconnect(); }

    quint16 port() const { return m_server.serverPort(); }
    // The head of every request the proxy got, as sent.
    const QList<QByteArray>& heads() const { return m_heads; }

private:
    void accept(QTcpSocket* client)
    {
        client->setParent(&m_context);
        auto input = std::make_shared<QByteArray>();
        auto upstream = std::make_shared<QPointer<QTcpSocket>>();
        QObject::connect(client, &QTcpSocket::readyRead, &m_context, [this, client, input, upstream] {
            if (*upstream) {
                (*upstream)->write(client->readAll());
                return;
            }
            *input += client->readAll();
            const qsizetype end = input->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_heads.append(input->left(end + 4));
            if (!input->startsWith("CONNECT ")) {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            auto* target = new QTcpSocket(&m_context);
            *upstream = target;
            const QByteArray early = input->sliced(end + 4);
            QObject::connect(target, &QTcpSocket::connected, &m_context, [client, target, early] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!early.isEmpty())
                    target->write(early);
            });
            QObject::connect(target, &QTcpSocket::readyRead, &m_context,
                             [client, target] { client->write(target->readAll()); });
            QObject::connect(target, &QTcpSocket::disconnected, &m_context, [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, &m_context, [target] { target->disconnectFromHost(); });
            target->connectToHost(QHostAddress::LocalHost, m_targetPort);
        });
    }

    QObject m_context;
    QTcpServer m_server;
    quint16 m_targetPort;
    QList<QByteArray> m_heads;
};

} // namespace orvantix::test
