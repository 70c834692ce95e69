/*
 * Replaces a file whole. The data goes into a fresh file beside the target, and only once that
 * file is complete and closed is it renamed over the target's name, so readers find either the old
 * file or the new one. Each failing step removes the temporary file and returns the step's text
 * with the system's message; success returns an empty text.
 */
#include "RegionFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvantix::screencapture {

namespace {

QString failure(const QString& what, int error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const QByteArray& data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 makes no progress, so it counts as a failure rather than leaving
        // the loop spinning.
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

QString replaceFile(const QString& path, const QByteArray& data)
{
    const QByteArray target = QFile::encodeName(path);
    // mkostemp creates the file exclusively, 0600: nothing planted can be
    // written through.
    QByteArray temporary = QFile::encodeName(QFileInfo(path).absolutePath())
        + "/.orvantix-screencapture-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(QStringLiteral("Could not create a file beside ") + path, errno);
    if (!writeAll(fd, data)) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(QStringLiteral("Could not write ") + path, error);
    }
    if (::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(QStringLiteral("Could not write ") + path, error);
    }
    return {};
}

} // namespace orvantix::screencapture
