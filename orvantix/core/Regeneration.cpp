/*
 * Packs and unpacks the user information of a regeneration notification. A result window builds
 * the map with makeRegenerationUserInfo and posts it under a regeneration event name.
 * parseRegeneration checks that name, reads each required key with its exact stored type, and
 * decodes the image bytes into a QImage. Keys and types must match on both sides, because any
 * mismatch makes parsing return nothing.
 */
#include "Regeneration.h"

namespace orvantix {

namespace {

template <typename T>
std::optional<T> typedValue(const QVariantMap& info, const QString& key)
{
    const auto it = info.constFind(key);
    // The stored type must match exactly. A QString stored where a QByteArray is expected fails
    // here, whereas QVariant::value alone would convert it.
    if (it == info.constEnd() || it->metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return it->value<T>();
}

} // namespace

QVariantMap makeRegenerationUserInfo(const QString& ocrText, const QString& modelName,
                                     const PromptContext& prompt, const QByteArray& pngImage,
                                     const ApplicationInfo& appInfo, const QString& chooseInfo,
                                     QObject* window)
{
    return {
        {RegenerationKey::ocrText, ocrText},
        {RegenerationKey::modelName, modelName},
        {RegenerationKey::prompt, QVariant::fromValue(prompt)},
        {RegenerationKey::cgImage, pngImage},
        {RegenerationKey::appInfo, QVariant::fromValue(appInfo)},
        {RegenerationKey::chooseInfo, chooseInfo},
        {RegenerationKey::window, QVariant::fromValue(QPointer<QObject>(window))},
    };
}

std::optional<RegenerationRequest> parseRegeneration(const Notification& notification)
{
    const auto event = viewCEventFromRawValue(notification.name);
    if (!event || !isRegeneration(*event) || !notification.userInfo)
        return std::nullopt;
    const QVariantMap& info = *notification.userInfo;

    const auto ocrText = typedValue<QString>(info, RegenerationKey::ocrText);
    const auto modelName = typedValue<QString>(info, RegenerationKey::modelName);
    const auto appInfo = typedValue<ApplicationInfo>(info, RegenerationKey::appInfo);
    const auto chooseInfo = typedValue<QString>(info, RegenerationKey::chooseInfo);
    const auto imageData = typedValue<QByteArray>(info, RegenerationKey::cgImage);
    if (!ocrText || !modelName || !appInfo || !chooseInfo || !imageData)
        return std::nullopt;

    QImage image = QImage::fromData(*imageData);
    if (image.isNull())
        return std::nullopt;

    return RegenerationRequest{
        *event,
        std::move(image),
        *appInfo,
        HintInfo{*modelName, *ocrText, *chooseInfo},
        typedValue<QPointer<QObject>>(info, RegenerationKey::window).value_or(nullptr),
    };
}

} // namespace orvantix
