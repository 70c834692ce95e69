#pragma once

// A child-process launcher that starts nothing: it records every start and
// lets the test end each "process" with the exit it chooses, reported from a
// thread of its own as the real launcher does.

#include "core/Error.h"
#include "platform/capture/ChildProcess.h"

#include <QMutex>
#include <QMutexLocker>

#include <thread>
#include <vector>

namespace orvantix::test {

class FakeChildProcessLauncher final : public platform::ChildProcessLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QStringList environment;
        ExitHandler onExit;
    };

    // Shared with the test, which keeps it after handing the launcher over.
    struct State {
        QMutex mutex;
        std::vector<Start> starts;
        bool failToStart = false;
    };

    explicit FakeChildProcessLauncher(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    void start(const QString& program, const QStringList& arguments, const QStringList& environment,
               ExitHandler onExit) override
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->failToStart)
            throw Error(QStringLiteral("orvantix.process"), 2, QStringLiteral("The program could not be started."),
                        QStringLiteral("Could not start ") + program + QStringLiteral(": No such file or directory"));
        m_state->starts.push_back({program, arguments, environment, std::move(onExit)});
    }

    // Ends the `index`th started process on another thread and waits until its
    // exit handler has returned. The handler is then released, as the real
    // launcher releases it once the process has been reported.
    static void finish(State& state, size_t index, int status, const QByteArray& standardError)
    {
        ExitHandler handler;
        {
            QMutexLocker lock(&state.mutex);
            handler = std::exchange(state.starts.at(index).onExit, nullptr);
        }
        platform::ChildProcessExit exit;
        exit.exitedNormally = true;
        exit.status = status;
        exit.standardError = standardError;
        std::thread([handler, exit] { handler(exit); }).join();
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace orvantix::test
