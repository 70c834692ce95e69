#pragma once

#include "CaptureContext.h"
#include "NotificationCenter.h"
#include "ViewCEvent.h"

#include <QImage>
#include <QPointer>

namespace orvantix {

// The user-information keys of a regeneration notification.
namespace RegenerationKey {
inline const QString ocrText = QStringLiteral("ocrText");
inline const QString modelName = QStringLiteral("modelName");
inline const QString prompt = QStringLiteral("prompt");
inline const QString cgImage = QStringLiteral("cgImage");
inline const QString appInfo = QStringLiteral("appInfo");
inline const QString chooseInfo = QStringLiteral("chooseInfo");
// The result window that asked, so that the answer goes back into it.
inline const QString window = QStringLiteral("window");
} // namespace RegenerationKey

// What the capture controller needs to run a regeneration.
struct RegenerationRequest {
    ViewCEvent event;
    QImage image;
    ApplicationInfo appInfo;
    HintInfo hint;
    // The window that asked; null when the poster named none (or it is gone).
    QPointer<QObject> window;
};

// Builds the user information a result window posts with its regeneration.
QVariantMap makeRegenerationUserInfo(const QString& ocrText, const QString& modelName,
                                     const PromptContext& prompt, const QByteArray& pngImage,
                                     const ApplicationInfo& appInfo, const QString& chooseInfo,
                                     QObject* window);

// Reads a regeneration notification. Returns nothing, silently, for a name that
// is no regeneration event, a post without user information, a missing or
// mistyped key, or image data that does not decode. "prompt" is not read.
std::optional<RegenerationRequest> parseRegeneration(const Notification& notification);

} // namespace orvantix

Q_DECLARE_METATYPE(QPointer<QObject>)
