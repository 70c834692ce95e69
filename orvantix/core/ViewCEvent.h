#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace orvantix {

// The event of a capture. The ordinal is the scene index used by the menu tags
// and the capture task's dispatch; the raw value is the notification name.
enum class ViewCEvent {
    captureTODO,
    captureExplain,
    captureSummary,
    captureRephrase,
    captureTranslate,
    captureChat,
    capturePrompt,
    reCaptureExplain,
    reCaptureSummary,
    reCaptureRephrase,
    reCaptureTranslate,
    reCaptureChat,
    reCapturePrompt,
};

inline constexpr int viewCEventCount = 13;

QString rawValue(ViewCEvent event);
// The event whose raw value equals `text` exactly (case-sensitive, untrimmed).
std::optional<ViewCEvent> viewCEventFromRawValue(QStringView text);

constexpr int sceneIndex(ViewCEvent event) { return static_cast<int>(event); }
constexpr bool isRegeneration(ViewCEvent event) { return sceneIndex(event) >= 7; }

// All thirteen events in order.
const std::array<ViewCEvent, 13>& allViewCEvents();
// The seven new-capture events (menu tags 0 to 6).
const std::array<ViewCEvent, 7>& captureEvents();
// The six regeneration events.
const std::array<ViewCEvent, 6>& reCaptureEvents();

// The regeneration event of a new-capture scene; none for TODO.
std::optional<ViewCEvent> regenerationEvent(ViewCEvent captureEvent);
// The new-capture event of the same scene (identity for new captures).
ViewCEvent newCaptureEvent(ViewCEvent event);

// The seven global-shortcut names, in the order the shortcut registration and
// the Shortcuts tab walk them (not the scene order).
const QStringList& hotKeyNames();

} // namespace orvantix
