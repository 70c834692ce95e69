#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

namespace orvantix {

// The application window that lay under the mouse at capture time.
struct ApplicationInfo {
    QString ownerName;
    QString windowName;

    // "(ownerName: <owner>, windowName: <window>)", nothing escaped.
    QString description() const;
    friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

// The user's locale; either code may be empty.
struct UserInfo {
    QString languageCode;
    QString regionCode;

    // "(languageCode: <language>, regionCode: <region>)".
    QString description() const;
    friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

// What a regeneration reuses instead of a new capture and recognition.
struct HintInfo {
    QString modelName;
    QString ocrText;
    QString choose; // the refinement; empty for a plain regeneration

    friend bool operator==(const HintInfo&, const HintInfo&) = default;
};

// The context of one request besides the recognised text.
struct PromptContext {
    std::optional<ApplicationInfo> appInfo;
    std::optional<UserInfo> userInfo;
    std::optional<QString> userRole;
    std::optional<QString> chooseInfo;

    friend bool operator==(const PromptContext&, const PromptContext&) = default;
};

} // namespace orvantix

Q_DECLARE_METATYPE(orvantix::ApplicationInfo)
Q_DECLARE_METATYPE(orvantix::PromptContext)
