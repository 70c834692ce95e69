/*
 * Tests the settings layer: the SettingsStore from sharedDefaults(), the typed settings:: readers
 * with their fallbacks and checks, and the enums with their stored texts. Each test gets its own
 * settings file through TestSettings, and TearDown clears any log sink a test set. Values written
 * with setValue, by hand into the file, or by a plain QSettings on the same path are all seen by
 * the next read. Reading alone never creates the file. A value that cannot be read as its type is
 * logged once with its key and file and counts as unset.
 */
#include "core/SettingsKeys.h"
#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "support/TestSettings.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

#include <algorithm>

using namespace orvantix;

class SettingsTest : public ::testing::Test {
protected:
    // A test's sink captures its locals by reference; clearing it here keeps later log calls from
    // reaching them after the test has returned.
    void TearDown() override { appLog().setSink({}); }

    // Members initialise in declaration order, so scoped exists before store is bound.
    test::TestSettings scoped;
    SettingsStore& store = sharedDefaults();
};

TEST_F(SettingsTest, FreshAccountReadsEachReadersFallback)
{
    EXPECT_EQ(settings::modelName(), ModelName::gpt4o);
    EXPECT_EQ(settings::aiOutputLanguage(), "English");
    EXPECT_EQ(settings::chatRole(), "unspecified");
    EXPECT_EQ(settings::todoSaveOptionText(), "Always To Apple Calendar");
    const auto proxy = settings::proxy();
    EXPECT_FALSE(proxy.enabled);
    EXPECT_EQ(proxy.host, "");
    EXPECT_EQ(proxy.port, 0);
    // The day parts the Scene tab shows: 08:00, 13:00 and 18:00 UTC.
    EXPECT_EQ(settings::dayPartStart(SettingsKey::morning), 28800.0);
    EXPECT_EQ(settings::dayPartStart(SettingsKey::afternoon), 46800.0);
    EXPECT_EQ(settings::dayPartStart(SettingsKey::evening), 64800.0);
    EXPECT_FALSE(store.boolean(SettingsKey::hasShownOnboarding));
    EXPECT_EQ(settings::maximumAnswerSize(), 4 * 1024 * 1024);
    EXPECT_EQ(settings::idleReleaseDelay(), std::chrono::minutes(3));
    // With nothing stored the store returns no string, while modelName() answers with its
    // fallback.
    EXPECT_FALSE(store.string(SettingsKey::modelName).has_value());
    // Reading writes nothing.
    EXPECT_FALSE(QFile::exists(scoped.filePath()));
}

