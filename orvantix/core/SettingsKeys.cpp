/*
 * Gives the settings enums their stored text and reads the shared settings store with fallbacks.
 * Each enum maps to text through a table or a switch. The reverse lookup walks the enum's list of
 * all cases and compares text exactly. The readers query sharedDefaults() on every call and
 * replace unset or out-of-range values with defaults.
 */
#include "SettingsKeys.h"

#include "SettingsStore.h"

#include <cmath>

namespace orvantix {

namespace {

// The generic reverse lookup the enums share. If two cases had the same text, the first in list
// order would win.
template <typename Enum, size_t N>
std::optional<Enum> fromRawValue(const std::array<Enum, N>& cases, QStringView text)
{
    for (Enum value : cases) {
        if (rawValue(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(AIOutputLanguage language)
{
    // Indexed by ordinal, so this order must follow the enum's declaration order.
    static const std::array<const char*, 13> names = {
        "English", "Simplified Chinese", "Traditional Chinese", "Spanish", "French",
        "Japanese", "Korean", "German", "Hindi", "Arabic", "Bengali", "Russian", "Portuguese",
    };
    return QString::fromLatin1(names[static_cast<size_t>(language)]);
}

std::optional<AIOutputLanguage> aiOutputLanguageFromRawValue(QStringView text)
{
    return fromRawValue(allAIOutputLanguages(), text);
}

const std::array<AIOutputLanguage, 13>& allAIOutputLanguages()
{
    static const std::array<AIOutputLanguage, 13> all = [] {
        // Builds the list from ordinals 0 to 12. This assumes the enum values run contiguously
        // from zero and that 13 matches the number of cases.
        std::array<AIOutputLanguage, 13> cases{};
        for (size_t i = 0; i < cases.size(); ++i)
            cases[i] = static_cast<AIOutputLanguage>(i);
        return cases;
    }();
    return all;
}

QString rawValue(ChatStyle style)
{
    switch (style) {
    case ChatStyle::unspecified: return QStringLiteral("unspecified");
    case ChatStyle::female: return QStringLiteral("female");
    case ChatStyle::male: return QStringLiteral("male");
    }
    // Reached only for a value outside the named cases, such as one cast from an integer; it gives
    // an empty string.
    return {};
}

std::optional<ChatStyle> chatStyleFromRawValue(QStringView text)
{
    return fromRawValue(allChatStyles(), text);
}

const std::array<ChatStyle, 3>& allChatStyles()
{
    static const std::array<ChatStyle, 3> all = {ChatStyle::unspecified, ChatStyle::female, ChatStyle::male};
    return all;
}

QString rawValue(TODOSaveOption option)
{
    switch (option) {
    case TODOSaveOption::alwaysToCalendar: return QStringLiteral("Always To Apple Calendar");
    case TODOSaveOption::alwaysToDos: return QStringLiteral("Always To Apple Reminders");
    case TODOSaveOption::basedOnDate: return QStringLiteral("Enddates to Calendar, others to Reminders");
    }
    return {};
}

std::optional<TODOSaveOption> todoSaveOptionFromRawValue(QStringView text)
{
    return fromRawValue(allTODOSaveOptions(), text);
}

const std::array<TODOSaveOption, 3>& allTODOSaveOptions()
{
    static const std::array<TODOSaveOption, 3> all = {
        TODOSaveOption::alwaysToCalendar, TODOSaveOption::alwaysToDos, TODOSaveOption::basedOnDate};
    return all;
}

namespace settings {

ModelName modelName()
{
    const auto text = sharedDefaults().string(SettingsKey::modelName);
    // An unset name and an unknown identifier both fall back to gpt-4o.
    if (!text)
        return ModelName::gpt4o;
    return modelNameFromRawValue(*text).value_or(ModelName::gpt4o);
}

QString aiOutputLanguage()
{
    return sharedDefaults().string(SettingsKey::aiOutputLanguage).value_or(rawValue(AIOutputLanguage::english));
}

QString chatRole()
{
    // Any other stored text, including a different case such as "Female", becomes "unspecified".
    const QString style = sharedDefaults().string(SettingsKey::chatStyle).value_or(QString());
    if (style == rawValue(ChatStyle::female) || style == rawValue(ChatStyle::male))
        return style;
    return rawValue(ChatStyle::unspecified);
}

QString todoSaveOptionText()
{
    return sharedDefaults().string(SettingsKey::todoSaveOption).value_or(rawValue(TODOSaveOption::alwaysToCalendar));
}

ProxySettings proxy()
{
    const SettingsStore& store = sharedDefaults();
    // The host falls back to an empty string when unset.
    return {store.boolean(SettingsKey::isProxyEnabled), store.string(SettingsKey::proxyIP).value_or(QString()),
            store.integer(SettingsKey::proxyPort)};
}

double defaultDayPartStart(const QString& key)
{
    if (key == SettingsKey::afternoon)
        return defaultAfternoonStart;
    if (key == SettingsKey::evening)
        return defaultEveningStart;
    // Any key other than Afternoon or Evening, Morning included, gets the morning default of 28800
    // seconds, which is 08:00.
    return defaultMorningStart;
}

double dayPartStart(const QString& key)
{
    // About the year 5000: beyond what a date picker shows.
    constexpr double latestShown = 1e11;
    const std::optional<double> stored = sharedDefaults().readNumber(key);
    // The negated comparison also rejects NaN, since every comparison with NaN is false. A stored
    // 2e11 and a NaN both give the default.
    if (!stored || !(std::abs(*stored) < latestShown))
        return defaultDayPartStart(key);
    return *stored;
}

float movingOpacity()
{
    return sharedDefaults().floatNumber(SettingsKey::movingOpacity);
}

qint64 maximumAnswerSize()
{
    bool ok = false;
    const qint64 stored = sharedDefaults().value(SettingsKey::answerMaxSize).toLongLong(&ok);
    // Zero, negative and non-numeric values fall back to 4,194,304 bytes.
    return ok && stored > 0 ? stored : defaultMaximumAnswerSize;
}

std::chrono::seconds idleReleaseDelay()
{
    bool ok = false;
    const qint64 stored = sharedDefaults().value(SettingsKey::captureIdleReleaseDelay).toLongLong(&ok);
    // Unlike the answer size, zero is accepted here as a valid delay.
    return ok && stored >= 0 ? std::chrono::seconds(stored) : defaultIdleReleaseDelay;
}

void registerDefaults()
{
    // Only movingOpacity is registered here; the other readers supply their fallbacks in code.
    sharedDefaults().registerDefaults({{SettingsKey::movingOpacity, defaultMovingOpacity}});
}

} // namespace settings
} // namespace orvantix
