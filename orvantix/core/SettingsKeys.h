#pragma once

#include "ModelName.h"

#include <QString>
#include <array>
#include <chrono>
#include <optional>

namespace orvantix {

// Every key of the settings store.
namespace SettingsKey {
inline const QString modelName = QStringLiteral("model.name");
inline const QString aiOutputLanguage = QStringLiteral("aiOutputLanguage");
inline const QString isProxyEnabled = QStringLiteral("isProxyEnabled");
inline const QString proxyIP = QStringLiteral("proxyIP");
inline const QString proxyPort = QStringLiteral("proxyPort");
inline const QString todoSaveOption = QStringLiteral("todo.saveOption");
inline const QString chatStyle = QStringLiteral("chat.style");
inline const QString morning = QStringLiteral("Morning");
inline const QString afternoon = QStringLiteral("Afternoon");
inline const QString evening = QStringLiteral("Evening");
inline const QString hasShownOnboarding = QStringLiteral("hasShownOnboarding");
inline const QString movingOpacity = QStringLiteral("movingOpacity");
inline const QString answerMaxSize = QStringLiteral("answer.maxSize");
inline const QString captureIdleReleaseDelay = QStringLiteral("capture.idleReleaseDelay");
} // namespace SettingsKey

// The language the answers are asked in; the raw value is the English name.
enum class AIOutputLanguage {
    english,
    simplifiedChinese,
    traditionalChinese,
    spanish,
    french,
    japanese,
    korean,
    german,
    hindi,
    arabic,
    bengali,
    russian,
    portuguese,
};
QString rawValue(AIOutputLanguage language);
std::optional<AIOutputLanguage> aiOutputLanguageFromRawValue(QStringView text);
const std::array<AIOutputLanguage, 13>& allAIOutputLanguages();

// The user role offered to the model.
enum class ChatStyle { unspecified, female, male };
QString rawValue(ChatStyle style);
std::optional<ChatStyle> chatStyleFromRawValue(QStringView text);
const std::array<ChatStyle, 3>& allChatStyles();

// Where a TODO item is saved.
enum class TODOSaveOption { alwaysToCalendar, alwaysToDos, basedOnDate };
QString rawValue(TODOSaveOption option);
std::optional<TODOSaveOption> todoSaveOptionFromRawValue(QStringView text);
const std::array<TODOSaveOption, 3>& allTODOSaveOptions();

// Readers with their fallbacks for an unset key, reading the shared store at
// every call.
namespace settings {

// "model.name" as a model; "gpt-4o" while unset or unknown.
ModelName modelName();
// "aiOutputLanguage" unchanged, whether or not it is a known language;
// "English" while unset.
QString aiOutputLanguage();
// "chat.style" as the user role: "female" or "male" exactly, else "unspecified".
QString chatRole();
// The raw "todo.saveOption" text; "Always To Apple Calendar" while unset (what
// the Scene tab shows), for every reader.
QString todoSaveOptionText();

struct ProxySettings {
    bool enabled = false;
    QString host;
    qint64 port = 0;
};
ProxySettings proxy();

// The start of a day part ("Morning", "Afternoon" or "Evening") as seconds
// since 1970. While unset, or holding what is no time a picker can show, it
// is the default the Scene tab shows: 08:00, 13:00 and 18:00 UTC on
// 1 January 1970. The Scene tab and the TODO prompt read it alike, so the
// model is told the times the user sees.
double dayPartStart(const QString& key);
double defaultDayPartStart(const QString& key);
inline constexpr double defaultMorningStart = 28800;
inline constexpr double defaultAfternoonStart = 46800;
inline constexpr double defaultEveningStart = 64800;

// The opacity of a result window while the mouse holds it.
float movingOpacity();
inline constexpr double defaultMovingOpacity = 0.7;
// The most an answer may hold, in bytes of its UTF-8 text: "answer.maxSize"
// when it holds a positive whole number, else 4 MB.
qint64 maximumAnswerSize();
inline constexpr qint64 defaultMaximumAnswerSize = 4 * 1024 * 1024;
// How long the program waits, once the last result window has closed and no
// capture is under way, before it releases what it prepared for captures:
// "capture.idleReleaseDelay" in seconds when it holds a whole number from 0
// up, else three minutes.
std::chrono::seconds idleReleaseDelay();
inline constexpr std::chrono::seconds defaultIdleReleaseDelay{180};

// Registers the in-memory defaults (called once at start-up).
void registerDefaults();

} // namespace settings
} // namespace orvantix
