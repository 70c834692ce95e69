/*
 * Exercises AsyncStream, a queue that a producer fills through a writer (push, fail, finish,
 * onCancel) and that a consumer reads with co_await next(). next() yields an empty optional at the
 * end. The coroutines run on the Qt event loop through runTask and processEventsUntil, and QTimer
 * shots push while the consumer is already waiting. The tests fix the delivery order, an error
 * thrown from next() after the pieces before it, and what cancel() does to the producer and to a
 * waiting consumer.
 */
#include "core/AsyncStream.h"
#include "core/Error.h"
#include "support/TaskRunner.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

// Collects pieces until next() reports the end; an error thrown by the stream escapes the task.
QCoro::Task<QStringList> drain(AsyncStream<QString> stream)
{
    QStringList pieces;
    while (auto piece = co_await stream.next())
        pieces << *piece;
    co_return pieces;
}

// Like drain, but catches Error and stores its description, so the pieces read before the failure
// are still returned.
QCoro::Task<QStringList> drainUntilError(AsyncStream<QString> stream, QString* error)
{
    QStringList pieces;
    try {
        while (auto piece = co_await stream.next())
            pieces << *piece;
    } catch (const Error& e) {
        *error = e.description();
    }
    co_return pieces;
}

} // namespace

TEST(AsyncStream, ValuesPushedBeforeAndWhileWaitingArriveInOrder)
{
    AsyncStream<QString> stream;
    auto writer = stream.writer();
    writer.push("a");
    writer.push("b");
    // Copies of the writer feed the same stream after the consumer has begun waiting; "c" at 10 ms
    // and "d" at 20 ms keep their order behind the queued "a" and "b".
    QTimer::singleShot(10, [writer]() mutable { writer.push("c"); });
    QTimer::singleShot(20, [writer]() mutable {
        writer.push("d");
        writer.finish();
        // The expected list ends at "d", so a push after finish() must be dropped.
        writer.push("ignored after the end");
    });
    EXPECT_EQ(test::runTask(drain(stream)), (QStringList{"a", "b", "c", "d"}));
}

TEST(AsyncStream, AnErrorComesAfterThePiecesBeforeIt)
{
    AsyncStream<QString> stream;
    auto writer = stream.writer();
    writer.push("one");
    QTimer::singleShot(10, [writer]() mutable {
        writer.push("two");
        // The error is expected to surface after "one" and "two", and the finish() that follows
        // must not hide it.
        writer.fail(std::make_exception_ptr(Error("test", 1, "the connection was lost")));
        writer.finish();
    });
    QString error;
    EXPECT_EQ(test::runTask(drainUntilError(stream, &error)), (QStringList{"one", "two"}));
    EXPECT_EQ(error, "the connection was lost");
}

TEST(AsyncStream, AnEmptyStreamEndsAtOnce)
{
    AsyncStream<QString> stream;
    // The temporary writer ends the stream before anyone reads, so drain's first next() already
    // returns no value.
    stream.writer().finish();
    EXPECT_TRUE(test::runTask(drain(stream)).isEmpty());
}

TEST(AsyncStream, CancellingStopsTheProducerOnceAndEndsAWaitingConsumer)
{
    AsyncStream<QString> stream;
    auto writer = stream.writer();
    int stops = 0;
    writer.onCancel([&] { ++stops; });
    writer.push("queued, never read");

    // A consumer waiting for more when another part of the program cancels.
    std::optional<std::optional<QString>> taken;
    // The consumer takes the queued value and then suspends on its second next(); taken stays
    // empty until that call returns.
    auto consumer = [](AsyncStream<QString> stream, std::optional<std::optional<QString>>* taken) -> QCoro::Task<void> {
        co_await stream.next(); // the queued value
        *taken = co_await stream.next();
    }(stream, &taken);
    // 20 ms of events let the consumer reach its second wait before the cancel.
    test::processEventsUntil([&] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(taken.has_value());

    // A second cancel must not call the producer's stop callback again, and the suspended next()
    // resumes with no value.
    stream.cancel();
    stream.cancel();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(writer.isCancelled());
    ASSERT_TRUE(test::processEventsUntil([&] { return taken.has_value(); }));
    EXPECT_EQ(*taken, std::nullopt);

    // The producer's late pieces and its end go nowhere.
    writer.push("late");
    writer.fail(std::make_exception_ptr(Error("test", 1, "aborted")));
    // After a cancel nothing is delivered: the queued piece, the late push and the failure are all
    // dropped, and drain ends at once.
    EXPECT_TRUE(test::runTask(drain(stream)).isEmpty());

    // A producer that learns how to stop only after the cancel stops at once.
    AsyncStream<QString> early;
    early.cancel();
    int lateStops = 0;
    // Registering onCancel on a stream that is already cancelled runs the callback immediately, so
    // stops counts 1.
    early.writer().onCancel([&] { ++lateStops; });
    EXPECT_EQ(lateStops, 1);
}

TEST(AsyncStream, CancellingAnEndedStreamLeavesTheProducerAlone)
{
    for (const bool failed : {false, true}) {
        AsyncStream<QString> stream;
        auto writer = stream.writer();
        int stops = 0;
        writer.onCancel([&] { ++stops; });
        writer.push("whole");
        if (failed)
            writer.fail(std::make_exception_ptr(Error("test", 1, "failed")));
        else
            writer.finish();
        // A stream that has already finished or failed does not call the stop callback when
        // cancelled.
        stream.cancel();
        EXPECT_EQ(stops, 0) << "failed: " << failed;
    }
}
