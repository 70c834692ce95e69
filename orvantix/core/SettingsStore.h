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
//
// The file may be written by hand, so the typed getters read values the way a
// person writes them: a text as written (an unquoted comma makes the INI
// reader see a list, which is joined back with ", "), a Boolean from
// true/false, yes/no, on/off or 1/0 in any case, a whole number also when
// written as a decimal ("8080.0"). A value that cannot be read as its type is
// logged once, with its key and the file's path, and counts as unset (a
// registered default answers for it).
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

    // Typed getters; none while the key is unset (and has no registered
    // default) or its value cannot be read as the type.
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> readBoolean(const QString& key) const;
    std::optional<qint64> readInteger(const QString& key) const;
    std::optional<double> readNumber(const QString& key) const;

    // The same with the store's fallbacks: false, 0.
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;
    double number(const QString& key) const;
    float floatNumber(const QString& key) const;

    // How a hand-written text reads as each type; none when it does not.
    static std::optional<bool> parseBoolean(const QString& text);
    static std::optional<qint64> parseInteger(const QString& text);
    static std::optional<double> parseNumber(const QString& text);

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    void registerDefaults(const QVariantMap& defaults);
    // Forgets registered defaults (tests only).
    void clearRegisteredDefaults();

private:
    // The value as text: what the file holds, else the registered default.
    std::optional<QString> text(const QString& key) const;
    // The stored value parsed; an unreadable one is reported and the
    // registered default answers in its place.
    template <typename T>
    std::optional<T> read(const QString& key, std::optional<T> (*parse)(const QString&), const char* expected) const;
    void reportUnreadable(const QString& key, const QString& text, const char* expected) const;

    mutable QReadWriteLock m_lock;
    QString m_filePath;
    QVariantMap m_registered;
};

// The one process-wide handle to the user's settings, created on first use.
SettingsStore& sharedDefaults();

} // namespace orvantix
