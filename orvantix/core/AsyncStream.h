#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace orvantix {

// An eager, unbounded channel of values. The producer pushes values and then
// finishes it, normally or with an error; the consumer awaits the values in
// order. Nothing is lost: values pushed before the consumer arrives wait in
// the queue. Both sides run on the main thread; a suspended consumer is
// resumed from the event loop, never inside the producer's call.
template <typename T>
class AsyncStream {
    struct State {
        std::deque<T> items;
        bool finished = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;

        void wake()
        {
            if (auto handle = std::exchange(waiter, nullptr)) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
            }
        }
    };

public:
    // The producer's end. Copies share the stream.
    class Writer {
    public:
        void push(T value)
        {
            if (m_state->finished)
                return;
            m_state->items.push_back(std::move(value));
            m_state->wake();
        }
        void finish() { finish(nullptr); }
        void fail(std::exception_ptr error) { finish(std::move(error)); }
        bool isFinished() const { return m_state->finished; }

    private:
        friend class AsyncStream;
        explicit Writer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void finish(std::exception_ptr error)
        {
            if (m_state->finished)
                return;
            m_state->finished = true;
            m_state->error = std::move(error);
            m_state->wake();
        }
        std::shared_ptr<State> m_state;
    };

    AsyncStream() : m_state(std::make_shared<State>()) {}

    Writer writer() const { return Writer(m_state); }

    // The next value; none once the stream has ended normally. Rethrows the
    // producer's error once the values before it have been taken.
    QCoro::Task<std::optional<T>> next()
    {
        // A named awaiter: g++ 12 destroys an aggregate made inside a
        // co_await expression twice, which released the state once too often.
        NextAwaiter awaiter{m_state};
        co_return co_await awaiter;
    }

private:
    struct NextAwaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return !state->items.empty() || state->finished; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        std::optional<T> await_resume()
        {
            if (!state->items.empty()) {
                T value = std::move(state->items.front());
                state->items.pop_front();
                return value;
            }
            if (state->error)
                std::rethrow_exception(state->error);
            return std::nullopt;
        }
    };

    std::shared_ptr<State> m_state;
};

} // namespace orvantix
