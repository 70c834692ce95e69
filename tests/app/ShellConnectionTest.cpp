// The result process's end of its channel: what the tray program asks is
// carried out by the capture controller, and the controller's activity goes
// back whenever it changes.
#include "CaptureTestSupport.h"

#include "results/ShellConnection.h"
#include "windows/WindowPlacement.h"

#include <QLocalSocket>
#include <QSignalSpy>

#include <sys/socket.h>
#include <unistd.h>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// Wires a ShellConnection to one end of a socket pair, while the test plays the tray program on
// the other end and records every activity report it reads from there.
class ShellConnectionTest : public CaptureFixture {
protected:
    void SetUp() override
    {
        CaptureFixture::SetUp();
        int ends[2];
        // A connected pair of Unix stream sockets lets both ends talk without a listening server,
        // and close-on-exec keeps them out of child processes.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_TRUE(shell.setSocketDescriptor(ends[0]));
        ASSERT_TRUE(results.setSocketDescriptor(ends[1]));
        // The callback only counts prepare requests, so a test can see that one arrived.
        connection = std::make_unique<ShellConnection>(results, *controller, [this] { ++prepared; });
        QObject::connect(&shell, &QLocalSocket::readyRead, [this] {
            // The reader returns only whole lines and keeps a partial one until the rest arrives,
            // so a report split across two reads is still parsed once.
            for (const QByteArray& line : reader.append(shell.readAll())) {
                const std::optional<ResultChannel::Message> message = ResultChannel::parse(line);
                if (message && message->kind == ResultChannel::Kind::activity)
                    activities.push_back(*ResultChannel::readActivity(message->body));
            }
        });
    }
    void TearDown() override
    {
        // The connection works on the fixture's controller, so it is destroyed before the base
        // fixture tears down.
        connection.reset();
        CaptureFixture::TearDown();
    }

    void send(const QByteArray& line)
    {
        shell.write(line);
        // Flushing writes the bytes now, without waiting for the event loop, so the connection can
        // see them while the test processes events.
        shell.flush();
    }

    bool reported(const ResultActivity& activity)
    {
        // This holds only when the latest report equals the expected one; an earlier match does
        // not count, which also checks the order of the reports.
        return processEventsUntil([&] { return !activities.empty() && activities.back() == activity; },
                                  std::chrono::seconds(10));
    }

    QLocalSocket shell, results;
    std::unique_ptr<ShellConnection> connection;
    ResultChannel::LineReader reader;
    std::vector<ResultActivity> activities;
    int prepared = 0;
};

TEST_F(ShellConnectionTest, ARegionBecomesAWindowAtTheGivenMouseAndEveryChangeOfActivityIsReported)
{
    // The connection reports its activity once as soon as it exists, before any request.
    ASSERT_TRUE(reported({0, 0, 0})) << "the first report says it is there";
    send(ResultChannel::prepareMessage());
    ASSERT_TRUE(processEventsUntil([&] { return prepared == 1; }));

    // Without a rectangle the window is centred on the mouse the tray
    // program read, not on where the mouse is now.
    controller->answers.push_back(ScriptedController::whole(QStringLiteral("Done.")));
    // Holding requests keeps the answer pending, so the task is still running while the window is
    // inspected.
    controller->holdRequests = true;
    const QPointF mouse(250, 200);
    send(ResultChannel::captureMessage({screenshot(200, 100), std::nullopt, ViewCEvent::captureExplain, mouse}));
    ASSERT_TRUE(reported({1, 1, 1}));
    ++tasksStarted;
    FloatWindow* window = controller->windowControllers().front();
    EXPECT_EQ(window->menuEventType(), ViewCEvent::captureExplain);
    // The expected place is computed with the same helpers: no rectangle, scale 1 and the sent
    // mouse point over a 200 by 100 image.
    const QRectF region = ViewController::captureContentRect(std::nullopt, QRectF(), 1, mouse, QSize(200, 100));
    EXPECT_EQ(window->originalRect(), placeFloatWindow(QSizeF(200, 100), false, region, FloatWindow::visibleFrame(),
                                                       window->minimumSizeHint()));

    // The answer ends the task; closing the window ends the activity.
    controller->holdRequests = false;
    ASSERT_TRUE(reported({1, 1, 0}));
    // A QPointer turns null when its window is deleted, so the check below shows that closing
    // really destroyed the window.
    const QPointer<FloatWindow> alive(window);
    controller->closeFloatWindow(window);
    ASSERT_TRUE(reported({1, 0, 0}));
    EXPECT_TRUE(alive.isNull());
    // Each change once, in order.
    EXPECT_EQ(activities, (std::vector<ResultActivity>{{0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}}));
}

TEST_F(ShellConnectionTest, ARegionItCannotReadIsCountedSoThatTheTrayProgramStopsWaitingForIt)
{
    LogCapture log;
    // A capture request with no image and a line that is not a message each produce exactly one
    // log line, while the activity report below still counts what arrived.
    send(R"({"kind":"capture","event":"Capture Summary"})"
         "\n"
         "not a message\n");
    ASSERT_TRUE(reported({1, 0, 0}));
    EXPECT_TRUE(controller->windowControllers().empty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("cannot read")).size(), 1) << log.lines().join("; ").toStdString();
    EXPECT_EQ(log.lines().filter(QStringLiteral("does not know")).size(), 1) << log.lines().join("; ").toStdString();
}

TEST_F(ShellConnectionTest, QuitOrAClosedChannelEndsIt)
{
    QSignalSpy ended(connection.get(), &ShellConnection::ended);
    send(ResultChannel::quitMessage());
    ASSERT_TRUE(processEventsUntil([&] { return ended.count() == 1; }));

    // The tray program has gone: the channel closes.
    auto again = std::make_unique<ShellConnection>(results, *controller, nullptr);
    QSignalSpy endedAgain(again.get(), &ShellConnection::ended);
    shell.close();
    ASSERT_TRUE(processEventsUntil([&] { return endedAgain.count() == 1; }));
}

} // namespace
