/*
 * Tests the lock-file single-instance guard. The first LockFileSingleInstance to acquire an app id
 * holds a lock in the private runtime folder and listens on a local socket beside it. A second
 * instance fails to acquire and sends its lines to that socket instead, where they arrive as
 * messageReceived signals. The fixture points XDG_RUNTIME_DIR at a fresh owner-only temporary
 * folder for each test and restores the old value afterwards. The cases cover: release on
 * destruction; takeover of whatever a crashed or foreign process left at the lock path; a live
 * holder keeping the lock after its file is emptied; and dropping of non-text and oversized
 * messages.
 */
#include "platform/files/PrivateFiles.h"
#include "platform/lifecycle/LockFileSingleInstance.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

const QString appId = QStringLiteral("ai.kavreth.orvantix");

// Gives the test a runtime folder of its own: the lock and the socket live
// there.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(m_runtime.isValid());
        // Narrowed to owner-only, the mode a runtime folder normally has.
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    // Restores the value saved in SetUp so later tests see the environment as it was.
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_previous); }

    static void collect(SingleInstance& instance, QStringList* into)
    {
        // Appends each received message to the given list, so the list must outlive the instance.
        QObject::connect(&instance, &SingleInstance::messageReceived, [into](const QString& m) { *into << m; });
    }

    // A new instance takes the lock over, keeps a second one out and gets
    // what that one sends it.
    static void expectTakenOverAndForwarding()
    {
        LockFileSingleInstance instance;
        ASSERT_TRUE(instance.acquire(appId));
        QStringList received;
        collect(instance, &received);
        LockFileSingleInstance second;
        EXPECT_FALSE(second.acquire(appId));
        EXPECT_TRUE(second.sendToRunningInstance(appId, {QStringLiteral("orvantix://showPreferences")}));
        // The message travels over the socket, so the event loop has to run, for up to five
        // seconds, before it arrives.
        EXPECT_TRUE(test::processEventsUntil([&] { return received.size() == 1; }, std::chrono::seconds(5)));
    }

    QTemporaryDir m_runtime;
    QByteArray m_previous;
};

TEST_F(SingleInstanceTest, TheSecondInstanceHandsItsMessagesToTheFirst)
{
    LockFileSingleInstance first;
    LockFileSingleInstance second;
    ASSERT_TRUE(first.acquire(appId));
    QStringList received;
    collect(first, &received);

    EXPECT_FALSE(second.acquire(appId));
    EXPECT_TRUE(second.sendToRunningInstance(
        appId, {QStringLiteral("orvantix://showPreferences"), QStringLiteral("orvantix://other")}));

    ASSERT_TRUE(test::processEventsUntil([&] { return received.size() == 2; }, std::chrono::seconds(5)));
    // Both lines arrive separately and in the order they were sent.
    EXPECT_EQ(received, (QStringList{QStringLiteral("orvantix://showPreferences"), QStringLiteral("orvantix://other")}));
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainOnceTheInstanceIsGone)
{
    {
        LockFileSingleInstance first;
        ASSERT_TRUE(first.acquire(appId));
    }
    // The lock was released when first went out of scope, so a new instance can take it.
    LockFileSingleInstance next;
    EXPECT_TRUE(next.acquire(appId));
}

