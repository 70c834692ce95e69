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
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// `path` with every link and "." or ".." resolved; empty when it leads
// nowhere.
QString realPath(const QString& path)
{
    char* resolved = ::realpath(nativePath(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString real = QFile::decodeName(resolved);
    std::free(resolved);
    return real;
}

// Whether the real path `real` lies below the real root folder `root` (the
// root itself is not below it).
bool isBelow(const QString& real, const QString& root)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return real.size() > prefix.size() && real.startsWith(prefix);
}

// Where an open file really is, from /proc; empty when that cannot be read.
QString openedPath(int fd)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (size <= 0 || size >= target.size())
        return {};
    target.truncate(size);
    return QFile::decodeName(target);
}

// Opens `path` (`flags` as for open(2)) when what it leads to lies below the
// real root folder `root`: the store's lists and their files are what lies
// inside its root, whether reached directly or through a link that stays
// inside. -1 otherwise, or when it cannot be opened.
int openBelow(const QString& path, const QString& root, int flags)
{
    const QString real = realPath(path);
    if (real.isEmpty() || !isBelow(real, root))
        return -1;
    // The resolved path names no link at its end; should a folder on its way
    // have been replaced by a link since, where the file was really opened
    // decides.
    const int fd = ::open(nativePath(real).constData(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const QString opened = openedPath(fd);
    if (!opened.isEmpty() && !isBelow(opened, root)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A collection folder, open for the length of one operation: its files are
// read and written relative to it, so that they stay where it was found.
class Collection {
public:
    Collection() = default;
    Collection(int fd, QString path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    Collection(Collection&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_path(std::move(other.m_path))
    {
    }
    Collection& operator=(Collection&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        std::swap(m_path, other.m_path);
        return *this;
    }
    ~Collection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    explicit operator bool() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Its path as the settings name it (the root, then the folder name).
    const QString& path() const { return m_path; }

private:
    int m_fd = -1;
    QString m_path;
};

// The collection `name` of the root folder `root` (whose real path is
// `realRoot`): a visible folder directly in the root, or a link to a folder
// inside the root. A link out of the root is no collection.
Collection openCollection(const QString& root, const QString& realRoot, const QString& name)
{
    if (realRoot.isEmpty() || !isCollectionName(name))
        return {};
    // O_PATH: a folder the program may write to but not list is a
    // collection all the same.
    const int fd = openBelow(realRoot + QLatin1Char('/') + name, realRoot, O_PATH | O_DIRECTORY);
    return fd < 0 ? Collection() : Collection(fd, root + QLatin1Char('/') + name);
}

// The names of the root's collections, sorted.
QStringList collectionNames(const QString& root, const QString& realRoot)
{
    QStringList names;
    const QStringList entries = QDir(realRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : entries) {
        if (openCollection(root, realRoot, name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first line of a small metadata file of a collection, trimmed. Only a
// regular file inside the root is read, and only its start: a pipe or a
// device in its place would stall or flood the listing, and a link out of
// the root would show what the root does not hold.
QString metadata(const Collection& collection, const QString& realRoot, const QString& name)
{
    constexpr qint64 maximumBytes = 4096;
    // O_NONBLOCK: opening a pipe for reading would wait for a writer.
    const int fd = openBelow(collection.path() + QLatin1Char('/') + name, realRoot, O_RDONLY | O_NONBLOCK);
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

// Removes the temporary files of ours in `collection` that no save, in this
// process or another, is still writing.
void removeStaleTemporaryFiles(const Collection& collection)
{
    QStringList names;
    // Listed through a descriptor of its own (closedir closes it), which a
    // folder that may not be read does not give.
    const int listed = ::openat(collection.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (isTemporaryName(name))
            names.append(name);
    }
    ::closedir(folder);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& name : names) {
        const QByteArray file = nativePath(name);
        struct stat seen {};
        if (::fstatat(collection.fd(), file.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode)
            || seen.st_uid != ::geteuid())
            continue;
        if (now - qint64(seen.st_mtim.tv_sec) < staleTemporaryAgeSeconds)
            continue;
        const int fd = ::openat(collection.fd(), file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Still the file looked at, and nobody writing it.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino
            && lockRetrying(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(collection.fd(), file.constData(), 0);
        ::close(fd);
    }
}

// A new, empty temporary file of ours in `collection`, owner-only; its
// descriptor, or -1 with errno set.
int createTemporaryFile(const Collection& collection, QByteArray& name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray random(temporaryRandomLength, 'X');
        for (char& letter : random)
            letter = letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        name = nativePath(temporaryPrefix) + random + nativePath(temporarySuffix);
        const int fd = ::openat(collection.fd(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes `data` to the file `name` of `collection` through a temporary file
// beside it, then renames it into place. Without `replace` an existing file
// is never overwritten. On failure nothing stays behind.
void writeAtomically(const Collection& collection, const QString& name, const QByteArray& data, bool replace)
{
    const QString target = collection.path() + QLatin1Char('/') + name;
    auto fail = [&](int error) {
        return Error(domain, writeFailed, QStringLiteral("Could not save the file: %1").arg(systemMessage(error)),
                     QStringLiteral("Could not save %1: %2").arg(target, systemMessage(error)));
    };

    QByteArray temporary;
    const int fd = createTemporaryFile(collection, temporary);
    if (fd < 0)
        throw fail(errno);
    // Held until the file has its final name and is closed: tells others the
    // save is under way (see removeStaleTemporaryFiles). A file system without
    // locks leaves the age alone to protect it.
    lockRetrying(fd, LOCK_EX);

    const int folder = collection.fd();
    int error = writeAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0) {
        const QByteArray final = nativePath(name);
        int renamed = replace ? ::renameat(folder, temporary.constData(), folder, final.constData())
                              : ::renameat2(folder, temporary.constData(), folder, final.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without renameat2 flags: a hard link also refuses
            // to replace.
            renamed = ::linkat(folder, temporary.constData(), folder, final.constData(), 0);
            if (renamed == 0)
                ::unlinkat(folder, temporary.constData(), 0);
        }
        if (renamed != 0)
            error = errno;
    }
    if (error != 0)
        ::unlinkat(folder, temporary.constData(), 0);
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

void bootstrap(const QString& root, const QString& realRoot)
{
    if (!collectionNames(root, realRoot).isEmpty() || !allows(realRoot, W_OK | X_OK))
        return;
    const std::pair<QString, QString> collections[] = {
        {eventCollection, QStringLiteral("Calendar")},
        {reminderCollection, QStringLiteral("Reminders")},
    };
    for (const auto& [name, title] : collections) {
        if (::mkdir(nativePath(realRoot + QLatin1Char('/') + name).constData(), 0700) != 0 && errno != EEXIST)
            continue;
        // A link of that name that leads out of the root is left alone.
        const Collection collection = openCollection(root, realRoot, name);
        if (!collection)
            continue;
        try {
            writeAtomically(collection, QStringLiteral("displayname"), title.toUtf8() + '\n', true);
        } catch (const Error&) {
            // The collection still works under its folder name.
        }
    }
}

Collection existingCollection(const QString& identifier)
{
    const QString root = VdirCalendarStore::rootFolder();
    if (identifier.isEmpty())
        throw Error(domain, noSuchCollection, QStringLiteral("No list was chosen and there is no default list."));
    Collection collection = openCollection(root, realPath(root), identifier);
    if (!collection) {
        throw Error(domain, noSuchCollection, QStringLiteral("The list \"%1\" does not exist.").arg(identifier),
                    QStringLiteral("No collection \"%1\" in %2").arg(identifier, root));
    }
    return collection;
}

SavedCalendarEntry writeEntry(const Collection& collection, const QString& uid, const QByteArray& data)
{
    removeStaleTemporaryFiles(collection);
    const QString fileName = uid + QStringLiteral(".ics");
    writeAtomically(collection, fileName, data, false);
    return {uid, QUrl::fromLocalFile(collection.path() + QLatin1Char('/') + fileName)};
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
    bootstrap(root, realPath(root));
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
    const QString realRoot = realPath(root);
    QList<CalendarInfo> result;
    for (const QString& name : collectionNames(root, realRoot)) {
        const Collection collection = openCollection(root, realRoot, name);
        if (!collection)
            continue;
        removeStaleTemporaryFiles(collection);
        CalendarInfo info;
        info.identifier = name;
        info.title = metadata(collection, realRoot, QStringLiteral("displayname"));
        if (info.title.isEmpty())
            info.title = name;
        info.sourceTitle = sourceTitle;
        info.colorComponents = parseColor(metadata(collection, realRoot, QStringLiteral("color")));
        info.allowsContentModifications = ::faccessat(collection.fd(), ".", W_OK | X_OK, 0) == 0;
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
    const QString root = rootFolder();
    if (!openCollection(root, realPath(root), name))
        return std::nullopt;
    return name;
}

SavedCalendarEntry VdirCalendarStore::saveReminder(const NewReminder& reminder)
{
    const Collection collection = existingCollection(reminder.calendarIdentifier);
    const QString uid = newUid();
    return writeEntry(collection, uid, reminderToICalendar(reminder, uid, QDateTime::currentDateTimeUtc()));
}

SavedCalendarEntry VdirCalendarStore::saveEvent(const NewEvent& event)
{
    const Collection collection = existingCollection(event.calendarIdentifier);
    const QString uid = newUid();
    return writeEntry(collection, uid, eventToICalendar(event, uid, QDateTime::currentDateTimeUtc()));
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
