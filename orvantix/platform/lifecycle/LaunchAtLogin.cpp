/*
 * Keeps the login item as an XDG autostart desktop entry. A process-wide holder supplies the
 * LaunchAtLogin in use, which is an XdgAutostartEntry unless setInstance swapped it. execValue and
 * entryText build the entry's text, isEnabled parses the file on every call, and setEnabled either
 * deletes the file or writes it anew through QSaveFile, both going through filePath().
 */
#include "LaunchAtLogin.h"

#include "core/AppLog.h"
#include "platform/ServiceHolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvantix::platform {

namespace {

std::unique_ptr<LaunchAtLogin> makeDefault()
{
    return std::make_unique<XdgAutostartEntry>();
}

ServiceHolder<LaunchAtLogin>& holder()
{
    // Created on first use and given makeDefault, which builds an XdgAutostartEntry with the
    // default path and the running program.
    static ServiceHolder<LaunchAtLogin> h(&makeDefault);
    return h;
}

// Characters that make the desktop entry format quote an Exec argument.
bool needsQuoting(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted as well, so it becomes "" and still stands as an argument.
    return argument.isEmpty() || std::any_of(argument.begin(), argument.end(), [](QChar c) {
        return reserved.contains(c);
    });
}

} // namespace

LaunchAtLogin& LaunchAtLogin::instance()
{
    return holder().get();
}

void LaunchAtLogin::setInstance(std::unique_ptr<LaunchAtLogin> replacement)
{
    holder().set(std::move(replacement));
}

LaunchAtLogin::~LaunchAtLogin() = default;

XdgAutostartEntry::XdgAutostartEntry(QString filePath, QString program)
    : m_filePath(std::move(filePath))
    , m_program(std::move(program))
{
}

QString XdgAutostartEntry::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/orvantix.desktop");
}

QString XdgAutostartEntry::filePath() const
{
    return m_filePath.isEmpty() ? defaultFilePath() : m_filePath;
}

QString XdgAutostartEntry::execValue(const QString& program)
{
    QString argument;
    if (needsQuoting(program)) {
        // Inside quotes the format escapes these four with a backslash.
        argument = QStringLiteral("\"");
        for (QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                argument += u'\\';
            argument += c;
        }
        argument += u'"';
    } else {
        // A program without reserved characters, such as /usr/bin/orvantix, goes in bare.
        argument = program;
    }
    // A percent sign would start a field code.
    argument.replace(u'%', QStringLiteral("%%"));
    // The value is a string: its own escapes apply before the quoting is read.
    QString value;
    // Worked through: /a b/x"y% has a space, so it is quoted as "/a b/x\"y%". The percent then
    // doubles to give "/a b/x\"y%%", and this loop doubles the backslash, giving "/a b/x\\"y%%".
    for (QChar c : argument) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return value;
}

QByteArray XdgAutostartEntry::entryText(const QString& program)
{
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Orvantix\n"
                             "Comment=Capture a region of the screen and ask a language model about it\n"
                             "Exec=%1\n"
                             "Icon=orvantix\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(program));
    return text.toUtf8();
}

bool XdgAutostartEntry::isEnabled() const
{
    QFile file(filePath());
    // A missing or unreadable entry counts as off.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        // Lines, keys and values are trimmed, so spaces around them do not change the outcome.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Only keys in the [Desktop Entry] group count; any other group header stops matching
            // until the main group appears again.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return false;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return false;
    }
    // Any readable entry without one of the two switch-offs counts as on, even one that holds no
    // keys at all.
    return true;
}

bool XdgAutostartEntry::setEnabled(bool enabled)
{
    const QString path = filePath();
    if (!enabled) {
        QFile file(path);
        // exists() follows links, so a dangling link reads as absent; the isSymLink check still
        // lets such a link be removed.
        if (!file.exists() && !QFileInfo(path).isSymLink())
            return true;
        if (!file.remove()) {
            appLog().error(QStringLiteral("Could not remove the login item %1: %2").arg(path, file.errorString()));
            return false;
        }
        appLog().info(QStringLiteral("Orvantix no longer starts at login"));
        return true;
    }

    // With no program given, the entry starts the executable that is running now.
    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        appLog().error(QStringLiteral("Could not add the login item: cannot create the folder %1").arg(folder));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        appLog().error(QStringLiteral("Could not add the login item %1: %2").arg(path, file.errorString()));
        return false;
    }
    // The write's result is not checked here: QSaveFile remembers a failed write, and commit()
    // then fails, leaving the old entry as it was.
    file.write(entryText(program));
    if (!file.commit()) {
        appLog().error(QStringLiteral("Could not add the login item %1: %2").arg(path, file.errorString()));
        return false;
    }
    appLog().info(QStringLiteral("Orvantix starts at login: %1").arg(path));
    return true;
}

} // namespace orvantix::platform
