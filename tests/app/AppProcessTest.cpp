// The orvantix program itself, started as real processes on the test display
// with private XDG folders.
#include "KnownTextWindow.h"
#include "ProgramAccount.h"
#include "XTestTools.h"
#include "support/MockAIServer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QSettings>
#include <QScreen>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace orvantix;
using test::Account;
using test::journaldRuns;
using test::program;

namespace {

const QString installScript = QStringLiteral(ORVANTIX_TEST_SOURCE_DIR "/../scripts/install-desktop-entry.sh");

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

TEST(AppProcess, ALockLeftBehindKeepsNoOneOut)
{
    struct Case {
        const char* name;
        std::function<void(const QString& lockPath)> leave;
    };
    auto writeFile = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const Case cases[] = {
        {"an empty lock file", [&](const QString& path) { writeFile(path, ""); }},
        {"garbage", [&](const QString& path) { writeFile(path, "\x01\x02 not a lock \xff\n"); }},
        {"a link", [](const QString& path) {
             ASSERT_EQ(::symlink("/nonexistent/orvantix.lock", QFile::encodeName(path).constData()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Account account;
        const QString folder = account.path(QStringLiteral("runtime/orvantix"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        c.leave(folder + QStringLiteral("/ai.kavreth.orvantix.lock"));

        QProcess* first = account.start();
        ASSERT_TRUE(account.waitUntilListening()) << first->readAllStandardError().toStdString();
        EXPECT_EQ(first->state(), QProcess::Running);
        // It is the running instance: the next start hands it the settings.
        QProcess* second = account.start();
        ASSERT_TRUE(second->waitForFinished(15000));
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(Account::showsPreferences(first));
        EXPECT_EQ(first->state(), QProcess::Running);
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

// The desktop's two openers, gio and xdg-open, hand the link to the running
// instance through the installed desktop entry.
TEST(AppProcess, AnOrvantixLinkOpenedOnTheDesktopShowsTheSettings)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (gio.isEmpty() || xdgOpen.isEmpty())
        GTEST_SKIP() << "gio or xdg-open is not installed";
    for (const QStringList& command : {QStringList{gio, QStringLiteral("open")}, QStringList{xdgOpen}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        Account account;
        QProcess install;
        install.setProcessEnvironment(account.environment);
        install.start(installScript, {program});
        ASSERT_TRUE(install.waitForFinished(30000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

        QProcess* running = account.start();
        ASSERT_TRUE(account.waitUntilListening());
        // The program the opener starts inherits the opener's output, which
        // is gone by the time it writes its log line.
        QProcess open;
        open.setProcessEnvironment(account.environment);
        open.start(command.first(), command.mid(1) << QStringLiteral("orvantix://showPreferences"));
        ASSERT_TRUE(open.waitForFinished(15000));
        EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();
        EXPECT_TRUE(Account::showsPreferences(running));
    }
}

// As root (a fresh machine, a container, CI) the web engine's sandbox cannot
// start. The program turns it off itself: started without the variable that
// would do so, its first capture shows its answer and the program lives on.
TEST(AppProcess, RunAsRootACaptureCompletes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root only";
    test::MockAIServer mock;
    mock.script(test::MockResponse::json(200, test::wire::chatCompletion(QStringLiteral("**Total:** 42 EUR"))));

    Account account;
    account.environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    account.environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    account.answerSummariesFrom(mock.hostSetting());
    QLabel label;
    test::showKnownTextWindow(label);

    QProcess* running = account.start();
    ASSERT_TRUE(account.waitUntilListening());
    // The shortcut is grabbed a moment after the program listens.
    ASSERT_TRUE(test::pressUntilRegionToolStarts(*running, QStringLiteral("F6")))
        << running->readAllStandardError().toStdString();
    ASSERT_TRUE(test::processEventsUntil(test::regionToolShown, std::chrono::seconds(120)))
        << running->readAllStandardError().toStdString();
    const QPoint from = label.mapToGlobal(QPoint(10, 10));
    ASSERT_TRUE(test::dragWithMouse(from, from + QPoint(420, 120)));

    // The request is answered, the task ends (its screenshot deleted) and the
    // program is still there.
    const QString folder = account.path(QStringLiteral("runtime/orvantix"));
    auto screenshots = [&] { return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files); };
    ASSERT_TRUE(test::processEventsUntil([&] { return !mock.requests().isEmpty() || running->state() != QProcess::Running; },
                                         std::chrono::seconds(180)))
        << "no request";
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return screenshots().isEmpty() || running->state() != QProcess::Running; }, std::chrono::seconds(60)));
    const QByteArray log = running->readAllStandardError();
    ASSERT_EQ(running->state(), QProcess::Running) << log.toStdString();
    EXPECT_EQ(mock.requests().size(), 1);
    EXPECT_TRUE(screenshots().isEmpty());
    if (!journaldRuns())
        EXPECT_EQ(log.count("Running as root: the web engine runs without its sandbox"), 1) << log.toStdString();

    // It still answers.
    QProcess* second = account.start();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_TRUE(Account::showsPreferences(running));
}

// How many windows the process `pid` shows: the program's tray icon once the
// tray holds it, one more while its menu is open; the result process's
// result windows.
int shownWindows(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    search.waitForFinished(10000);
    return int(QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

// A tray panel in the top right corner for the life of the object.
class TrayPanel {
public:
    TrayPanel()
    {
        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        m_started = m_tray.waitForStarted(5000);
    }
    ~TrayPanel()
    {
        m_tray.terminate();
        m_tray.waitForFinished(5000);
    }
    bool started() const { return m_started; }

private:
    QProcess m_tray;
    bool m_started = false;
};

// Once the tray holds the program's icon (its one icon sits in the top right
// corner), opens the menu with a click on it and presses Control-Q.
void quitFromTheTrayMenu(const QProcess& running)
{
    ASSERT_TRUE(test::processEventsUntil([&] { return shownWindows(running.processId()) >= 1; }, std::chrono::seconds(30)))
        << "the icon is not in the tray";
    const int before = shownWindows(running.processId());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    test::xdotool({QStringLiteral("mousemove"), QString::number(screen.right() - 12), QString::number(screen.top() + 12),
                   QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(test::processEventsUntil([&] { return shownWindows(running.processId()) > before; },
                                         std::chrono::seconds(30)))
        << "the menu did not open";
    test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
}

TEST(AppProcess, QuitFromTheTrayMenuEndsTheProgram)
{
    Account account;
    TrayPanel tray;
    ASSERT_TRUE(tray.started());
    QProcess* running = account.start();
    ASSERT_TRUE(account.waitUntilListening());

    quitFromTheTrayMenu(*running);
    EXPECT_TRUE(running->waitForFinished(30000));
    EXPECT_EQ(running->state(), QProcess::NotRunning);
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running->exitCode(), 0);
}

// The result windows live in a process of their own, started for the first
// capture: Quit ends it too, and its windows close.
TEST(AppProcess, QuitFromTheTrayMenuClosesTheResultWindowsAndEndsTheirProcess)
{
    test::MockAIServer mock;
    mock.script(test::MockResponse::json(200, test::wire::chatCompletion(QStringLiteral("**Total:** 42 EUR"))));
    Account account;
    account.answerSummariesFrom(mock.hostSetting());
    QLabel label;
    test::showKnownTextWindow(label);
    TrayPanel tray;
    ASSERT_TRUE(tray.started());
    QProcess* running = account.start();
    ASSERT_TRUE(account.waitUntilListening());
    EXPECT_EQ(test::childNamed(running->processId(), QStringLiteral("orvantix-result")), 0) << "nothing runs for captures yet";

    ASSERT_TRUE(test::pressUntilRegionToolStarts(*running, QStringLiteral("F6")))
        << running->readAllStandardError().toStdString();
    ASSERT_TRUE(test::processEventsUntil(test::regionToolShown, std::chrono::seconds(120)));
    const qint64 results = test::childNamed(running->processId(), QStringLiteral("orvantix-result"));
    ASSERT_NE(results, 0) << "the result process starts with the region tool";
    const QPoint from = label.mapToGlobal(QPoint(10, 10));
    ASSERT_TRUE(test::dragWithMouse(from, from + QPoint(420, 120)));
    ASSERT_TRUE(test::processEventsUntil([&] { return !mock.requests().isEmpty(); }, std::chrono::seconds(180)))
        << "no request";
    ASSERT_TRUE(test::processEventsUntil([&] { return shownWindows(results) >= 1; }, std::chrono::seconds(60)))
        << "no result window";

    quitFromTheTrayMenu(*running);
    EXPECT_TRUE(running->waitForFinished(30000));
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(results))) << "the result process is still there";
}

} // namespace
