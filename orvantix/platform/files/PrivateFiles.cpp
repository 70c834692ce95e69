/*
 * Keeps the program's private files: a per-user folder that must be a real folder owned by this
 * user with no group or other permission bits, new files created 0600 without following links, and
 * whole-file replacement through a temporary file renamed over the target. Every failure throws an
 * Error built from the errno, the step and the path.
 */
#include "PrivateFiles.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvantix::platform {

namespace {

const QString domain = QStringLiteral("orvantix.files");

Error fileError(const QString& what, const QString& path, int error)
{
    return Error(domain, error, what,
                 what + QStringLiteral(" (") + path + QStringLiteral("): ") + QString::fromLocal8Bit(std::strerror(error)));
}

// Creates `path` 0700 unless it exists, then checks that it is a real folder,
// owned by us and closed to others.
void ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted because the checks below decide whether an existing entry may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw fileError(QStringLiteral("Could not create the private folder"), path, errno);
    struct stat info {};
    // lstat, not stat: a link to a folder reports as a link, fails S_ISDIR and is refused.
    if (::lstat(native.constData(), &info) != 0)
        throw fileError(QStringLiteral("Could not open the private folder"), path, errno);
    // Any group or other bit refuses the folder: for mode 0755, 0755 & 0077 is 0055, while 0700
    // gives 0.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0)
        throw fileError(QStringLiteral("The private folder is not safe to use"), path, EPERM);
}

} // namespace

QString privateRuntimeDir()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString folder;
    // XDG_RUNTIME_DIR counts only when it is set and names an existing folder; otherwise the
    // folder is named by the effective uid, e.g. orvantix-1000 for uid 1000.
    if (!runtime.isEmpty() && QDir(QFile::decodeName(runtime)).exists())
        folder = QFile::decodeName(runtime) + QStringLiteral("/orvantix");
    else
        folder = QDir::tempPath() + QStringLiteral("/orvantix-") + QString::number(::geteuid());
    ensurePrivateFolder(folder);
    return folder;
}

void writePrivateFile(const QString& path, const QByteArray& data)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fileError(QStringLiteral("Could not create the file"), path, errno);
    // A partly written file is removed, so no truncated file is left under the name.
    if (const int error = writeAll(fd, data); error != 0) {
        ::close(fd);
        ::unlink(native.constData());
        throw fileError(QStringLiteral("Could not write the file"), path, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        throw fileError(QStringLiteral("Could not write the file"), path, error);
    }
}

void replacePrivateFile(const QString& path, const QByteArray& data)
{
    const QByteArray native = QFile::encodeName(path);
    // mkstemp creates the file 0600 and only when the name is new.
    QByteArray temporary = native + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw fileError(QStringLiteral("Could not create the file"), path, errno);
    int error = writeAll(fd, data);
    // The first error wins: a close failure is reported only when the write itself succeeded.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), native.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        throw fileError(QStringLiteral("Could not write the file"), path, error);
    }
}

int writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written += n;
    }
    return 0;
}

} // namespace orvantix::platform
