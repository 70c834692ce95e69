#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "support/TestSettings.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

using namespace orvantix;

class SettingsTest : public ::testing::Test {
protected:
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
    for (const QString& key : {SettingsKey::morning, SettingsKey::afternoon, SettingsKey::evening})
        EXPECT_EQ(settings::dayPartStart(key), 0.0);
    EXPECT_FALSE(store.boolean(SettingsKey::hasShownOnboarding));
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
    };
    for (const Case& c : cases) {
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

    SettingsStore reopened(scoped.filePath());
    EXPECT_TRUE(reopened.boolean(SettingsKey::isProxyEnabled));
    EXPECT_EQ(reopened.string(SettingsKey::proxyIP), "10.0.0.1");
    EXPECT_EQ(reopened.integer(SettingsKey::proxyPort), 8080);
    EXPECT_DOUBLE_EQ(reopened.number(SettingsKey::morning), 28800.5);
    EXPECT_TRUE(settings::proxy().enabled);
}

TEST_F(SettingsTest, MovingOpacityDefaultIsRegisteredNotStoredAndAStoredValueWins)
{
    EXPECT_EQ(settings::movingOpacity(), 0.0f);
    settings::registerDefaults();
    EXPECT_FLOAT_EQ(settings::movingOpacity(), 0.7f);
    EXPECT_FALSE(store.contains(SettingsKey::movingOpacity));
    EXPECT_FALSE(QFile::exists(scoped.filePath()));

    // Another tool writes the file behind our back.
    {
        QSettings outside(scoped.filePath(), QSettings::IniFormat);
        outside.setValue(SettingsKey::movingOpacity, 0.5);
    }
    EXPECT_FLOAT_EQ(settings::movingOpacity(), 0.5f);
}

TEST(SettingsEnums, RawValuesInOrderAndExactParsing)
{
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
    EXPECT_FALSE(todoSaveOptionFromRawValue(u"Enddates To Calendar, Others To Reminders"));
}
