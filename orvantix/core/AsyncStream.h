#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvantix {

// An eager, unbounded channel of values. The producer pushes values and then
// finishes it, normally or with an error; the consumer awaits the values in
// order. Nothing is lost: values pushed before the consumer arrives wait in
// the queue. Both sides run on the main thread; a suspended consumer is
// resumed from the event loop, never inside the producer's call.
//
// A consumer that no longer wants the values cancels the stream: what is
// queued is dropped, later pushes are ignored, and the producer is told to
// stop its work (see Writer::onCancel).
template <typename T>
class AsyncStream {
    struct State {
        std::deque<T> items;
        bool finished = false;
        bool cancelled = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        std::function<void()> stop;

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
        bool isCancelled() const { return m_state->cancelled; }
        // How to stop the producer's work should the consumer cancel before
        // the stream has ended; run at once if it has cancelled already.
        // Forgotten once the stream ends.
        void onCancel(std::function<void()> stop)
        {
            if (m_state->cancelled) {
                if (stop)
                    stop();
                return;
            }
            if (!m_state->finished)
                m_state->stop = std::move(stop);
        }

    private:
        friend class AsyncStream;
        explicit Writer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void finish(std::exception_ptr error)
        {
            if (m_state->finished)
                return;
            m_state->finished = true;
            m_state->error = std::move(error);
            m_state->stop = nullptr;
            m_state->wake();
        }
        std::shared_ptr<State> m_state;
    };

    AsyncStream() : m_state(std::make_shared<State>()) {}

    Writer writer() const { return Writer(m_state); }

    // The consumer stops reading: the values not taken yet are dropped, the
    // producer is stopped (unless the stream had ended already) and pushes
    // no more, and next() returns none from now on, also to a consumer
    // waiting in it. Copies share the cancellation.
    void cancel()
    {
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        m_state->items.clear();
        m_state->error = nullptr;
        m_state->finished = true;
        std::function<void()> stop = std::exchange(m_state->stop, nullptr);
        m_state->wake();
        if (stop)
            stop();
    }
    bool isCancelled() const { return m_state->cancelled; }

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
