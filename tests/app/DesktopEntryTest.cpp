// The desktop entry that makes Orvantix the handler of orvantix:// links,
// installed for a user and read back by GIO, the desktop's own launcher.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>

namespace {

// Waits for a file that a program started in the background writes whole
// (it renames it into place); a loaded machine may take seconds to start it.
bool appears(const QString& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QFile::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(20);
    }
    return true;
}

struct Installed {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    Installed()
    {
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("HOME"), home.path());
    }

    QString entry() const { return home.path() + QStringLiteral("/data/applications/orvantix.desktop"); }

    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return -1;
        if (output)
            *output = process.readAllStandardOutput() + process.readAllStandardError();
        return process.exitCode();
    }
};

const QString installScript = QStringLiteral(ORVANTIX_TEST_SOURCE_DIR "/../scripts/install-desktop-entry.sh");

TEST(DesktopEntry, DeclaresTheSchemeAndStartsTheProgramWithTheLink)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        GTEST_SKIP() << "gio is not installed";
    Installed installed;
    // A stand-in program at an awkward path that notes its arguments.
    const QString folder = installed.home.path() + QStringLiteral("/my \"odd\" $folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/orvantix");
    const QString noted = installed.home.path() + QStringLiteral("/arguments");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Written aside and renamed, so that the file appears with its content.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + noted.toUtf8() + ".tmp' && mv '" + noted.toUtf8() + ".tmp' '"
                 + noted.toUtf8() + "'\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    QByteArray output;
    ASSERT_EQ(installed.run(installScript, {program}, &output), 0) << output.toStdString();
    QFile entry(installed.entry());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/orvantix;\n"));
    EXPECT_TRUE(QFile::exists(installed.home.path() + QStringLiteral("/data/icons/hicolor/scalable/apps/orvantix.svg")));

    // GIO knows it as the handler of the scheme ...
    ASSERT_EQ(installed.run(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/orvantix")},
                            &output),
              0);
    EXPECT_TRUE(output.contains("orvantix.desktop")) << output.toStdString();

    // ... and starts the program, found through the quoted path, with the link.
    ASSERT_EQ(installed.run(QStringLiteral("gio"),
                            {QStringLiteral("launch"), installed.entry(), QStringLiteral("orvantix://showPreferences")},
                            &output),
              0)
        << output.toStdString();
    ASSERT_TRUE(appears(noted));
    QFile arguments(noted);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll().trimmed(), "orvantix://showPreferences");
}

// The Exec line quotes the program only where the format demands it, so that
// both of Debian's openers, gio and xdg-open (which runs no quoted program),
// start a program at a plain path with the link.
TEST(DesktopEntry, APlainPathStaysUnquotedAndBothOpenersStartIt)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (xdgOpen.isEmpty() || gio.isEmpty())
        GTEST_SKIP() << "xdg-open or gio is not installed";
    Installed installed;
    // xdg-open asks for the scheme's handler only when a display is named;
    // the stand-in program draws nothing.
    installed.environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    const QString folder = installed.home.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/orvantix");
    const QString noted = installed.home.path() + QStringLiteral("/arguments");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + noted.toUtf8() + ".tmp' && mv '" + noted.toUtf8() + ".tmp' '"
                 + noted.toUtf8() + "'\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    QByteArray output;
    ASSERT_EQ(installed.run(installScript, {program}, &output), 0) << output.toStdString();
    QFile entry(installed.entry());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("\nExec=" + QFile::encodeName(program) + " %u\n"));

    for (const QStringList& command : {QStringList{xdgOpen}, QStringList{gio, QStringLiteral("open")}}) {
        SCOPED_TRACE(command.join(' ').toStdString());
        QFile::remove(noted);
        ASSERT_EQ(installed.run(command.first(), command.mid(1) << QStringLiteral("orvantix://showPreferences"), &output),
                  0)
            << output.toStdString();
        ASSERT_TRUE(appears(noted));
        QFile arguments(noted);
        ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
        EXPECT_EQ(arguments.readAll().trimmed(), "orvantix://showPreferences");
    }

    // A path with reserved characters is quoted, its own escapes doubled.
    const QString odd = installed.home.path() + QStringLiteral("/my apps $1/orvantix");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(odd).absolutePath()));
    ASSERT_TRUE(QFile::copy(program, odd));
    ASSERT_EQ(installed.run(installScript, {odd}, &output), 0) << output.toStdString();
    entry.close();
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray quoted = QFile::encodeName(odd).replace("$", "\\\\$");
    EXPECT_TRUE(entry.readAll().contains("\nExec=\"" + quoted + "\" %u\n"));
}

} // namespace
