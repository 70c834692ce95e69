// The main of every test program: GoogleTest inside a QApplication, with the
// user's XDG folders and settings replaced by private temporary ones.
#include "core/SettingsStore.h"
#include "resources/Translations.h"
#include "support/HeadlessWebEngine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // CTest lists the tests before running them, possibly without a display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = home.path() + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
    orvantix::test::prepareHeadlessWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvantix"));
    QApplication::setOrganizationName(QStringLiteral("orvantix"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The tests see the texts the users see.
    if (!orvantix::installTranslations(app))
        return 3;
    orvantix::sharedDefaults().setFilePath(orvantix::SettingsStore::defaultFilePath());

    return RUN_ALL_TESTS();
}
