/*
 * Exercises the XDG autostart entry that starts the program at login, in the generic config
 * location's autostart folder. It covers where the entry lives, how the program path is quoted
 * into Exec, and how the enabled state is read back from an existing file. It also checks that
 * switching the entry on replaces the file whole, and that a failure is logged. The fixture
 * removes the entry before and after each test and gathers every error-level app log message. A
 * test can then check that exactly one failure was logged, or that none was.
 */
#include "core/AppLog.h"
#include "platform/lifecycle/LaunchAtLogin.h"
#include "support/TestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvantix;
using platform::XdgAutostartEntry;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Makes the parent folder first, so a test can write an entry even before the autostart folder
    // exists.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

class LaunchAtLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        entryPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/autostart/orvantix.desktop");
        QFile::remove(entryPath);
        // Only error-level messages are kept; every other level is dropped.
        appLog().setSink([this](AppLog::Level level, const QString& message) {
            if (level == AppLog::Level::error)
                errors << message;
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture; clearing it keeps later logging from writing into the
        // errors list of a destroyed fixture.
        appLog().setSink({});
        QFile::remove(entryPath);
    }

    QTemporaryDir home;
    QString entryPath;
    QStringList errors;
};

TEST_F(LaunchAtLoginTest, TheEntryLivesInTheUsersAutostartFolder)
{
    // The default path is built from XDG_CONFIG_HOME, and a default-constructed entry uses the
    // same file as the Qt generic config location.
    EXPECT_EQ(XdgAutostartEntry::defaultFilePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/orvantix.desktop"));
    EXPECT_EQ(XdgAutostartEntry().filePath(), entryPath);
}

TEST_F(LaunchAtLoginTest, TheCommandIsQuotedWhereTheFormatReservesCharacters)
{
    struct Case {
        QString program;
        QString exec;
    };
    // A plain path is left as it is, and a blank forces double quotes. A dollar sign inside quotes
    // comes out as two backslashes and the sign, because the quoting escape is itself escaped as a
    // string value. A percent sign is doubled without quotes. A newline becomes backslash n inside
    // quotes.
    const Case cases[] = {
        {"/usr/bin/orvantix", "/usr/bin/orvantix"},
        {"/opt/my apps/orvantix", "\"/opt/my apps/orvantix\""},
        {"/opt/a$b/orvantix", "\"/opt/a\\\\$b/orvantix\""},
        // A percent sign starts a field code unless doubled. (GLib then
        // looks for the doubled name and will not start it.)
        {"/opt/100%/orvantix", "/opt/100%%/orvantix"},
        {"/opt/line\nbreak/orvantix", "\"/opt/line\\nbreak/orvantix\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdgAutostartEntry::execValue(c.program), c.exec) << c.program.toStdString();
}

// The desktop starts what the entry names, however odd the program's path.
TEST_F(LaunchAtLoginTest, TheDesktopStartsTheProgramTheEntryNamesAndRemovingItEndsThat)
{
    // Quotes, a dollar sign, a backslash, backquotes and brackets in one folder name test every
    // kind of Exec quoting at once.
    const QString folder = home.path() + QStringLiteral("/it's \"odd\" $HOME \\n `x` (1)");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/start me.sh");
    const QString marker = home.path() + QStringLiteral("/started");
    // The marker is written aside and renamed: it appears with its content.
    writeFile(program, "#!/bin/sh\nprintf '%s' \"$#\" > '" + marker.toUtf8() + ".tmp' && mv '" + marker.toUtf8()
                           + ".tmp' '" + marker.toUtf8() + "'\n");
    // Owner read, write and execute, so the desktop can run the script.
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The entry starts out off because SetUp removed any file at entryPath.
    XdgAutostartEntry entry({}, program);
    EXPECT_FALSE(entry.isEnabled());
    ASSERT_TRUE(entry.setEnabled(true));
    EXPECT_TRUE(entry.isEnabled());
    ASSERT_TRUE(QFile::exists(entryPath));
    // Hidden files are counted too, so a dot-named temporary file left behind would fail this
    // check.
    EXPECT_TRUE(QDir(QFileInfo(entryPath).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1)
        << "no temporary file is left beside the entry";

    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        GTEST_SKIP() << "gio is not installed";
    QProcess gio;
    // gio launch reads the desktop file and runs its Exec line the way the desktop would, which is
    // what proves the quoting.
    gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), entryPath});
    ASSERT_TRUE(gio.waitForFinished(60000));
    EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().toStdString();
    // gio starts the program in the background; a loaded machine may take seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 60000)) << readFile(entryPath).toStdString();
    // The script writes its argument count, $#, so "0" means Exec passed no arguments of its own.
    EXPECT_EQ(readFile(marker), "0") << "started without arguments";

    ASSERT_TRUE(entry.setEnabled(false));
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_FALSE(entry.isEnabled());
    // Turning off an entry whose file is already gone still reports success.
    EXPECT_TRUE(entry.setEnabled(false)) << "already off";
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(LaunchAtLoginTest, TheStateIsReadFromTheEntry)
{
    struct Case {
        const char* text;
        bool enabled;
    };
    // Only the Desktop Entry group counts. Hidden=true, with or without blanks around the equals
    // sign, switches it off, and so does X-GNOME-Autostart-enabled=false. Hidden=true inside an
    // action group leaves it on.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=orvantix\n", true},
        {"[Desktop Entry]\nExec=orvantix\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=orvantix\nHidden = true\n", false},
        {"[Desktop Entry]\nExec=orvantix\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=orvantix\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=orvantix\n[Desktop Action quit]\nHidden=true\n", true},
    };
    XdgAutostartEntry entry;
    for (const Case& c : cases) {
        writeFile(entryPath, c.text);
        EXPECT_EQ(entry.isEnabled(), c.enabled) << c.text;
    }
    QFile::remove(entryPath);
    // With no file at all the entry reads as off.
    EXPECT_FALSE(entry.isEnabled());

    // Switched off by the desktop, then on again here: a working entry.
    writeFile(entryPath, "[Desktop Entry]\nExec=orvantix\nHidden=true\n");
    ASSERT_TRUE(entry.setEnabled(true));
    EXPECT_TRUE(entry.isEnabled());
    // Enabling writes a fresh entry, so the Hidden key the desktop left is dropped rather than
    // flipped.
    EXPECT_FALSE(readFile(entryPath).contains("Hidden"));
}

TEST_F(LaunchAtLoginTest, TheEntryIsReplacedWholeNeverRewrittenInPlace)
{
    XdgAutostartEntry entry({}, QStringLiteral("/usr/bin/orvantix"));
    writeFile(entryPath, "[Desktop Entry]\nExec=old\n");
    // A second (hard) link to the old file sees what an in-place rewrite
    // would do; a replacement leaves it alone.
    const QString otherName = home.path() + QStringLiteral("/old-entry");
    // A hard link shares the file's inode; if setEnabled wrote into the existing file, otherName
    // would show the new text as well.
    ASSERT_EQ(::link(QFile::encodeName(entryPath).constData(), QFile::encodeName(otherName).constData()), 0);

    ASSERT_TRUE(entry.setEnabled(true));
    EXPECT_EQ(readFile(otherName), "[Desktop Entry]\nExec=old\n");
    EXPECT_TRUE(readFile(entryPath).contains("\nExec=/usr/bin/orvantix\n"));
}

TEST_F(LaunchAtLoginTest, AFailureIsLoggedAndChangesNothing)
{
    // The autostart folder cannot be made: a file holds its name.
    const QString folder = QFileInfo(entryPath).absolutePath();
    QDir(folder).removeRecursively();
    // A plain file at the folder's path makes creating the autostart folder fail.
    writeFile(folder, "not a folder");

    XdgAutostartEntry entry;
    EXPECT_FALSE(entry.setEnabled(true));
    EXPECT_FALSE(entry.isEnabled());
    // The failed attempt logs one error, no more.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Could not add the login item"))) << errors[0].toStdString();
    // Removes the blocking file so the config folder can be used normally again.
    QFile::remove(folder);
}

} // namespace
