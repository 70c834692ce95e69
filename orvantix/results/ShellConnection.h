#pragma once

#include "core/ResultChannel.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <optional>

class QLocalSocket;

namespace orvantix {

class ViewController;

// The result process's end of its private channel to the tray program. It
// carries out what the tray program asks: "prepare" (a capture is coming:
// what its window will need is prepared while the user drags), "capture" (a
// region, which the controller turns into a result window and a capture
// task) and "quit"; and it tells the tray program the controller's activity
// (regions taken in, open windows, running tasks) whenever it changes, once
// at the start. Main thread.
class ShellConnection : public QObject {
    Q_OBJECT
public:
    ShellConnection(QLocalSocket& channel, ViewController& controller, std::function<void()> prepare,
                    QObject* parent = nullptr);

    ResultActivity activity() const;
    // Passes a crash or usage report to the tray program's crash reporter.
    void sendReport(const QJsonObject& report);

signals:
    // The tray program asked this process to end, or has gone itself (the
    // channel closed).
    void ended();

private:
    void readMessages();
    void handle(const ResultChannel::Message& message);
    void reportActivity();
    void send(const QByteArray& message);

    QLocalSocket& m_channel;
    ViewController& m_controller;
    std::function<void()> m_prepare;
    ResultChannel::LineReader m_reader;
    qint64 m_received = 0;
    std::optional<ResultActivity> m_reported;
    bool m_ended = false;
};

// What a capture coming prepares in the result process: an engine of the text
// recognizer and the next window's answer page (with, once per process, the
// web engine's drawing). Only what is missing is prepared.
void prepareForCapture();

} // namespace orvantix