TEST_F(SingleInstanceTest, ALockAndSocketLeftByADeadProcessAreTakenOver)
{
    // A child takes the lock, listens, and dies without cleaning up, as in a
    // crash: its lock file and socket stay behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Never deleted, and ended with _exit, so no destructor or cleanup runs and the lock file
        // and socket stay behind as a crash would leave them.
        auto* crashed = new LockFileSingleInstance;
        ::_exit(crashed->acquire(appId) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits 0 only if it acquired the lock.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString folder = privateRuntimeDir();
    // The lock and the socket are named after the app id, with .lock and .socket, in the private
    // runtime folder.
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/") + appId + QStringLiteral(".lock")));
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/") + appId + QStringLiteral(".socket")));

    // The dead child's lock went with its process, so a fresh instance takes over and the stale
    // socket gives way to a listening one.
    expectTakenOverAndForwarding();
}

// Whatever a crash, an old version or anything else left at the lock's path,
// only a live instance keeps a new one out.
TEST_F(SingleInstanceTest, WhateverIsLeftAtTheLockPathIsTakenOver)
{
    const QString folder = privateRuntimeDir();
    const QString lockPath = folder + QStringLiteral("/") + appId + QStringLiteral(".lock");
    const QString elsewhere = m_runtime.path() + QStringLiteral("/elsewhere");
    auto writeFile = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    // Each case leaves something different at the lock path, including this test's own live pid,
    // which holds no lock. After each case, a fresh instance must still take the lock over, and
    // the path must end up holding a regular file, not a link.
    const Case cases[] = {
        {"an empty file", [&] { writeFile(lockPath, ""); }},
        {"garbage", [&] { writeFile(lockPath, "\x01\xff garbage\n\n\n"); }},
        // The pid of a live process that is not an instance: this one.
        {"a live process's id",
         [&] { writeFile(lockPath, QByteArray::number(qint64(::getpid())) + "\norvantix\nlocalhost\n"); }},
        {"a dead process's id", [&] { writeFile(lockPath, "999999999\norvantix\nlocalhost\n"); }},
        {"a dangling link", [&] { ASSERT_EQ(::symlink("/nonexistent/orvantix.lock", QFile::encodeName(lockPath)), 0); }},
        {"a link to another file",
         [&] {
             writeFile(elsewhere, "kept\n");
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(lockPath)), 0);
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0); }},
        {"an empty folder", [&] { ASSERT_TRUE(QDir().mkdir(lockPath)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        expectTakenOverAndForwarding();
        QFileInfo left(lockPath);
        EXPECT_TRUE(left.isFile() && !left.isSymLink());
        // Removed so the next case starts from an empty path.
        ASSERT_TRUE(QFile::remove(lockPath));
    }
    // A link is replaced, never followed.
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    // The link case pointed at elsewhere; its unchanged text shows nothing was written through the
    // link.
    EXPECT_EQ(target.readAll(), "kept\n");
}

TEST_F(SingleInstanceTest, ALiveInstanceKeepsTheLockWhateverItsFileSays)
{
    LockFileSingleInstance first;
    ASSERT_TRUE(first.acquire(appId));
    // Another program empties the file: the lock is the kernel's, not the
    // file's contents.
    QFile lock(privateRuntimeDir() + QStringLiteral("/") + appId + QStringLiteral(".lock"));
    // Truncating the file leaves the lock held by first in place.
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.close();
    LockFileSingleInstance second;
    EXPECT_FALSE(second.acquire(appId));
}

TEST_F(SingleInstanceTest, MessagesThatAreNotTextAreDroppedAndFloodsCutOff)
{
    LockFileSingleInstance instance;
    ASSERT_TRUE(instance.acquire(appId));
    QStringList received;
    collect(instance, &received);

    QLocalSocket peer;
    peer.connectToServer(privateRuntimeDir() + QStringLiteral("/") + appId + QStringLiteral(".socket"));
    ASSERT_TRUE(peer.waitForConnected(2000));
    // The first line is not valid UTF-8 and the second is empty; of the three lines only kept is
    // expected to arrive.
    peer.write("\xff\xfe\n\nkept\n");
    ASSERT_TRUE(peer.waitForBytesWritten(2000));
    ASSERT_TRUE(test::processEventsUntil([&] { return !received.isEmpty(); }, std::chrono::seconds(5)));

    // A line longer than maxMessageBytes makes the instance close the connection, so last, sent
    // after it, is not delivered.
    peer.write(QByteArray(LockFileSingleInstance::maxMessageBytes + 10, 'x') + "\nlast\n");
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            // A short wait lets the socket see the close, while the surrounding loop keeps the
            // instance's events running.
            peer.waitForDisconnected(10);
            return peer.state() == QLocalSocket::UnconnectedState;
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(received, (QStringList{QStringLiteral("kept")}));
}

} // namespace
