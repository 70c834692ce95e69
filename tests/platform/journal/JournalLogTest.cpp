#include "core/AppLog.h"
#include "platform/journal/JournalLog.h"

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace orvantix;

namespace {

// Whether this process may make a mount namespace of its own (CAP_SYS_ADMIN).
bool mayMountPrivately()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> 21) & 1;
    }
    return false;
}

// In a mount namespace of its own, with an empty /run, binds a datagram
// socket where journald listens, installs the journal, logs one line and
// checks the datagram that arrives. Exits 0 when every field is there.
[[noreturn]] void logToAStandInJournal(AppLog::Level level, const QByteArray& priority)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 || ::mkdir("/run/systemd", 0755) != 0
        || ::mkdir("/run/systemd/journal", 0755) != 0) {
        std::perror("private /run");
        std::_Exit(10);
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/run/systemd/journal/socket");
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("journal socket");
        std::_Exit(11);
    }
    if (!platform::installJournalLog())
        std::_Exit(12);
    if (level == AppLog::Level::error)
        appLog().error(QStringLiteral("the disk is on fire"));
    else
        appLog().info(QStringLiteral("the disk is on fire"));
    char buffer[8192];
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    const QByteArray datagram(buffer, size > 0 ? size : 0);
    for (const QByteArray& field :
         {QByteArray("MESSAGE=the disk is on fire"), "PRIORITY=" + priority, QByteArray("SYSLOG_IDENTIFIER=orvantix"),
          QByteArray("ORVANTIX_SUBSYSTEM=ai.kavreth.orvantix"), QByteArray("ORVANTIX_CATEGORY=productivity")}) {
        if (!datagram.split('\n').contains(field)) {
            std::fprintf(stderr, "no %s in: %s\n", field.constData(), datagram.constData());
            std::_Exit(13);
        }
    }
    std::_Exit(0);
}

} // namespace

// Without journald's socket the program's lines stay on standard error, in
// the same form as before the journal was asked for.
TEST(JournalLogDeathTest, WithoutJournaldTheLogStaysOnStandardError)
{
    if (::access("/run/systemd/journal/socket", F_OK) == 0)
        GTEST_SKIP() << "journald is running here; its lines go there";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool installed = platform::installJournalLog();
            appLog().error(QStringLiteral("the disk is on fire"));
            std::exit(installed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "orvantix\\[productivity\\] error: the disk is on fire");
}

// With a journal listening, a line reaches it with its priority, the
// program's identifier, subsystem and category, and nothing on standard error.
TEST(JournalLogDeathTest, WithJournaldALineCarriesItsPriorityAndTheProgramsFields)
{
    if (!mayMountPrivately())
        GTEST_SKIP() << "a stand-in journal needs a mount namespace of the test's own";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(logToAStandInJournal(AppLog::Level::error, "3"), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(logToAStandInJournal(AppLog::Level::info, "6"), ::testing::ExitedWithCode(0), "^$");
}
