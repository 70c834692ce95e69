/*
 * Checks the private file helpers against real folders under temporary directories. The runtime
 * folder is made under XDG_RUNTIME_DIR with mode 0700, and it is refused when it is a link or open
 * to others. New files are written owner-only, without overwriting and without following links.
 * Replacing writes swap a file or a link out whole. Modes are read with lstat, so a link reports
 * its own mode rather than its target's.
 */
#include "core/Error.h"
#include "platform/files/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvantix;

namespace {

// Masks st_mode with 07777 to keep the permission, set-id and sticky bits and drop the file-type
// bits, so a folder made with 0700 compares equal to 0700u. A failed lstat is recorded as a test
// failure and returns 0, since info starts zeroed.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

} // namespace

TEST(PrivateFiles, RuntimeFolderIsPrivate)
{
    QTemporaryDir runtime;
    // The environment variable stays changed for the rest of the process; this test does not
    // restore it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString folder = platform::privateRuntimeDir();
    EXPECT_EQ(folder, runtime.path() + "/orvantix");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(platform::privateRuntimeDir(), folder); // a second call reuses it
}

TEST(PrivateFiles, RuntimeFolderThatIsALinkOrOpenToOthersIsRefused)
{
    QTemporaryDir runtime, elsewhere;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // A symbolic link at the folder's name, pointing at another real folder, must be refused.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/orvantix"));
    EXPECT_THROW(platform::privateRuntimeDir(), Error);

    QFile::remove(runtime.path() + "/orvantix");
    ASSERT_TRUE(QDir(runtime.path()).mkdir("orvantix"));
    ::chmod(QFile::encodeName(runtime.path() + "/orvantix").constData(), 0777);
    EXPECT_THROW(platform::privateRuntimeDir(), Error);
}

TEST(PrivateFiles, WritesNewFilesOwnerOnlyAndNeverThroughALink)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/shot.png";
    platform::writePrivateFile(path, "data");
    EXPECT_EQ(modeOf(path), 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "data");

    // An existing file is not overwritten.
    EXPECT_THROW(platform::writePrivateFile(path, "other"), Error);

    // A planted link is not followed.
    const QString target = dir.path() + "/target";
    const QString link = dir.path() + "/link.png";
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_THROW(platform::writePrivateFile(link, "data"), Error);
    // The link points at a name that does not exist; had the write followed it, target would exist
    // now.
    EXPECT_FALSE(QFile::exists(target));
}

TEST(PrivateFiles, ReplacingWritesOwnerOnlyAndReplacesFilesAndLinksWithoutFollowingThem)
{
    QTemporaryDir dir;
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };

    // New, then replacing an existing file (even one open to others).
    const QString path = dir.path() + "/image.png";
    platform::replacePrivateFile(path, "first");
    EXPECT_EQ(modeOf(path), 0600u);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    platform::replacePrivateFile(path, "second");
    EXPECT_EQ(contents(path), "second");
    EXPECT_EQ(modeOf(path), 0600u);

    // A planted link is replaced by the file; its target stays untouched.
    const QString target = dir.path() + "/target";
    platform::writePrivateFile(target, "target");
    const QString link = dir.path() + "/link.png";
    ASSERT_TRUE(QFile::link(target, link));
    platform::replacePrivateFile(link, "data");
    EXPECT_TRUE(QFileInfo(link).isFile());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(link), "data");
    EXPECT_EQ(contents(target), "target");

    // No temporary files are left behind, and a folder that is missing fails.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 3);
    EXPECT_THROW(platform::replacePrivateFile(dir.path() + "/missing/image.png", "data"), Error);
}
