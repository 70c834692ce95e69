/*
 * Keeps calendars and reminder lists as a vdir tree: each visible subfolder of a configurable root
 * is a collection, named by optional "displayname" and "color" files, and each entry is one .ics
 * file named by its uid. requestAccess creates the root and, when it is empty and writable, the
 * two default collections; the save methods then check the chosen collection and write through a
 * hidden temporary file that is renamed into place. Every method reads the root from the shared
 * settings afresh, so a changed setting applies to the next call. The default store comes from a
 * lazily built holder that tests can replace.
 */
#include "VdirCalendarStore.h"

#include "ICalendarWriter.h"
#include "PrivateFiles.h"
#include "ServiceHolder.h"
#include "core/Error.h"
#include "core/SettingsStore.h"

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
    // A read-only file system counts as a refusal too, so requestAccess reports it as no access
    // instead of throwing.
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
    // Sorted so that the order of calendars does not depend on the file system's directory order.
    std::sort(names.begin(), names.end());
    return names;
}

// The first line of a small metadata file of a collection, trimmed.
QString metadata(const QString& collection, const QString& name)
{
    QFile file(collection + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first 4096 bytes are read; the section before the first newline is the value.
    const QString text = QString::fromUtf8(file.read(4096));
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

std::optional<QList<double>> parseColor(const QString& text)
{
    // An optional fourth pair of hex digits is accepted but ignored: "#FF800080" gives the same
    // three components as "#FF8000", namely 1.0, 128/255 ≈ 0.502 and 0.0.
    static const QRegularExpression pattern(QStringLiteral("^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QList<double> components;
    for (int i = 1; i <= 3; ++i)
        components.append(match.captured(i).toInt(nullptr, 16) / 255.0);
    return components;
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

    // Hidden and without the .ics ending: no reader takes it for an entry.
    QByteArray temporary = nativePath(folder + QStringLiteral("/.orvantix-XXXXXX.tmp"));
    // mkostemps replaces the six X's and keeps the 4-character ".tmp" suffix; the temporary file
    // is in the target's folder so that the rename stays on one file system.
    const int fd = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (fd < 0)
        throw fail(errno);

    // writeAll's nonzero result is used as an errno. fsync runs before the rename so that the name
    // never appears with data that is not yet on disk.
    int error = writeAll(fd, data);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // A close interrupted by a signal is not taken as a write failure; an earlier error is kept
    // over a later one.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0) {
        const QByteArray final = nativePath(target);
        // Without replace, renameat2 with RENAME_NOREPLACE fails with EEXIST when the target
        // exists, so an entry that is already there is left as it was.
        int renamed = replace ? ::rename(temporary.constData(), final.constData())
                              : ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, final.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without renameat2 flags: a hard link also refuses
            // to replace.
            renamed = ::link(temporary.constData(), final.constData());
            if (renamed == 0)
                ::unlink(temporary.constData());
        }
        // After a successful link the temporary name has already been removed; after a failed one
        // it is removed in the cleanup below.
        if (renamed != 0)
            error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        throw fail(error);
    }
}

// Creates the missing folders of `path`, owner-only. Returns 0 or the errno
// of the first failure.
int makeFolders(const QString& path)
{
    // The path is made absolute and split, and then created one level at a time: for
    // "/home/u/cal", mkdir runs on "/home", "/home/u" and "/home/u/cal". Levels that already exist
    // are skipped and keep their own mode. A plain file in the way also gives EEXIST, which the
    // caller's isFolder check catches.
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
    // Only a root with no collections yet, and one that can be written and searched, gets the
    // defaults; an existing tree is never added to.
    if (!collectionNames(root).isEmpty() || !allows(root, W_OK | X_OK))
        return;
    const std::pair<QString, QString> collections[] = {
        {eventCollection, QStringLiteral("Calendar")},
        {reminderCollection, QStringLiteral("Reminders")},
    };
    for (const auto& [name, title] : collections) {
        const QString folder = root + QLatin1Char('/') + name;
        // A folder that cannot be made is skipped, and the other collection is still tried.
        if (::mkdir(nativePath(folder).constData(), 0700) != 0 && errno != EEXIST)
            continue;
        try {
            // replace is true, so a displayname file left from an earlier run is overwritten.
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
    // isCollectionName rejects names such as "..", ".hidden" or "a/b", so an identifier never
    // resolves to a folder outside the root.
    if (!isCollectionName(identifier) || !isFolder(folder)) {
        throw Error(domain, noSuchCollection, QStringLiteral("The list \"%1\" does not exist.").arg(identifier),
                    QStringLiteral("No collection \"%1\" in %2").arg(identifier, root));
    }
    return folder;
}

SavedCalendarEntry writeEntry(const QString& folder, const QString& uid, const QByteArray& data)
{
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
    // Only a leading "~" on its own or followed by a slash is expanded: "~/cal" becomes the home
    // folder plus "/cal", while "~user/cal" stays as written.
    if (configured == QLatin1String("~") || configured.startsWith(QLatin1String("~/")))
        configured.replace(0, 1, QDir::homePath());
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    // With no setting, the root is the user's generic data folder plus "/calendars".
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/calendars");
}

bool VdirCalendarStore::requestAccess(CalendarEntity)
{
    const QString root = rootFolder();
    // A refusal while creating the folders answers false; any other failure, such as a missing
    // disk, is thrown as an error.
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
    // Runs only once the root is known to be a folder that can be read and searched.
    bootstrap(root);
    return true;
}

CalendarAuthorization VdirCalendarStore::authorizationStatus(CalendarEntity)
{
    const QString root = rootFolder();
    // A root that does not exist yet means that requestAccess has not run, or has not managed to
    // create it.
    if (!QFileInfo::exists(root))
        return CalendarAuthorization::notDetermined;
    if (!isFolder(root))
        return CalendarAuthorization::denied;
    if (allows(root, R_OK | X_OK))
        return CalendarAuthorization::fullAccess;
    // Write and search without read still allows saving into the folder, just not listing it.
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
        CalendarInfo info;
        info.identifier = name;
        info.title = metadata(folder, QStringLiteral("displayname"));
        // A collection without a readable displayname shows its folder name.
        if (info.title.isEmpty())
            info.title = name;
        info.sourceTitle = sourceTitle;
        info.colorComponents = parseColor(metadata(folder, QStringLiteral("color")));
        // Writability is checked per collection, so one read-only folder does not affect the
        // others.
        info.allowsContentModifications = allows(folder, W_OK | X_OK);
        result.append(info);
    }
    return result;
}

std::optional<QString> VdirCalendarStore::defaultCalendarIdentifier(CalendarEntity entity)
{
    const bool events = entity == CalendarEntity::event;
    // The setting wins; without it the built-in name of the collection that bootstrap creates is
    // used. Either way the folder must exist, otherwise there is no default.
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
    // A fresh uppercase UUID per entry; since writeEntry never replaces, a name that already
    // exists makes the save throw instead of overwriting.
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
    // The default store is built by this factory the first time the holder is used.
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
