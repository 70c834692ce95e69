#include "SettingsStore.h"

#include <QSettings>
#include <QStandardPaths>

namespace orvantix {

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
    return QSettings(filePath(), QSettings::IniFormat).contains(key);
}

QVariant SettingsStore::value(const QString& key) const
{
    QVariant stored = QSettings(filePath(), QSettings::IniFormat).value(key);
    if (stored.isValid())
        return stored;
    QReadLocker locker(&m_lock);
    return m_registered.value(key);
}

std::optional<QString> SettingsStore::string(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

bool SettingsStore::boolean(const QString& key) const
{
    return value(key).toBool();
}

qint64 SettingsStore::integer(const QString& key) const
{
    return value(key).toLongLong();
}

double SettingsStore::number(const QString& key) const
{
    return value(key).toDouble();
}

float SettingsStore::floatNumber(const QString& key) const
{
    return value(key).toFloat();
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, value);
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
    static SettingsStore store(SettingsStore::defaultFilePath());
    return store;
}

} // namespace orvantix