TEST_F(SettingsTest, StoredValuesAreReadWithTheReadersRules)
{
    struct Case {
        QString key;
        QVariant stored;
        std::function<QString()> read;
        QString expected;
    };
    // Each case stores one raw value and reads it back as text through a reader. A known model
    // name is kept, while an unknown one such as "gpt-4" gives the default. The chat role must
    // match exactly, so "Female" gives "unspecified". The language and save option readers return
    // any stored text, even text outside their enums.
    const std::vector<Case> cases = {
        {SettingsKey::modelName, "qwen-max", [] { return rawValue(settings::modelName()); }, "qwen-max"},
        {SettingsKey::modelName, "gpt-4", [] { return rawValue(settings::modelName()); }, "gpt-4o"},
        {SettingsKey::aiOutputLanguage, "Klingon", [] { return settings::aiOutputLanguage(); }, "Klingon"},
        {SettingsKey::aiOutputLanguage, "French", [] { return settings::aiOutputLanguage(); }, "French"},
        {SettingsKey::chatStyle, "female", [] { return settings::chatRole(); }, "female"},
        {SettingsKey::chatStyle, "Female", [] { return settings::chatRole(); }, "unspecified"},
        {SettingsKey::chatStyle, "male", [] { return settings::chatRole(); }, "male"},
        {SettingsKey::todoSaveOption, "Always To Apple Reminders", [] { return settings::todoSaveOptionText(); },
         "Always To Apple Reminders"},
        {SettingsKey::todoSaveOption, "somewhere", [] { return settings::todoSaveOptionText(); }, "somewhere"},
        // A size that is no positive whole number of bytes keeps the default.
        {SettingsKey::answerMaxSize, "8388608", [] { return QString::number(settings::maximumAnswerSize()); },
         "8388608"},
        {SettingsKey::answerMaxSize, "0", [] { return QString::number(settings::maximumAnswerSize()); }, "4194304"},
        {SettingsKey::answerMaxSize, "-1", [] { return QString::number(settings::maximumAnswerSize()); }, "4194304"},
        {SettingsKey::answerMaxSize, "8 MB", [] { return QString::number(settings::maximumAnswerSize()); },
         "4194304"},
        // A delay of whole seconds from 0 up; anything else keeps three minutes.
        {SettingsKey::captureIdleReleaseDelay, "20", [] { return QString::number(settings::idleReleaseDelay().count()); },
         "20"},
        {SettingsKey::captureIdleReleaseDelay, "0", [] { return QString::number(settings::idleReleaseDelay().count()); },
         "0"},
        {SettingsKey::captureIdleReleaseDelay, "-5", [] { return QString::number(settings::idleReleaseDelay().count()); },
         "180"},
        {SettingsKey::captureIdleReleaseDelay, "2 min",
         [] { return QString::number(settings::idleReleaseDelay().count()); }, "180"},
    };
    for (const Case& c : cases) {
        // Each case removes its key afterwards, so the next case starts from the default.
        store.setValue(c.key, c.stored);
        EXPECT_EQ(c.read(), c.expected) << c.key.toStdString() << " = " << c.stored.toString().toStdString();
        store.remove(c.key);
    }
}

TEST_F(SettingsTest, TypedValuesSurviveTheFile)
{
    store.setValue(SettingsKey::isProxyEnabled, true);
    store.setValue(SettingsKey::proxyIP, "10.0.0.1");
    store.setValue(SettingsKey::proxyPort, qint64(8080));
    store.setValue(SettingsKey::morning, 28800.5);

    // A second store on the same path reads what the first wrote, with each type kept: the flag,
    // the whole port and the fractional 28800.5.
    SettingsStore reopened(scoped.filePath());
    EXPECT_TRUE(reopened.boolean(SettingsKey::isProxyEnabled));
    EXPECT_EQ(reopened.string(SettingsKey::proxyIP), "10.0.0.1");
    EXPECT_EQ(reopened.integer(SettingsKey::proxyPort), 8080);
    EXPECT_DOUBLE_EQ(reopened.number(SettingsKey::morning), 28800.5);
    // settings::proxy() reads through the shared store and sees the flag stored above.
    EXPECT_TRUE(settings::proxy().enabled);
}

