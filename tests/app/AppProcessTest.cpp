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
    {
        QSettings settings(account.path(QStringLiteral("config/orvantix/orvantix.conf")), QSettings::IniFormat);
        // A model whose key may be empty: nothing needs the keyring.
        settings.setValue(QStringLiteral("model.name"), QStringLiteral("mixtral-8x7b-32768"));
        settings.setValue(QStringLiteral("gatewayHost"), mock.hostSetting());
        settings.setValue(QStringLiteral("gatewayAccountId"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        // F6 alone starts a summary.
        settings.setValue(QStringLiteral("shortcuts/Capture Summary"),
                          QStringLiteral(R"({"carbonKeyCode":97,"carbonModifiers":0})"));
    }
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

// How many windows `process` shows: its tray icon once the tray holds it, one
// more while its menu is open.
int shownWindows(const QProcess& process)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(process.processId())});
    search.waitForFinished(10000);
    return int(QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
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

    // Once the tray holds the icon (its one icon sits in the top right
    // corner), open the menu with a click on it, then press Control-Q.
    ASSERT_TRUE(test::processEventsUntil([&] { return shownWindows(*running) == 1; }, std::chrono::seconds(30)))
        << "the icon is not in the tray";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    test::xdotool({QStringLiteral("mousemove"), QString::number(screen.right() - 12), QString::number(screen.top() + 12),
                   QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(test::processEventsUntil([&] { return shownWindows(*running) == 2; }, std::chrono::seconds(30)))
        << "the menu did not open";
    // The menu takes the keyboard a moment after it shows (on a busy machine
    // a key pressed at once goes nowhere): pressed until the program ends.
    for (int attempt = 0; attempt < 20 && running->state() != QProcess::NotRunning; ++attempt) {
        test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
        running->waitForFinished(3000);
    }
    EXPECT_EQ(running->state(), QProcess::NotRunning);
    EXPECT_EQ(running->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running->exitCode(), 0);
    tray.terminate();
    tray.waitForFinished(5000);
}

} // namespace
