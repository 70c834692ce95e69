/*
 * Checks the private-files helpers against real temporary folders. The runtime folder under
 * XDG_RUNTIME_DIR must be owner-only, and it is refused when it is a link or open to others.
 * Private files are written owner-only, never over an existing file and never through a link.
 */
#include "app/core/Error.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvantix;

namespace {

// lstat reports a link's own mode instead of its target's, and the 07777 mask drops the file-type
// bits, leaving for example 0700.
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
    // The folder is expected under this variable, so pointing it at a temporary folder keeps the
    // test away from the real runtime folder.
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
    // A link at the folder's path must be refused even though it leads to a real folder.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + "/orvantix"));
    EXPECT_THROW(platform::privateRuntimeDir(), Error);

    QFile::remove(runtime.path() + "/orvantix");
    // A real folder must be refused as well once its mode is 0777.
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
    // The target does not exist yet, so a write that followed the dangling link would create it,
    // which the last check rules out.
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_THROW(platform::writePrivateFile(link, "data"), Error);
    EXPECT_FALSE(QFile::exists(target));
}
