#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvantix {

namespace detail {

template <typename T>
struct PoolOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace detail

// Runs `work` on the shared pool of worker threads and resumes the awaiting
// coroutine on its own thread (which needs an event loop) with the result,
// or rethrows what `work` threw, unchanged.
//
// Return the task rather than awaiting it inside the caller's co_await
// expression with a capturing lambda written in place: g++ 12 destroys such a
// lambda temporary twice (the captured values are freed twice).
template <typename Work, typename T = std::invoke_result_t<Work&>>
QCoro::Task<T> runOnWorkerPool(Work work)
{
    static_assert(!std::is_void_v<T>, "the work must return a value");
    QFuture<detail::PoolOutcome<T>> future = QtConcurrent::run([work = std::move(work)]() mutable {
        detail::PoolOutcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    detail::PoolOutcome<T> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace orvantix