// The file as a person writes it in an editor, with a comment and an unquoted
// comma, and what each reader makes of it.
TEST_F(SettingsTest, HandWrittenValuesAreReadAsWritten)
{
    QStringList logged;
    appLog().setSink([&logged](AppLog::Level, const QString& message) { logged << message; });
    int edits = 0;
    // Rewrites the whole file, each time starting with a comment line and the [General] group.
    auto writeFile = [this, &edits](const QByteArray& lines) {
        QFile file(scoped.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("; my settings\n[General]\n" + lines);
        ASSERT_TRUE(file.flush());
        // The settings reader takes a file of the same size and time for
        // unchanged; a person's edits are seconds apart.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(++edits),
                                     QFileDevice::FileModificationTime));
    };

    // An unquoted comma stays part of the value, "8080.0" reads as port 8080, "no" reads as false,
    // and "Morning" overrides the day part default.
    writeFile("todo.saveOption=Enddates to Calendar, others to Reminders\n"
              "aiOutputLanguage=Portuguese, Brazilian\n"
              "proxyIP=proxy.example\n"
              "proxyPort=8080.0\n"
              "isProxyEnabled=no\n"
              "Morning=25200\n");
    EXPECT_EQ(settings::todoSaveOptionText(), "Enddates to Calendar, others to Reminders");
    EXPECT_EQ(todoSaveOptionFromRawValue(settings::todoSaveOptionText()), TODOSaveOption::basedOnDate);
    EXPECT_EQ(settings::aiOutputLanguage(), "Portuguese, Brazilian");
    settings::ProxySettings proxy = settings::proxy();
    EXPECT_FALSE(proxy.enabled);
    EXPECT_EQ(proxy.host, "proxy.example");
    EXPECT_EQ(proxy.port, 8080);
    EXPECT_EQ(settings::dayPartStart(SettingsKey::morning), 25200.0);

    // The program rewrites the file when it stores a value; what was read
    // before reads the same afterwards.
    store.setValue(SettingsKey::chatStyle, QStringLiteral("female"));
    EXPECT_EQ(settings::todoSaveOptionText(), "Enddates to Calendar, others to Reminders");
    EXPECT_EQ(settings::aiOutputLanguage(), "Portuguese, Brazilian");
    EXPECT_EQ(settings::proxy().port, 8080);
    EXPECT_FALSE(settings::proxy().enabled);

    struct BooleanCase {
        QByteArray written;
        bool expected;
    };
    // Booleans are read without regard to case or surrounding spaces: true, yes, on and 1 are
    // true, while false, no, off and 0 are false.
    const BooleanCase booleans[] = {
        {"true", true}, {"yes", true}, {"on", true},  {"1", true},    {"TRUE", true},   {" Yes ", true},
        {"false", false}, {"no", false}, {"off", false}, {"0", false}, {"Off", false}, {"NO", false},
    };
    for (const BooleanCase& c : booleans) {
        writeFile("isProxyEnabled=" + c.written + "\n");
        EXPECT_EQ(settings::proxy().enabled, c.expected) << c.written.constData();
        // The store's readBoolean gives the same answer as the proxy reader for each written form.
        EXPECT_EQ(store.readBoolean(SettingsKey::isProxyEnabled), c.expected) << c.written.constData();
    }

    struct IntegerCase {
        QByteArray written;
        qint64 expected;
    };
    // A whole number is accepted with surrounding spaces, with a zero fraction or in exponent
    // form: "1e3" reads as 1000 and "-1.0" as -1.
    const IntegerCase integers[] = {{"8080", 8080}, {"8080.0", 8080}, {" 3128 ", 3128}, {"1e3", 1000}, {"-1.0", -1}};
    for (const IntegerCase& c : integers) {
        writeFile("proxyPort=" + c.written + "\n");
        EXPECT_EQ(settings::proxy().port, c.expected) << c.written.constData();
    }
    // None of these hand-written forms counts as unreadable, so nothing may have been logged.
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(SettingsTest, AValueThatCannotBeReadIsLoggedWithItsKeyAndFileAndCountsAsUnset)
{
    QStringList logged;
    // Only error-level messages are collected; other levels are ignored.
    appLog().setSink([&logged](AppLog::Level level, const QString& message) {
        if (level == AppLog::Level::error)
            logged << message;
    });
    QFile file(scoped.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // None of the five values can be read as its key's type: "maybe" and "sure" are not booleans,
    // "80.5" is not a whole port, and "early" and "half" are not numbers.
    file.write("[General]\nisProxyEnabled=maybe\nproxyPort=80.5\nMorning=early\nhasShownOnboarding=sure\n"
               "movingOpacity=half\n");
    file.close();
    // With the defaults registered, the unreadable movingOpacity falls back to its registered 0.7
    // rather than to zero.
    settings::registerDefaults();

    EXPECT_FALSE(settings::proxy().enabled);
    // Unreadable values count as unset, so each reader gives its fallback: port 0 and the morning
    // default.
    EXPECT_EQ(settings::proxy().port, 0);
    EXPECT_EQ(settings::dayPartStart(SettingsKey::morning), 28800.0);
    EXPECT_FALSE(store.boolean(SettingsKey::hasShownOnboarding));
    EXPECT_FLOAT_EQ(settings::movingOpacity(), 0.7f) << "the registered default answers";

    const QString path = scoped.filePath();
    for (const QString& key : {QStringLiteral("isProxyEnabled"), QStringLiteral("proxyPort"),
                               QStringLiteral("Morning"), QStringLiteral("hasShownOnboarding"),
                               QStringLiteral("movingOpacity")}) {
        // Each message starts with the quoted key and the file path, and exactly one message is
        // expected per key.
        const QString expected = QStringLiteral("The setting \"%1\" in %2 ").arg(key, path);
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [&](const QString& m) { return m.startsWith(expected); }),
                  1)
            << key.toStdString() << "\n" << logged.join('\n').toStdString();
    }
    // Once per value, however often it is read; the value is not logged.
    const qsizetype count = logged.size();
    settings::proxy();
    settings::proxy();
    EXPECT_EQ(logged.size(), count);
    // The unreadable text itself, such as "maybe", never appears in the log.
    EXPECT_FALSE(logged.join('\n').contains("maybe"));
}

