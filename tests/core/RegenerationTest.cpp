/*
 * Tests parseRegeneration, which turns a posted notification into a regeneration request; the
 * notification is a name and an optional user information map built by makeRegenerationUserInfo. A
 * request exists only for a reCapture event name and a map in which each required key holds a
 * value of the expected type. The image travels as PNG bytes and is decoded into the request. The
 * asking window is kept as a pointer that reads null once the window is gone.
 */
#include "core/Regeneration.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

// Encodes a solid image of the given size as PNG bytes, the form that the cgImage entry must hold.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Builds a map with every field set, so each case below can remove or replace one entry and see
// the parse fail for that entry alone.
QVariantMap completeUserInfo(QObject* window = nullptr)
{
    PromptContext prompt;
    prompt.userRole = QStringLiteral("male");
    return makeRegenerationUserInfo("recognised", "qwen-plus", prompt, pngOf(4, 3), {"Terminal", "~"}, "Shorter",
                                    window);
}

} // namespace

TEST(Regeneration, ReadsWhatTheWindowWrote)
{
    QObject window;
    const auto request = parseRegeneration({"reCaptureSummary", completeUserInfo(&window)});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->event, ViewCEvent::reCaptureSummary);
    // The PNG bytes are decoded back into an image; its 4 by 3 size shows the decoding took place.
    EXPECT_EQ(request->image.size(), QSize(4, 3));
    EXPECT_EQ(request->appInfo, (ApplicationInfo{"Terminal", "~"}));
    // makeRegenerationUserInfo takes the recognised text before the model name, while HintInfo
    // holds the model name first.
    EXPECT_EQ(request->hint, (HintInfo{"qwen-plus", "recognised", "Shorter"}));
    EXPECT_EQ(request->window, &window);
}

TEST(Regeneration, WithoutTheAskingWindowFallsBackToNone)
{
    QVariantMap info = completeUserInfo();
    // The window entry is optional: without it the request still parses, with a null window.
    info.remove(RegenerationKey::window);
    const auto request = parseRegeneration({"reCaptureChat", info});
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->window.isNull());

    auto window = std::make_unique<QObject>();
    info = completeUserInfo(window.get());
    // The window is destroyed before parsing, and the request's window reads null; the stored
    // reference does not keep the window alive.
    window.reset();
    const auto afterClose = parseRegeneration({"reCaptureChat", info});
    ASSERT_TRUE(afterClose);
    EXPECT_TRUE(afterClose->window.isNull());
}

TEST(Regeneration, PromptIsNotRead)
{
    QVariantMap info = completeUserInfo();
    // The prompt entry is neither required nor type-checked: a missing prompt and a number in its
    // place both parse.
    info.remove(RegenerationKey::prompt);
    EXPECT_TRUE(parseRegeneration({"reCaptureSummary", info}));
    info.insert(RegenerationKey::prompt, 42);
    EXPECT_TRUE(parseRegeneration({"reCaptureSummary", info}));
}

TEST(Regeneration, DropsIncompleteOrMistypedPosts)
{
    struct Case {
        const char* what;
        QString name;
        std::optional<QVariantMap> info;
    };
    auto without = [](const QString& key) {
        QVariantMap info = completeUserInfo();
        info.remove(key);
        return info;
    };
    auto with = [](const QString& key, const QVariant& value) {
        QVariantMap info = completeUserInfo();
        info.insert(key, value);
        return info;
    };
    // "Capture Summary" names a new capture, not a regeneration, so it is refused like the unknown
    // and wrongly cased names.
    const std::vector<Case> cases = {
        {"no user information", "reCaptureSummary", std::nullopt},
        {"a new-capture name", "Capture Summary", completeUserInfo()},
        {"no event", "reCaptureTODO", completeUserInfo()},
        {"wrong case", "recaptureSummary", completeUserInfo()},
        {"appInfo missing", "reCaptureSummary", without(RegenerationKey::appInfo)},
        {"ocrText missing", "reCaptureSummary", without(RegenerationKey::ocrText)},
        {"modelName missing", "reCaptureSummary", without(RegenerationKey::modelName)},
        {"chooseInfo missing", "reCaptureSummary", without(RegenerationKey::chooseInfo)},
        {"cgImage missing", "reCaptureSummary", without(RegenerationKey::cgImage)},
        {"cgImage not an image", "reCaptureSummary", with(RegenerationKey::cgImage, QByteArray("not a png"))},
        {"cgImage a QImage", "reCaptureSummary", with(RegenerationKey::cgImage, QImage(2, 2, QImage::Format_RGB32))},
        {"ocrText a number", "reCaptureSummary", with(RegenerationKey::ocrText, 7)},
        {"appInfo a text", "reCaptureSummary", with(RegenerationKey::appInfo, QStringLiteral("Terminal"))},
    };
    // Each case differs from a complete post in one respect, so the message names the rule that
    // failed.
    for (const Case& c : cases)
        EXPECT_FALSE(parseRegeneration({c.name, c.info})) << c.what;
}
