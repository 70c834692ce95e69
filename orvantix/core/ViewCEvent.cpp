/*
 * Maps each capture event to its notification name and back, and lists events by kind. It pairs
 * each new-capture scene with its regeneration by ordinal: new captures are 0 to 6, and
 * regenerations of Explain through Prompt are 7 to 12. This makes the pairing a fixed offset of 6.
 */
#include "ViewCEvent.h"

namespace orvantix {

namespace {

// Indexed by ordinal, so the order must match the enum; the size ties it to viewCEventCount.
const std::array<const char*, viewCEventCount> rawValues = {
    "Capture TODO",      "Capture Explain",    "Capture Summary",    "Capture Rephrase",
    "Capture Translate", "Capture Chat",       "Capture Prompt",     "reCaptureExplain",
    "reCaptureSummary",  "reCaptureRephrase",  "reCaptureTranslate", "reCaptureChat",
    "reCapturePrompt",
};

} // namespace

QString rawValue(ViewCEvent event)
{
    // The event must be one of the thirteen enumerators, since the ordinal is used as an index.
    return QString::fromLatin1(rawValues[static_cast<size_t>(event)]);
}

std::optional<ViewCEvent> viewCEventFromRawValue(QStringView text)
{
    // A linear scan over the thirteen names; the first exact match wins.
    for (ViewCEvent event : allViewCEvents()) {
        if (text == QLatin1String(rawValues[static_cast<size_t>(event)]))
            return event;
    }
    return std::nullopt;
}

const std::array<ViewCEvent, 13>& allViewCEvents()
{
    // Built once from ordinals 0 to 12.
    static const std::array<ViewCEvent, 13> events = [] {
        std::array<ViewCEvent, 13> all{};
        for (int i = 0; i < viewCEventCount; ++i)
            all[static_cast<size_t>(i)] = static_cast<ViewCEvent>(i);
        return all;
    }();
    return events;
}

const std::array<ViewCEvent, 7>& captureEvents()
{
    static const std::array<ViewCEvent, 7> events = {
        ViewCEvent::captureTODO,      ViewCEvent::captureExplain, ViewCEvent::captureSummary,
        ViewCEvent::captureRephrase,  ViewCEvent::captureTranslate, ViewCEvent::captureChat,
        ViewCEvent::capturePrompt,
    };
    return events;
}

const std::array<ViewCEvent, 6>& reCaptureEvents()
{
    static const std::array<ViewCEvent, 6> events = {
        ViewCEvent::reCaptureExplain,   ViewCEvent::reCaptureSummary, ViewCEvent::reCaptureRephrase,
        ViewCEvent::reCaptureTranslate, ViewCEvent::reCaptureChat,    ViewCEvent::reCapturePrompt,
    };
    return events;
}

std::optional<ViewCEvent> regenerationEvent(ViewCEvent captureEvent)
{
    const int index = sceneIndex(captureEvent);
    if (index >= 1 && index <= 6)
        return static_cast<ViewCEvent>(index + 6);
    return std::nullopt;
}

ViewCEvent newCaptureEvent(ViewCEvent event)
{
    // For example, reCaptureChat (11) becomes 11 − 6 = 5, which is captureChat.
    return isRegeneration(event) ? static_cast<ViewCEvent>(sceneIndex(event) - 6) : event;
}

const QStringList& hotKeyNames()
{
    // Chat comes third here, ahead of Summary, unlike the scene order.
    static const QStringList names = {
        QStringLiteral("Capture TODO"),      QStringLiteral("Capture Explain"),
        QStringLiteral("Capture Chat"),      QStringLiteral("Capture Summary"),
        QStringLiteral("Capture Translate"), QStringLiteral("Capture Rephrase"),
        QStringLiteral("Capture Prompt"),
    };
    return names;
}

} // namespace orvantix
