#include "VdirCalendarStore.h"

#include "ICalendarWriter.h"
#include "core/Error.h"
#include "core/SettingsStore.h"
#include "platform/ServiceHolder.h"
#include "platform/files/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvantix::platform {

namespace {

const QString domain = QStringLiteral("orvantix.calendar");

enum ErrorCode { rootNotUsable = 100, noSuchCollection, writeFailed };

const QString eventCollection = QStringLiteral("calendar");
const QString reminderCollection = QStringLiteral("reminders");

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isAccessRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// A collection is a direct, visible subfolder of the root: its name never
// leads anywhere else.
bool isCollectionName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

bool isFolder(const QString& path)
{
    struct stat info {};
    return ::stat(nativePath(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool allows(const QString& path, int mode)
{
    return ::access(nativePath(path).constData(), mode) == 0;
}

QStringList collectionNames(const QString& root)
{
    QStringList names;
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (isCollectionName(entry.fileName()))
            names.append(entry.fileName());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first line of a small metadata file of a collection, trimmed. Only a
// regular file is read, and only its start: a pipe or a device in its place
// would stall or flood the listing.
QString metadata(const QString& collection, const QString& name)
{
    constexpr qint64 maximumBytes = 4096;
    const QByteArray path = nativePath(collection + QLatin1Char('/') + name);
    // O_NONBLOCK: opening a pipe for reading would wait for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(maximumBytes);
        qint64 total = 0;
        while (total < maximumBytes) {
            const ssize_t got = ::read(fd, bytes.data() + total, size_t(maximumBytes - total));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += got;
        }
        bytes.truncate(total);
    }
    ::close(fd);
    return QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
}

std::optional<QList<double>> parseColor(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QList<double> components;
    for (int i = 1; i <= 3; ++i)
        components.append(match.captured(i).toInt(nullptr, 16) / 255.0);
    return components;
}

// The temporary files of a save: hidden and without the .ics ending, so no
// reader takes one for an entry.
const QString temporaryPrefix = QStringLiteral(".orvantix-");
const QString temporarySuffix = QStringLiteral(".tmp");
constexpr int temporaryRandomLength = 6;

bool isTemporaryName(const QString& name)
{
    return name.size() == temporaryPrefix.size() + temporaryRandomLength + temporarySuffix.size()
        && name.startsWith(temporaryPrefix) && name.endsWith(temporarySuffix);
}

// A save holds a lock on its temporary file from just after creating it until
// it has renamed it into place. A temporary file is left over from a save that
// never finished (the program was killed, the machine went down) when nobody
// holds its lock. The lock alone cannot tell: between creating the file and
// locking it a save holds no lock yet, so only a file that has also not been
// touched for this long is taken for a leftover. No save takes minutes to
// write a few kilobytes.
constexpr qint64 staleTemporaryAgeSeconds = 10 * 60;

int lockRetrying(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Removes the temporary files of ours in `folder` that no save, in this
// process or another, is still writing.
void removeStaleTemporaryFiles(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(
        {temporaryPrefix + QLatin1Char('*') + temporarySuffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& name : names) {
        if (!isTemporaryName(name))
            continue;
        const QByteArray path = nativePath(folder + QLatin1Char('/') + name);
        struct stat seen {};
        if (::lstat(path.constData(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid())
            continue;
        if (now - qint64(seen.st_mtim.tv_sec) < staleTemporaryAgeSeconds)
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Still the file looked at, and nobody writing it.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino
            && lockRetrying(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

// Writes `data` to `folder/name` through a temporary file in the same folder,
// then renames it into place. Without `replace` an existing file is never
// overwritten. On failure nothing stays behind.
void writeAtomically(const QString& folder, const QString& name, const QByteArray& data, bool replace)
{
    const QString target = folder + QLatin1Char('/') + name;
    auto fail = [&](int error) {
        return Error(domain, writeFailed, QStringLiteral("Could not save the file: %1").arg(systemMessage(error)),
                     QStringLiteral("Could not save %1: %2").arg(target, systemMessage(error)));
    };

    QByteArray temporary = nativePath(folder + QLatin1Char('/') + temporaryPrefix
                                      + QString(temporaryRandomLength, QLatin1Char('X')) + temporarySuffix);
    const int fd = ::mkostemps(temporary.data(), int(temporarySuffix.size()), O_CLOEXEC);
    if (fd < 0)
        throw fail(errno);
    // Held until the file has its final name and is closed: tells others the
    // save is under way (see removeStaleTemporaryFiles). A file system without
    // locks leaves the age alone to protect it.
    lockRetrying(fd, LOCK_EX);

    int error = writeAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0) {
        const QByteArray final = nativePath(target);
        int renamed = replace ? ::rename(temporary.constData(), final.constData())
                              : ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, final.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without renameat2 flags: a hard link also refuses
            // to replace.
            renamed = ::link(temporary.constData(), final.constData());
            if (renamed == 0)
                ::unlink(temporary.constData());
        }
        if (renamed != 0)
            error = errno;
    }
    if (error != 0)
        ::unlink(temporary.constData());
    // fsync has reported any write error already.
    ::close(fd);
    if (error != 0)
        throw fail(error);
}

// Creates the missing folders of `path`, owner-only. Returns 0 or the errno
// of the first failure.
int makeFolders(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        if (::mkdir(nativePath(current).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

void bootstrap(const QString& root)
{
    if (!collectionNames(root).isEmpty() || !allows(root, W_OK | X_OK))
        return;
    const std::pair<QString, QString> collections[] = {
        {eventCollection, QStringLiteral("Calendar")},
        {reminderCollection, QStringLiteral("Reminders")},
    };
    for (const auto& [name, title] : collections) {
        const QString folder = root + QLatin1Char('/') + name;
        if (::mkdir(nativePath(folder).constData(), 0700) != 0 && errno != EEXIST)
            continue;
        try {
            writeAtomically(folder, QStringLiteral("displayname"), title.toUtf8() + '\n', true);
        } catch (const Error&) {
            // The collection still works under its folder name.
        }
    }
}

QString existingCollection(const QString& identifier)
{
    const QString root = VdirCalendarStore::rootFolder();
    if (identifier.isEmpty())
        throw Error(domain, noSuchCollection, QStringLiteral("No list was chosen and there is no default list."));
    const QString folder = root + QLatin1Char('/') + identifier;
    if (!isCollectionName(identifier) || !isFolder(folder)) {
        throw Error(domain, noSuchCollection, QStringLiteral("The list \"%1\" does not exist.").arg(identifier),
                    QStringLiteral("No collection \"%1\" in %2").arg(identifier, root));
    }
    return folder;
}

SavedCalendarEntry writeEntry(const QString& folder, const QString& uid, const QByteArray& data)
{
    removeStaleTemporaryFiles(folder);
    const QString fileName = uid + QStringLiteral(".ics");
    writeAtomically(folder, fileName, data, false);
    return {uid, QUrl::fromLocalFile(folder + QLatin1Char('/') + fileName)};
}

QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString VdirCalendarStore::rootFolder()
{
    QString configured = sharedDefaults().string(VdirSettingsKey::root).value_or(QString());
    if (configured == QLatin1String("~") || configured.startsWith(QLatin1String("~/")))
        configured.replace(0, 1, QDir::homePath());
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/calendars");
}

bool VdirCalendarStore::requestAccess(CalendarEntity)
{
    const QString root = rootFolder();
    if (const int error = makeFolders(root); error != 0) {
        if (isAccessRefusal(error))
            return false;
        throw Error(domain, rootNotUsable,
                    QStringLiteral("The calendar folder %1 cannot be created: %2").arg(root, systemMessage(error)));
    }
    if (!isFolder(root))
        throw Error(domain, rootNotUsable, QStringLiteral("The calendar folder %1 is not a folder.").arg(root));
    if (!allows(root, R_OK | X_OK))
        return false;
    bootstrap(root);
    return true;
}

CalendarAuthorization VdirCalendarStore::authorizationStatus(CalendarEntity)
{
    const QString root = rootFolder();
    if (!QFileInfo::exists(root))
        return CalendarAuthorization::notDetermined;
    if (!isFolder(root))
        return CalendarAuthorization::denied;
    if (allows(root, R_OK | X_OK))
        return CalendarAuthorization::fullAccess;
    if (allows(root, W_OK | X_OK))
        return CalendarAuthorization::writeOnly;
    return CalendarAuthorization::denied;
}

QList<CalendarInfo> VdirCalendarStore::calendars(CalendarEntity)
{
    const QString root = rootFolder();
    QList<CalendarInfo> result;
    for (const QString& name : collectionNames(root)) {
        const QString folder = root + QLatin1Char('/') + name;
        removeStaleTemporaryFiles(folder);
        CalendarInfo info;
        info.identifier = name;
        info.title = metadata(folder, QStringLiteral("displayname"));
        if (info.title.isEmpty())
            info.title = name;
        info.sourceTitle = sourceTitle;
        info.colorComponents = parseColor(metadata(folder, QStringLiteral("color")));
        info.allowsContentModifications = allows(folder, W_OK | X_OK);
        result.append(info);
    }
    return result;
}

std::optional<QString> VdirCalendarStore::defaultCalendarIdentifier(CalendarEntity entity)
{
    const bool events = entity == CalendarEntity::event;
    const QString name = sharedDefaults()
                             .string(events ? VdirSettingsKey::defaultEventCalendar : VdirSettingsKey::defaultReminderList)
                             .value_or(events ? eventCollection : reminderCollection);
    if (!isCollectionName(name) || !isFolder(rootFolder() + QLatin1Char('/') + name))
        return std::nullopt;
    return name;
}

SavedCalendarEntry VdirCalendarStore::saveReminder(const NewReminder& reminder)
{
    const QString folder = existingCollection(reminder.calendarIdentifier);
    const QString uid = newUid();
    return writeEntry(folder, uid, reminderToICalendar(reminder, uid, QDateTime::currentDateTimeUtc()));
}

SavedCalendarEntry VdirCalendarStore::saveEvent(const NewEvent& event)
{
    const QString folder = existingCollection(event.calendarIdentifier);
    const QString uid = newUid();
    return writeEntry(folder, uid, eventToICalendar(event, uid, QDateTime::currentDateTimeUtc()));
}

namespace {

ServiceHolder<CalendarStore>& holder()
{
    static ServiceHolder<CalendarStore> services([]() -> std::unique_ptr<CalendarStore> {
        return std::make_unique<VdirCalendarStore>();
    });
    return services;
}

} // namespace

CalendarStore& CalendarStore::instance()
{
    return holder().get();
}

void CalendarStore::setInstance(std::unique_ptr<CalendarStore> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
