// The file a capture is written to for the image viewer.
#include "QStringPrinter.h"
#include "platform/files/PrivateFiles.h"
#include "support/ScopedEnv.h"
#include "windows/PreviewImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvantix;

TEST(PreviewImage, SameSecondReplacesTheFileOwnerOnly)
{
    QTemporaryDir runtime;
    test::ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
    // The name keeps the time down to the second, so the 700 ms are dropped.
    const QDateTime at(QDate(2025, 3, 3), QTime(14, 5, 9, 700));
    EXPECT_EQ(previewImageFileName(at), QStringLiteral("orvantix_image_20250303140509.png"));

    QImage first(4, 3, QImage::Format_RGB32);
    first.fill(Qt::red);
    QImage second(5, 2, QImage::Format_RGB32);
    second.fill(Qt::blue);
    const QString path = writePreviewImage(*pngData(first), at);
    EXPECT_EQ(path, runtime.path() + QStringLiteral("/orvantix/orvantix_image_20250303140509.png"));
    // A write 200 ms later falls in the same second, so it gets the same path and replaces the
    // first file.
    EXPECT_EQ(writePreviewImage(*pngData(second), at.addMSecs(200)), path);

    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), second);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    // Masking with 07777 keeps only the permission bits: the owner may read and write, no one else
    // may do anything.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The replacement leaves one file in the folder, not two.
    EXPECT_EQ(QDir(runtime.path() + QStringLiteral("/orvantix")).entryList(QDir::Files).size(), 1);

    // A null image yields no PNG data.
    EXPECT_FALSE(pngData(QImage()));
}
