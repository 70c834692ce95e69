#pragma once

#include "support/TaskRunner.h"

#include <memory>

namespace orvantix::test {

// A task started now whose outcome the test reads later, while it goes on
// with other things (answering a prompt, say) and processes events.
template <typename T>
class PendingTask {
public:
    explicit PendingTask(QCoro::Task<T> task)
        : m_outcome(std::make_unique<detail::Outcome<T>>())
        , m_wrapper(detail::awaitInto(std::move(task), m_outcome.get()))
    {
    }

    bool done() const { return m_outcome->done; }
    bool waitUntilDone(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        return processEventsUntil([this] { return done(); }, timeout);
    }
    // The exception the task ended with; none when it succeeded.
    std::exception_ptr error() const { return m_outcome->error; }
    const auto& value() const { return m_outcome->value; }

private:
    std::unique_ptr<detail::Outcome<T>> m_outcome;
    QCoro::Task<void> m_wrapper;
};

} // namespace orvantix::test
