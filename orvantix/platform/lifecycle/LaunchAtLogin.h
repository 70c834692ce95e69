#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace orvantix::platform {

// Whether the program starts when the user logs in. The state is read from
// the system each time it is asked for, so it also reflects changes made
// outside the program.
class LaunchAtLogin {
public:
    static LaunchAtLogin& instance();
    // nullptr: back to the platform's implementation.
    static void setInstance(std::unique_ptr<LaunchAtLogin> replacement);

    virtual ~LaunchAtLogin();

    virtual bool isEnabled() const = 0;
    // Registers or unregisters the program. A failure is logged and leaves
    // the state as it was; returns whether the state now is `enabled`.
    virtual bool setEnabled(bool enabled) = 0;
};

// An XDG autostart entry, $XDG_CONFIG_HOME/autostart/orvantix.desktop, that
// starts this program. It is written whole to a temporary file that then
// replaces the entry, so a session starting meanwhile never reads half an
// entry. An entry that the desktop's session settings switched off (Hidden or
// X-GNOME-Autostart-enabled=false) counts as off.
class XdgAutostartEntry final : public LaunchAtLogin {
public:
    // An empty path stands for the default entry, looked up at every use; an
    // empty program for the running program.
    explicit XdgAutostartEntry(QString filePath = {}, QString program = {});

    static QString defaultFilePath();
    // The entry's text for starting `program` (an absolute path).
    static QByteArray entryText(const QString& program);
    // `program` as the command of an Exec key: quoted where needed, with the
    // escapes of the desktop entry format.
    static QString execValue(const QString& program);

    QString filePath() const;

    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

private:
    QString m_filePath;
    QString m_program;
};

} // namespace orvantix::platform
