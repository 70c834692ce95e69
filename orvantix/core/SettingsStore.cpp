/*
 * Stores the user's settings in an INI file and reads them back with their registered defaults.
 * Every read or write opens a fresh QSettings on the current path. The lock guards only the path
 * and the in-memory defaults, so the file is never read while it is held. The typed getters go
 * through read(), which first parses what the file holds and then falls back to the registered
 * default. Values that cannot be parsed are logged once by reportUnreadable(). Writes are synced
 * at once, so the next fresh QSettings sees them.
 */
#include "SettingsStore.h"

#include "AppLog.h"

#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <mutex>

namespace orvantix {

namespace {

// A value written by hand: the INI reader turns an unquoted comma into a
// list, which stands for the text as written.
QString textOf(const QVariant& value)
{
    // For example, a hand-written 8080,8081 arrives as the list ["8080", "8081"] and comes back as
    // "8080, 8081".
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

} // namespace

SettingsStore::SettingsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

QString SettingsStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/orvantix/orvantix.conf");
}

QString SettingsStore::filePath() const
{
    QReadLocker locker(&m_lock);
    return m_filePath;
}

void SettingsStore::setFilePath(const QString& filePath)
{
    QWriteLocker locker(&m_lock);
    m_filePath = filePath;
}

bool SettingsStore::contains(const QString& key) const
{
    // Checks the file only: a key that has just a registered default counts as absent here.
    return QSettings(filePath(), QSettings::IniFormat).contains(key);
}

QVariant SettingsStore::value(const QString& key) const
{
    // The stored value comes back unparsed, so an unreadable value still wins over the default
    // here, unlike in read().
    QVariant stored = QSettings(filePath(), QSettings::IniFormat).value(key);
    if (stored.isValid())
        return stored;
    // filePath() took and released its own read lock, so this second lock covers only the defaults
    // map.
    QReadLocker locker(&m_lock);
    return m_registered.value(key);
}

std::optional<QString> SettingsStore::text(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    return textOf(v);
}

template <typename T>
std::optional<T> SettingsStore::read(const QString& key, std::optional<T> (*parse)(const QString&),
                                     const char* expected) const
{
    const QVariant stored = QSettings(filePath(), QSettings::IniFormat).value(key);
    if (stored.isValid()) {
        const QString written = textOf(stored);
        // A file value that parses wins, and nothing is logged.
        if (std::optional<T> result = parse(written))
            return result;
        // Reported, then treated as unset so the registered default can answer.
        reportUnreadable(key, written, expected);
    }
    QVariant registered;
    {
        // Copies the default under the lock so that parsing runs without it.
        QReadLocker locker(&m_lock);
        registered = m_registered.value(key);
    }
    if (!registered.isValid())
        return std::nullopt;
    // An unparsable default is not reported; it simply gives none.
    return parse(textOf(registered));
}

std::optional<QString> SettingsStore::string(const QString& key) const
{
    return text(key);
}

std::optional<bool> SettingsStore::readBoolean(const QString& key) const
{
    return read<bool>(key, &parseBoolean, "true or false");
}

std::optional<qint64> SettingsStore::readInteger(const QString& key) const
{
    return read<qint64>(key, &parseInteger, "a whole number");
}

std::optional<double> SettingsStore::readNumber(const QString& key) const
{
    return read<double>(key, &parseNumber, "a number");
}

bool SettingsStore::boolean(const QString& key) const
{
    return readBoolean(key).value_or(false);
}

qint64 SettingsStore::integer(const QString& key) const
{
    return readInteger(key).value_or(0);
}

double SettingsStore::number(const QString& key) const
{
    return readNumber(key).value_or(0.0);
}

float SettingsStore::floatNumber(const QString& key) const
{
    // Narrows the double, so precision is lost above float's range of exact values.
    return static_cast<float>(number(key));
}

std::optional<bool> SettingsStore::parseBoolean(const QString& text)
{
    // Surrounding space and case are ignored: " Yes " reads as true, while "2" or "y" reads as
    // none.
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("on")
        || word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("no") || word == QLatin1String("off")
        || word == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<qint64> SettingsStore::parseInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 whole = trimmed.toLongLong(&ok);
    if (ok)
        return whole;
    // "8080.0" or "1e3": a whole number written as a decimal. The bounds are
    // the doubles that convert to a qint64 without overflow.
    const std::optional<double> decimal = parseNumber(trimmed);
    // "8080.0" parses to 8080.0 and trunc keeps it equal, so it gives 8080. "1.5" truncates to 1,
    // so it gives none. ±9.2e18 sits just inside qint64's limit of about ±9.22e18.
    if (!decimal || std::trunc(*decimal) != *decimal || *decimal < -9.2e18 || *decimal > 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(*decimal);
}

std::optional<double> SettingsStore::parseNumber(const QString& text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    // Text that converts but is not finite (infinity or NaN) counts as unreadable.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

void SettingsStore::reportUnreadable(const QString& key, const QString& text, const char* expected) const
{
    // Readers ask at every use (some on every mouse move): say it once per
    // value, not once per read. The value itself stays out of the log.
    static std::mutex mutex;
    // Shared by every store and never cleared, so it grows by one entry per distinct path, key and
    // text.
    static QSet<QString> reported;
    const QString path = filePath();
    {
        std::lock_guard lock(mutex);
        // NUL separators keep key "ab" with text "c" apart from key "a" with text "bc".
        const QString entry = path + QChar(0) + key + QChar(0) + text;
        if (reported.contains(entry))
            return;
        reported.insert(entry);
    }
    // Logged after the mutex is released, so logging does not hold up other readers.
    appLog().error(QStringLiteral("The setting \"%1\" in %2 cannot be read as %3; it counts as unset")
                       .arg(key, path, QLatin1String(expected)));
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, value);
    // Writes to disk now, because each later call reads through a new QSettings.
    settings.sync();
}

void SettingsStore::remove(const QString& key)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.remove(key);
    settings.sync();
}

void SettingsStore::registerDefaults(const QVariantMap& defaults)
{
    QWriteLocker locker(&m_lock);
    // Existing entries with the same key are overwritten; other registered keys stay.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

void SettingsStore::clearRegisteredDefaults()
{
    QWriteLocker locker(&m_lock);
    m_registered.clear();
}

SettingsStore& sharedDefaults()
{
    // A function-local static, so it is built once and thread-safely on first call.
    static SettingsStore store(SettingsStore::defaultFilePath());
    return store;
}

} // namespace orvantix
