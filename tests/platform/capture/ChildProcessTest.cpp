/*
 * Drives the shared ChildProcessLauncher. start takes a program, an argument list, an environment
 * list and a callback, which receives a ChildProcessExit. The run helper starts a program and
 * pumps the event loop until the callback has marked its report done. The tests check what the
 * child receives, the status for normal exits and signals, captured standard error, and the thread
 * the callback runs on. Programs that cannot start throw at once and never call back.
 */
#include "core/Error.h"
#include "platform/capture/ChildProcess.h"
#include "support/TaskRunner.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

using namespace orvantix;
using platform::ChildProcessExit;
using platform::ChildProcessLauncher;

namespace {

// Shared between the test and the callback. done is atomic because the callback runs on another
// thread; exit and onMainThread are written before done is set, and read only after it is seen.
struct Reported {
    std::optional<ChildProcessExit> exit;
    bool onMainThread = false;
    std::atomic<bool> done = false;
};

// Starts `program` with the real launcher and waits for its exit report.
std::shared_ptr<Reported> run(const QString& program, const QStringList& arguments, const QStringList& environment)
{
    auto reported = std::make_shared<Reported>();
    QThread* mainThread = QThread::currentThread();
    ChildProcessLauncher::instance().start(program, arguments, environment,
                                           [reported, mainThread](const ChildProcessExit& exit) {
                                               reported->exit = exit;
                                               reported->onMainThread = QThread::currentThread() == mainThread;
                                               reported->done = true;
                                           });
    // The shared pointer keeps Reported alive for the callback even if this wait times out.
    EXPECT_TRUE(test::processEventsUntil([&] { return reported->done.load(); }));
    return reported;
}

const QString python = QStringLiteral("/usr/bin/python3");

} // namespace

TEST(ChildProcessLauncher, PassesExactlyTheArgumentsAndEnvironmentAndReadsStandardError)
{
    // The child prints its arguments and whole environment on standard error.
    const QString script = QStringLiteral(
        "import os, sys\n"
        "print('\\n'.join(sys.argv[1:]), file=sys.stderr)\n"
        "print('--', file=sys.stderr)\n"
        "print('\\n'.join(sorted(k + '=' + v for k, v in os.environ.items())), file=sys.stderr)\n"
        "sys.exit(3)\n");
    // Set in the test's own environment; the expected output lists only the three given variables,
    // so the child does not inherit the parent's environment.
    qputenv("ORVANTIX_NOT_FOR_CHILDREN", "secret");
    // The arguments include one with a space and one non-ASCII, to show each arrives as a
    // separate, unchanged argument.
    const auto reported = run(python, {"-c", script, "-x", "two words", "ü"},
                              {"A=1", "B=two words", "PYTHONCOERCECLOCALE=0"});
    ASSERT_TRUE(reported->exit);
    EXPECT_FALSE(reported->onMainThread);
    EXPECT_TRUE(reported->exit->exitedNormally);
    EXPECT_EQ(reported->exit->status, 3);
    EXPECT_FALSE(reported->exit->succeeded());
    EXPECT_EQ(QString::fromUtf8(reported->exit->standardError),
              "-x\ntwo words\nü\n--\nA=1\nB=two words\nPYTHONCOERCECLOCALE=0\n");
}

TEST(ChildProcessLauncher, ReportsSuccessSignalsAndLongOutput)
{
    const auto ok = run("/bin/true", {}, {});
    ASSERT_TRUE(ok->exit);
    EXPECT_TRUE(ok->exit->succeeded());

    // The shell kills itself with SIGTERM, so status holds the signal number and exitedNormally is
    // false.
    const auto killed = run("/bin/sh", {"-c", "kill -TERM $$"}, {});
    ASSERT_TRUE(killed->exit);
    EXPECT_FALSE(killed->exit->exitedNormally);
    EXPECT_EQ(killed->exit->status, SIGTERM);
    EXPECT_FALSE(killed->exit->succeeded());

    // More than a pipe holds: the child must not block on a full pipe.
    const auto chatty = run("/bin/sh", {"-c", "head -c 300000 /dev/zero >&2"}, {});
    ASSERT_TRUE(chatty->exit);
    EXPECT_TRUE(chatty->exit->succeeded());
    EXPECT_EQ(chatty->exit->standardError.size(), 300000);
}

TEST(ChildProcessLauncher, ProgramThatCannotStartThrowsAndNeverReports)
{
    auto reported = std::make_shared<std::atomic<bool>>(false);
    // A missing path, a file that is not executable and a folder: each start throws before
    // returning.
    for (const QString program : {"/nonexistent/orvantix-tool", "/etc/hostname", "/tmp"}) {
        SCOPED_TRACE(program.toStdString());
        EXPECT_THROW(ChildProcessLauncher::instance().start(program, {}, {},
                                                            [reported](const ChildProcessExit&) { *reported = true; }),
                     Error);
    }
    // Waits and pumps events once, so a late callback would have had a chance to run.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_FALSE(*reported);
}