TEST_F(SettingsTest, MovingOpacityDefaultIsRegisteredNotStoredAndAStoredValueWins)
{
    // Before registerDefaults the reader has no default and returns 0.
    EXPECT_EQ(settings::movingOpacity(), 0.0f);
    settings::registerDefaults();
    EXPECT_FLOAT_EQ(settings::movingOpacity(), 0.7f);
    // The registered default lives only in memory: the store does not contain the key and no file
    // is written.
    EXPECT_FALSE(store.contains(SettingsKey::movingOpacity));
    EXPECT_FALSE(QFile::exists(scoped.filePath()));

    // Another tool writes the file behind our back.
    {
        // The QSettings object is destroyed at the end of this block, writing its value to disk
        // before the reader looks.
        QSettings outside(scoped.filePath(), QSettings::IniFormat);
        outside.setValue(SettingsKey::movingOpacity, 0.5);
    }
    // A stored value wins over the registered default.
    EXPECT_FLOAT_EQ(settings::movingOpacity(), 0.5f);
}

TEST(SettingsEnums, RawValuesInOrderAndExactParsing)
{
    // Each all...() list gives its enum in declaration order, and rawValue is the text stored for
    // each value; the fromRawValue functions accept only that exact text, case included.
    QStringList languages;
    for (auto language : allAIOutputLanguages())
        languages << rawValue(language);
    EXPECT_EQ(languages, (QStringList{"English", "Simplified Chinese", "Traditional Chinese", "Spanish", "French",
                                      "Japanese", "Korean", "German", "Hindi", "Arabic", "Bengali", "Russian",
                                      "Portuguese"}));
    EXPECT_EQ(aiOutputLanguageFromRawValue(u"Simplified Chinese"), AIOutputLanguage::simplifiedChinese);
    EXPECT_FALSE(aiOutputLanguageFromRawValue(u"english"));

    QStringList styles;
    for (auto style : allChatStyles())
        styles << rawValue(style);
    EXPECT_EQ(styles, (QStringList{"unspecified", "female", "male"}));
    EXPECT_FALSE(chatStyleFromRawValue(u"Male"));

    QStringList options;
    for (auto option : allTODOSaveOptions())
        options << rawValue(option);
    EXPECT_EQ(options, (QStringList{"Always To Apple Calendar", "Always To Apple Reminders",
                                    "Enddates to Calendar, others to Reminders"}));
    EXPECT_EQ(todoSaveOptionFromRawValue(u"Enddates to Calendar, others to Reminders"), TODOSaveOption::basedOnDate);
    // The same text with capital "To" and "Others" is refused.
    EXPECT_FALSE(todoSaveOptionFromRawValue(u"Enddates To Calendar, Others To Reminders"));
}
