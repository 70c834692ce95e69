#pragma once

// The children of a process as /proc lists them, for tests that look at what
// a program has started.

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvantix::test {

struct ChildProcess {
    qint64 pid = 0;
    // The command as /proc/PID/stat shows it: its first 15 characters.
    QString name;
};

// The processes whose parent is `parent`, running or not yet reaped.
inline QList<ChildProcess> childProcesses(qint64 parent)
{
    QList<ChildProcess> children;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after ')'.
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open)
            continue;
        const QStringList fields = line.mid(close + 2).split(QLatin1Char(' '));
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children.append({pid.toLongLong(), line.mid(open + 1, close - open - 1)});
    }
    return children;
}

} // namespace orvantix::test
