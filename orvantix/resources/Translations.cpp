#include "Translations.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace orvantix {

namespace {

const QString catalogueFolder = QStringLiteral(":/orvantix/translations");
const QString catalogueName = QStringLiteral("orvantix");

} // namespace

bool installTranslations(QCoreApplication& app)
{
    auto* english = new QTranslator(&app);
    const bool loaded = english->load(catalogueName + QStringLiteral("_en"), catalogueFolder);
    if (loaded)
        app.installTranslator(english);
    else
        delete english;

    // A catalogue for the user's language goes over the English one: Qt asks
    // the translator installed last first.
    auto* local = new QTranslator(&app);
    if (local->load(QLocale(), catalogueName, QStringLiteral("_"), catalogueFolder)
        && !local->language().startsWith(QLatin1String("en")))
        app.installTranslator(local);
    else
        delete local;
    return loaded;
}

} // namespace orvantix
