#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace orvantix {

// The About page of the settings window: the program's icon, name, version
// and maker, and buttons that open the website, a mail to the contact address
// and the social page.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    // The addresses are settings, so that a distribution or a fork can point
    // them elsewhere; while unset (or empty) the project's own apply.
    static inline const QString websiteKey = QStringLiteral("about.websiteURL");
    static inline const QString contactKey = QStringLiteral("about.contactEmail");
    static inline const QString socialKey = QStringLiteral("about.socialURL");
    static inline const QString defaultWebsite = QStringLiteral("https://orvantix.example/");
    static inline const QString defaultContact = QStringLiteral("hello@orvantix.example");
    static inline const QString defaultSocial = QStringLiteral("https://social.orvantix.example/@orvantix");

    // The property of the application object that holds the build number
    // shown beside the version (the version is the application's version).
    static constexpr const char* buildNumberProperty = "buildNumber";

    explicit AboutSettingsView(QWidget* parent = nullptr);

    // "Version <version> (<build>)"; a missing value leaves its place empty.
    static QString versionLine(const QString& version, const QString& build);

    // The addresses the three buttons open; invalid when the setting is not a
    // web address (http or https) or, for the contact, a mail address.
    static QUrl websiteURL();
    static QUrl contactURL();
    static QUrl socialURL();

    QLabel* versionLabel() const { return m_version; }
    QPushButton* websiteButton() const { return m_website; }
    QPushButton* contactButton() const { return m_contact; }
    QPushButton* socialButton() const { return m_social; }

private:
    QLabel* m_version;
    QPushButton* m_website;
    QPushButton* m_contact;
    QPushButton* m_social;
};

} // namespace orvantix
