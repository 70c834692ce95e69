// The message catalogue as the program loads it: it holds every text of the
// sources that the user may read, none of them, as the catalogue words it,
// names anything of another desktop, and the texts that did are worded for
// this one under their own keys.
#include "resources/Translations.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Message {
    QString context;
    QString source;
    QString disambiguation;
};

// The messages of the catalogue at `path`.
QList<Message> messagesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no catalogue at " << path.toStdString();
        return {};
    }
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            message = Message{context, {}, {}};
        } else if (xml.name() == u"source") {
            message.source = xml.readElementText();
        } else if (xml.name() == u"comment") {
            message.disambiguation = xml.readElementText();
        } else if (xml.name() == u"translation") {
            messages << message;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

// Every text of the sources that is looked up in the catalogues, as lupdate
// finds it now (so a text added since the catalogue was updated counts too).
QList<Message> textsOfTheSources()
{
    QTemporaryDir scratch;
    const QString ts = scratch.filePath(QStringLiteral("all_en.ts"));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(ORVANTIX_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("-recursive"), QStringLiteral(ORVANTIX_SOURCE_DIR "/orvantix"), QStringLiteral("-ts"),
                   ts});
    if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0) {
        ADD_FAILURE() << "lupdate failed: " << lupdate.readAll().toStdString();
        return {};
    }
    return messagesOf(ts);
}

QString translated(const Message& message)
{
    const QByteArray context = message.context.toUtf8();
    const QByteArray source = message.source.toUtf8();
    const QByteArray disambiguation = message.disambiguation.toUtf8();
    return QCoreApplication::translate(context.constData(), source.constData(),
                                       message.disambiguation.isEmpty() ? nullptr : disambiguation.constData());
}

// Programs, places and words of the other desktop that a user here does not
// have.
const QRegularExpression otherDesktop(
    QStringLiteral("\\b(Apple|macOS|Mac|OS X|Finder|Preview|Safari|Keychain|iCloud|Spotlight|Dock|Launchpad|"
                   "Mission Control|Notes|Reminders|System Settings|System Preferences|menu bar|Touch ID|"
                   "AppleScript|Command key|Option key)\\b|[\\x{2318}\\x{2325}]"));

} // namespace

TEST(MessageCatalogue, NoTextAUserReadsNamesTheOtherDesktop)
{
    const QList<Message> messages = textsOfTheSources();
    ASSERT_GT(messages.size(), 100) << "lupdate found too few texts";
    QStringList offenders;
    for (const Message& message : messages) {
        const QString text = translated(message);
        if (text.contains(otherDesktop))
            offenders << message.context + QStringLiteral(": \"") + message.source + QStringLiteral("\" reads \"")
                    + text + QLatin1Char('"');
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

TEST(MessageCatalogue, HoldsEveryTextOfTheSources)
{
    // A text the catalogue lacks is shown as it stands in the source, which
    // no one has looked at for this desktop yet.
    QList<Message> catalogue
        = messagesOf(QStringLiteral(ORVANTIX_SOURCE_DIR "/orvantix/resources/translations/orvantix_en.ts"));
    auto held = [&](const Message& text) {
        return std::any_of(catalogue.cbegin(), catalogue.cend(), [&](const Message& entry) {
            return entry.context == text.context && entry.source == text.source
                && entry.disambiguation == text.disambiguation;
        });
    };
    QStringList missing;
    for (const Message& text : textsOfTheSources()) {
        if (!held(text))
            missing << text.context + QStringLiteral(": \"") + text.source + QLatin1Char('"');
    }
    EXPECT_TRUE(missing.isEmpty()) << "Not in the catalogue (cmake --build build --target update_translations adds "
                                      "them; then word them for this desktop where needed):\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

TEST(MessageCatalogue, TheOtherDesktopsNamesAreWordedForThisOneUnderTheirKeys)
{
    struct Case {
        const char* context;
        const char* key;
        const char* shown;
    };
    const Case cases[] = {
        {"AISceneSettingsView", "Always To Apple Calendar", "Always to the Calendar"},
        {"AISceneSettingsView", "Always To Apple Reminders", "Always to the Reminder List"},
        {"AISceneSettingsView", "Enddates to Calendar, others to Reminders",
         "With an end date to the Calendar, others to the Reminder List"},
        {"orvantix::FloatWindow", "Open with Preview", "Open in Image Viewer"},
        {"orvantix::ToolbarView", "Share to Notes", "Share"},
        // Texts of this desktop already stay as they are.
        {"orvantix::FloatWindow", "Copy Image", "Copy Image"},
        {"AISceneSettingsView", "female", "female"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.key).toStdString(), c.shown) << c.key;
}

TEST(MessageCatalogue, InstallingAgainKeepsTheEnglishWording)
{
    // The English catalogue is the base for every language, also when no
    // catalogue of the user's language exists.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(orvantix::installTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("orvantix::FloatWindow", "Open with Preview"),
              QStringLiteral("Open in Image Viewer"));
    QLocale::setDefault(before);
}
