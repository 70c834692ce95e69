#pragma once

// The orvantix program itself, started as a real process on the test display
// with a user account of its own (private XDG folders), for the tests that
// drive it as a user does.

#include "support/ChildProcesses.h"
#include "support/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/prctl.h>

namespace orvantix::test {

inline const QString program = QStringLiteral(ORVANTIX_BINARY_DIR "/bin/orvantix");

inline bool journaldRuns()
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

    // Settings for summaries answered by the mock model service at `host`
    // (its host setting), with F6 alone as their shortcut. The model's key
    // may be empty: nothing needs the keyring.
    void answerSummariesFrom(const QString& host) const
    {
        QSettings settings(path(QStringLiteral("config/orvantix/orvantix.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("model.name"), QStringLiteral("mixtral-8x7b-32768"));
        settings.setValue(QStringLiteral("gatewayHost"), host);
        settings.setValue(QStringLiteral("gatewayAccountId"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        settings.setValue(QStringLiteral("shortcuts/Capture Summary"),
                          QStringLiteral(R"({"carbonKeyCode":97,"carbonModifiers":0})"));
    }

    QProcess* start(const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        // The program goes with the test, also when the test is killed on a
        // timeout: left running, it would hold the display's keys and
        // windows for the tests after it.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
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
                             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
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

// The child of `parent` whose command is `name` (as /proc shows it: its first
// 15 characters); 0 when there is none.
inline qint64 childNamed(qint64 parent, const QString& name)
{
    for (const ChildProcess& child : childProcesses(parent))
        if (child.name == name.left(15))
            return child.pid;
    return 0;
}

// Presses `key` until `running` starts its region tool: the program grabs its
// shortcuts a moment after it listens for other instances.
inline bool pressUntilRegionToolStarts(const QProcess& running, const QString& key)
{
    auto toolStarted = [&] { return childNamed(running.processId(), QStringLiteral("orvantix-screencapture")) != 0; };
    for (int attempt = 0; attempt < 20 && running.state() == QProcess::Running; ++attempt) {
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}) != 0)
            return false;
        if (processEventsUntil(toolStarted, std::chrono::seconds(3)))
            return true;
    }
    return false;
}

} // namespace orvantix::test
