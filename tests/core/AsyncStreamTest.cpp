#include "core/AsyncStream.h"
#include "core/Error.h"
#include "support/TaskRunner.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

QCoro::Task<QStringList> drain(AsyncStream<QString> stream)
{
    QStringList pieces;
    while (auto piece = co_await stream.next())
        pieces << *piece;
    co_return pieces;
}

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
    QTimer::singleShot(10, [writer]() mutable { writer.push("c"); });
    QTimer::singleShot(20, [writer]() mutable {
        writer.push("d");
        writer.finish();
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
    stream.writer().finish();
    EXPECT_TRUE(test::runTask(drain(stream)).isEmpty());
}
