/*
 * Starts helper programs with posix_spawn, passing only the given environment and routing the
 * child's standard error into a pipe. The parent closes the pipe's write end at once and hands the
 * read end and the pid to a detached thread, which reads the pipe until end-of-file, reaps the
 * child and calls the exit handler with the outcome. A spawn failure throws before that thread
 * exists, so the handler then never runs. The default launcher lives in a replaceable holder.
 */
#include "ChildProcess.h"

#include "core/Error.h"
#include "platform/ServiceHolder.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvantix::platform {

namespace {

const QString domain = QStringLiteral("orvantix.process");

// More than any helper of ours writes; the rest is read and dropped so that
// the child never blocks on a full pipe.
constexpr qsizetype maxStandardError = 1 << 20;

// A NULL-terminated array of C strings over `items`, for posix_spawn.
class CStringArray {
public:
    explicit CStringArray(std::vector<QByteArray> items)
        : m_items(std::move(items))
    {
        // The pointers point into the QByteArrays owned by this object, so they are valid only
        // while it lives; the vector of items is never resized after this point.
        for (QByteArray& item : m_items)
            m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char* const* data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_items;
    std::vector<char*> m_pointers;
};

// Reads the pipe to its end, reaps the child and reports how it ended.
void awaitChild(pid_t pid, int errorPipe, const ChildProcessLauncher::ExitHandler& onExit)
{
    ChildProcessExit result;
    char buffer[4096];
    for (;;) {
        // End-of-file comes only when every copy of the write end is closed, which means the child
        // and anything it started that keeps its standard error.
        const ssize_t n = ::read(errorPipe, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (result.standardError.size() < maxStandardError)
            result.standardError.append(buffer, std::min<qsizetype>(n, maxStandardError - result.standardError.size()));
    }
    ::close(errorPipe);

    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    // If waitpid fails for any reason other than an interruption, the result keeps exitedNormally
    // false and status -1.
    if (reaped == pid && WIFEXITED(status)) {
        result.exitedNormally = true;
        result.status = WEXITSTATUS(status);
    } else if (reaped == pid && WIFSIGNALED(status)) {
        result.status = WTERMSIG(status);
    }
    onExit(result);
}

class LinuxChildProcessLauncher final : public ChildProcessLauncher {
public:
    void start(const QString& program, const QStringList& arguments, const QStringList& environment,
               ExitHandler onExit) override
    {
        // The program path is both argv[0] and the file that posix_spawn runs, so nothing is
        // looked up on PATH.
        std::vector<QByteArray> argv{QFile::encodeName(program)};
        for (const QString& argument : arguments)
            argv.push_back(QFile::encodeName(argument));
        std::vector<QByteArray> envp;
        for (const QString& entry : environment)
            envp.push_back(entry.toLocal8Bit());
        CStringArray argvArray(std::move(argv)), envpArray(std::move(envp));

        int pipe[2];
        // O_CLOEXEC keeps both pipe ends out of the child; dup2 gives the write end a new
        // descriptor without close-on-exec as the child's standard error.
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            throw startError(program, errno);

        // The write end becomes the child's standard error; both ends are
        // closed in the child otherwise (close-on-exec).
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
        // The child starts with no blocked signals and SIGPIPE at its default,
        // whatever this process set for itself.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = 0;
        // posix_spawn returns its error number instead of setting errno, so that value is the one
        // reported.
        const int error = ::posix_spawn(&pid, argvArray.data()[0], &actions, &attributes, argvArray.data(),
                                        envpArray.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(pipe[1]);
        if (error != 0) {
            ::close(pipe[0]);
            throw startError(program, error);
        }
        // The thread owns the read end and the handler from here on; start returns without waiting
        // for the child.
        std::thread(awaitChild, pid, pipe[0], std::move(onExit)).detach();
    }

private:
    static Error startError(const QString& program, int error)
    {
        // The errno value becomes the error's code, and the message is the system's text for it.
        return Error(domain, error, QStringLiteral("The program could not be started."),
                     QStringLiteral("Could not start ") + program + QStringLiteral(": ")
                         + QString::fromLocal8Bit(std::strerror(error)));
    }
};

ServiceHolder<ChildProcessLauncher>& holder()
{
    static ServiceHolder<ChildProcessLauncher> instance(
        [] { return std::unique_ptr<ChildProcessLauncher>(new LinuxChildProcessLauncher); });
    return instance;
}

} // namespace

ChildProcessLauncher& ChildProcessLauncher::instance()
{
    return holder().get();
}

void ChildProcessLauncher::setInstance(std::unique_ptr<ChildProcessLauncher> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
