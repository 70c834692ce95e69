#pragma once

#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace orvantix {

// The user's settings: an INI file under the XDG configuration folder
// (~/.config/orvantix/orvantix.conf). Every call opens its own QSettings, so
// the store may be used from any thread. Registered defaults live in memory,
// are never written and answer only while a key is unset.
class SettingsStore {
public:
    explicit SettingsStore(QString filePath);

    // The file the settings of this account live in.
    static QString defaultFilePath();

    QString filePath() const;
    // Points the store at another file (tests use a private one).
    void setFilePath(const QString& filePath);

    bool contains(const QString& key) const;
    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString& key) const;

    // Typed getters with the store's fallbacks for an unset key.
    std::optional<QString> string(const QString& key) const;
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;
    double number(const QString& key) const;
    float floatNumber(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    void registerDefaults(const QVariantMap& defaults);
    // Forgets registered defaults (tests only).
    void clearRegisteredDefaults();

private:
    mutable QReadWriteLock m_lock;
    QString m_filePath;
    QVariantMap m_registered;
};

// The one process-wide handle to the user's settings, created on first use.
SettingsStore& sharedDefaults();

} // namespace orvantix
