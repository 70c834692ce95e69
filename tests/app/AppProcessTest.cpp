// The orvantix program itself, started as real processes on the test display
// with private XDG folders.
#include "XTestTools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace orvantix;

namespace {

const QString program = QStringLiteral(ORVANTIX_BINARY_DIR "/bin/orvantix");
const QString installScript = QStringLiteral(ORVANTIX_TEST_SOURCE_DIR "/../scripts/install-desktop-entry.sh");

bool journaldRuns()
{
    return QFile::exists(QStringLiteral("/run/systemd/journal/socket"));
}

// A user account of its own: runtime, configuration, data and state folders.
// The onboarding window has been seen already.
class Account {
public:
    Account()
    {
        for (const char* folder : {"runtime", "config/orvantix", "data", "state", "cache"})
            QDir().mkpath(m_home.path() + QLatin1Char('/') + QLatin1String(folder));
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile settings(path(QStringLiteral("config/orvantix/orvantix.conf")));
        settings.open(QIODevice::WriteOnly);
        settings.write("[General]\nhasShownOnboarding=true\n");
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    ~Account()
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString path(const QString& relative) const { return m_home.path() + QLatin1Char('/') + relative; }

    QProcess* start(const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(program, arguments);
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Waits until a running instance listens for others.
    bool waitUntilListening() const
    {
        const QString socket = path(QStringLiteral("runtime/orvantix/ai.kavreth.orvantix.socket"));
        return test::processEventsUntil([&] { return QFile::exists(socket); }, std::chrono::seconds(10));
    }

    // Whether `process` shows a window titled "Preferences" within `time`.
    static bool showsPreferences(const QProcess* process, std::chrono::milliseconds time = std::chrono::seconds(10))
    {
        return test::processEventsUntil(
            [&] {
                QProcess search;
                search.start(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(process->processId()), QStringLiteral("--name"),
                              QStringLiteral("^Preferences$")});
                search.waitForFinished(5000);
                return search.exitCode() == 0;
            },
            time);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

private:
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST(AppProcess, ASecondProcessEndsAndMakesTheFirstShowItsSettings)
{
    Account account;
    QProcess* first = account.start();
    ASSERT_TRUE(account.waitUntilListening());
    EXPECT_FALSE(Account::showsPreferences(first, std::chrono::milliseconds(500)));

    QProcess* second = account.start();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(Account::showsPreferences(first));
    EXPECT_EQ(first->state(), QProcess::Running);

    if (!journaldRuns()) {
        EXPECT_TRUE(second->readAllStandardError().contains("There is a runnning instance"));
        // The first one has no tray host here, and says so, yet answers.
        EXPECT_TRUE(first->readAllStandardError().contains("No system tray is available"));
    }
}

TEST(AppProcess, TwoProcessesStartedTogetherLeaveExactlyOne)
{
    for (int round = 0; round < 3; ++round) {
        Account account;
        QProcess* a = account.start();
        QProcess* b = account.start();
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; },
            std::chrono::seconds(15)))
            << "round " << round;
        test::settle(std::chrono::milliseconds(1500));
        const int running = (a->state() == QProcess::Running) + (b->state() == QProcess::Running);
        EXPECT_EQ(running, 1) << "round " << round;
        QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
        EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended->exitCode(), 0);
    }
}

TEST(AppProcess, AnOrvantixLinkOpenedOnTheDesktopShowsTheSettings)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        GTEST_SKIP() << "gio is not installed";
    Account account;
    QProcess install;
    install.setProcessEnvironment(account.environment);
    install.start(installScript, {program});
    ASSERT_TRUE(install.waitForFinished(30000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    QProcess* running = account.start();
    ASSERT_TRUE(account.waitUntilListening());
    // The program gio starts inherits gio's output, which is gone by the time
    // it writes its log line.
    QProcess open;
    open.setProcessEnvironment(account.environment);
    open.start(QStringLiteral("gio"), {QStringLiteral("open"), QStringLiteral("orvantix://showPreferences")});
    ASSERT_TRUE(open.waitForFinished(15000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
    EXPECT_TRUE(Account::showsPreferences(running));
}

TEST(AppProcess, QuitFromTheTrayMenuEndsTheProgram)
{
    Account account;
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                          QStringLiteral("right"), QStringLiteral("--widthtype"),
                                          QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
    ASSERT_TRUE(tray.waitForStarted(5000));
    QProcess* running = account.start();
    ASSERT_TRUE(account.waitUntilListening());

    // Open the menu with a click on the tray (its one icon sits in the top
    // right corner), then press Control-Q.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QString x = QString::number(screen.right() - 12);
    const QString y = QString::number(screen.top() + 12);
    for (int attempt = 0; attempt < 8 && running->state() == QProcess::Running; ++attempt) {
        test::settle(std::chrono::milliseconds(500));
        test::xdotool({QStringLiteral("mousemove"), x, y, QStringLiteral("click"), QStringLiteral("1")});
        test::settle(std::chrono::milliseconds(500));
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        running->waitForFinished(1000);
    }
    EXPECT_EQ(running->state(), QProcess::NotRunning);
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running->exitCode(), 0);
    tray.terminate();
    tray.waitForFinished(5000);
}

} // namespace
