/*
 * Tests the fixed vocabularies of ViewCEvent and ModelName: the order of each all...() list, the
 * text each value is stored as, and parsing that accepts only that exact text. ViewCEvent has
 * seven new-capture scenes at indexes 0 to 6 and six regenerations at 7 to 12. Each regeneration
 * is paired with one capture scene, and the menu and shortcut lists order the captures
 * differently.
 */
#include "core/ModelName.h"
#include "core/ViewCEvent.h"

#include <gtest/gtest.h>

using namespace orvantix;

TEST(ViewCEvent, RawValuesAndIndexesRoundTrip)
{
    // Each pair gives the scene index and the raw text. The index also picks the event out of
    // allViewCEvents(), so list order, sceneIndex and rawValue are checked together.
    const std::vector<std::pair<int, const char*>> table = {
        {0, "Capture TODO"},      {1, "Capture Explain"},   {2, "Capture Summary"},
        {3, "Capture Rephrase"},  {4, "Capture Translate"}, {5, "Capture Chat"},
        {6, "Capture Prompt"},    {7, "reCaptureExplain"},  {8, "reCaptureSummary"},
        {9, "reCaptureRephrase"}, {10, "reCaptureTranslate"}, {11, "reCaptureChat"},
        {12, "reCapturePrompt"},
    };
    ASSERT_EQ(allViewCEvents().size(), table.size());
    for (const auto& [index, raw] : table) {
        const ViewCEvent event = allViewCEvents()[static_cast<size_t>(index)];
        EXPECT_EQ(sceneIndex(event), index);
        EXPECT_EQ(rawValue(event), QString::fromLatin1(raw));
        // Parsing the raw text must give the same event back.
        EXPECT_EQ(viewCEventFromRawValue(QString::fromLatin1(raw)), event) << raw;
    }
}

TEST(ViewCEvent, OnlyExactTextsParse)
{
    // Refused: wrong case, a leading or trailing space, a missing or doubled inner space, a
    // regeneration name for the to-do scene, which has none, and empty text.
    for (const char* text : {"capture todo", "Capture TODO ", " Capture TODO", "CaptureTODO", "reCaptureTODO",
                             "recaptureChat", "Capture  Explain", ""}) {
        EXPECT_FALSE(viewCEventFromRawValue(QString::fromLatin1(text)).has_value()) << '"' << text << '"';
    }
}

TEST(ViewCEvent, RegenerationsPairWithTheirScenes)
{
    EXPECT_FALSE(regenerationEvent(ViewCEvent::captureTODO).has_value());
    // For captures 1 to 6 the regeneration sits six indexes later: Capture Chat, for example,
    // takes k = 5 and pairs with reCaptureChat at 11, and newCaptureEvent maps it back.
    for (int k = 1; k <= 6; ++k) {
        const auto capture = static_cast<ViewCEvent>(k);
        ASSERT_TRUE(regenerationEvent(capture).has_value());
        EXPECT_EQ(sceneIndex(*regenerationEvent(capture)), k + 6);
        EXPECT_EQ(newCaptureEvent(*regenerationEvent(capture)), capture);
        EXPECT_FALSE(isRegeneration(capture));
        EXPECT_TRUE(isRegeneration(*regenerationEvent(capture)));
    }
    // Parsing a regeneration name gives the same pairing as the loop above.
    const auto chat = viewCEventFromRawValue(u"reCaptureChat");
    ASSERT_TRUE(chat);
    EXPECT_EQ(sceneIndex(*chat), 11);
    EXPECT_EQ(newCaptureEvent(*chat), ViewCEvent::captureChat);
}

TEST(ViewCEvent, MenuAndShortcutOrdersDiffer)
{
    QStringList menu;
    for (ViewCEvent event : captureEvents())
        menu << rawValue(event);
    // The menu order follows the scene indexes.
    EXPECT_EQ(menu, (QStringList{"Capture TODO", "Capture Explain", "Capture Summary", "Capture Rephrase",
                                 "Capture Translate", "Capture Chat", "Capture Prompt"}));
    // The shortcut names are in a different order (Chat third, Summary fourth, Rephrase sixth), so
    // they cannot be read off captureEvents().
    EXPECT_EQ(hotKeyNames(), (QStringList{"Capture TODO", "Capture Explain", "Capture Chat", "Capture Summary",
                                          "Capture Translate", "Capture Rephrase", "Capture Prompt"}));

    QStringList regenerations;
    for (ViewCEvent event : reCaptureEvents())
        regenerations << rawValue(event);
    // The regeneration list has the six reCapture events in index order and no to-do entry.
    EXPECT_EQ(regenerations, (QStringList{"reCaptureExplain", "reCaptureSummary", "reCaptureRephrase",
                                          "reCaptureTranslate", "reCaptureChat", "reCapturePrompt"}));
}

TEST(ModelName, RawValuesRoundTripAndUnknownTextsDoNot)
{
    // The table follows the order of allModelNames(), and each raw text must parse back to its
    // model.
    const std::vector<std::pair<ModelName, const char*>> table = {
        {ModelName::gpt4o, "gpt-4o"},           {ModelName::gpt4turbo, "gpt-4-turbo"},
        {ModelName::gemini, "gemini-1.5-flash"}, {ModelName::deepseek, "deepseek-chat"},
        {ModelName::groq, "mixtral-8x7b-32768"}, {ModelName::qwen, "qwen-plus"},
        {ModelName::qwenmax, "qwen-max"},        {ModelName::qwenvl, "qwen-vl-max"},
    };
    ASSERT_EQ(allModelNames().size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(allModelNames()[i], table[i].first);
        EXPECT_EQ(rawValue(table[i].first), QString::fromLatin1(table[i].second));
        EXPECT_EQ(modelNameFromRawValue(QString::fromLatin1(table[i].second)), table[i].first);
    }
    // Refused: a shorter prefix of a known name, different case, a trailing space, a bare provider
    // word and empty text.
    for (const char* text : {"gpt-4", "GPT-4o", "gpt-4o ", "groq", "qwen", ""})
        EXPECT_FALSE(modelNameFromRawValue(QString::fromLatin1(text)).has_value()) << text;
}
