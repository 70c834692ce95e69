#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvantix::platform {

// How a child process ended, with what it wrote on its standard error.
struct ChildProcessExit {
    // True when the process returned from main or called exit(); false when a
    // signal ended it.
    bool exitedNormally = false;
    // The exit status when it exited normally, else the number of the signal.
    int status = -1;
    QByteArray standardError;

    bool succeeded() const { return exitedNormally && status == 0; }
};

// Starts helper programs as child processes. Standard error is read through a
// pipe; standard input and output are shared with this process.
class ChildProcessLauncher {
public:
    // Called once, on a thread of its own (never the main thread), after the
    // process has ended and its standard error has been read to the end.
    using ExitHandler = std::function<void(const ChildProcessExit&)>;

    virtual ~ChildProcessLauncher() = default;

    // Starts `program` (an absolute path, not searched for) with `arguments`
    // and exactly `environment` ("NAME=value" entries; nothing else of this
    // process's environment is passed on), and returns at once. Throws
    // orvantix::Error when the program cannot be started; `onExit` is then
    // never called.
    virtual void start(const QString& program, const QStringList& arguments, const QStringList& environment,
                       ExitHandler onExit) = 0;

    static ChildProcessLauncher& instance();
    // Installs another launcher (a test's fake); nullptr restores the Linux one.
    static void setInstance(std::unique_ptr<ChildProcessLauncher> replacement);
};

} // namespace orvantix::platform
