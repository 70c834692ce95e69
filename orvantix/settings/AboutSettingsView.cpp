/*
 * Builds the About page: the program's icon, name and version line, then three buttons that open
 * the website, a mail to the contact address and the social page. Each address is read from
 * settings when the page is built, with the class defaults used while a setting is unset or blank.
 * The address is then checked; one that fails becomes an empty, invalid QUrl. A button given an
 * invalid address only logs an error when clicked.
 */
#include "AboutSettingsView.h"

#include "SettingsWidgets.h"
#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "platform/opener/DesktopOpener.h"
#include "resources/Resources.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace orvantix {

namespace {

// The content keeps this width and at least this height; the stretches above and below centre it
// vertically.
constexpr int pageWidth = 410;
constexpr int pageHeight = 120;

// The stored text is trimmed, so an unset, empty or whitespace-only setting such as "  " yields
// the fallback.
QString addressSetting(const QString& key, const QString& fallback)
{
    const QString stored = sharedDefaults().string(key).value_or(QString()).trimmed();
    return stored.isEmpty() ? fallback : stored;
}

QUrl webAddress(const QString& key, const QString& fallback)
{
    const QUrl url(addressSetting(key, fallback), QUrl::StrictMode);
    const bool isWeb = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    return url.isValid() && isWeb && !url.host().isEmpty() ? url : QUrl();
}

// The version and build number of the running program, empty where unknown.
QString applicationText(const char* property)
{
    // With no application object there is nothing to read, so both texts come out empty.
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return {};
    // A null property name means the application version; any other name reads that property. A
    // value that is not a QString, such as an integer build number, gives an empty text.
    const QVariant value = property ? app->property(property) : QVariant(QCoreApplication::applicationVersion());
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QPushButton* makeLinkButton(const QIcon& icon, const QString& title, const QUrl& url, QWidget* parent)
{
    auto* button = new QPushButton(icon, title, parent);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(url.toString());
    // The address and title are captured by value, so a setting changed after the page is built
    // takes effect only when a new page is built.
    QObject::connect(button, &QPushButton::clicked, button, [url, title] {
        if (!url.isValid()) {
            appLog().error(QStringLiteral("\"%1\" has no usable address").arg(title));
            return;
        }
        // What the opening does is the desktop's concern; the page stays.
        if (!platform::DesktopOpener::instance().openUrl(url))
            appLog().error(QStringLiteral("Could not open %1").arg(url.toString()));
    });
    return button;
}

} // namespace

QString AboutSettingsView::versionLine(const QString& version, const QString& build)
{
    // Both values are filled in one pass, so a "%2" inside the version is not replaced by the
    // build. An empty build gives "Version 1.0 ()".
    return tr("Version %1 (%2)").arg(version, build);
}

QUrl AboutSettingsView::websiteURL()
{
    return webAddress(websiteKey, defaultWebsite);
}

QUrl AboutSettingsView::socialURL()
{
    return webAddress(socialKey, defaultSocial);
}

QUrl AboutSettingsView::contactURL()
{
    // A leading "mailto:" in any letter case is dropped first, so "MAILTO:a@b" and "a@b" give the
    // same link.
    QString address = addressSetting(contactKey, defaultContact);
    if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address = address.mid(7);
    // There must be an "@" with text on both sides and no whitespace anywhere: "a@b" passes, while
    // "@b", "a@" and "a @b" give an empty QUrl.
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || at == address.size() - 1 || address.contains(QRegularExpression(QStringLiteral("\\s"))))
        return {};
    // The address is the link's path: nothing in it becomes a header.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    return url;
}

AboutSettingsView::AboutSettingsView(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    content->setFixedWidth(pageWidth);
    content->setMinimumHeight(pageHeight);
    outer->addStretch();
    outer->addWidget(content, 0, Qt::AlignCenter);
    outer->addStretch();

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(content);
    icon->setFixedSize(90, 90);
    // The icon below is loaded from the compiled-in resources, which this makes available first.
    initResources();
    // The pixmap is rendered at the widget's device pixel ratio so that it stays sharp on
    // high-density screens.
    icon->setPixmap(QIcon(QStringLiteral(":/orvantix/icons/abouticon.svg")).pixmap(QSize(90, 90), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(icon);

    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(tr("Orvantix"), content);
    name->setFont(scaledFont(font(), 1.5, true));
    m_version = new QLabel(versionLine(applicationText(nullptr), applicationText(buildNumberProperty)), content);
    m_version->setFont(scaledFont(font(), 0.9));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* notice = new QLabel(tr("Made by the Orvantix project"), content);
    notice->setFont(scaledFont(font(), 0.85));
    texts->addStretch();
    texts->addWidget(name);
    texts->addWidget(m_version);
    texts->addSpacing(10);
    texts->addWidget(notice);
    texts->addStretch();
    header->addLayout(texts, 1);
    column->addLayout(header);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* links = new QHBoxLayout;
    links->setContentsMargins(0, 10, 0, 20);
    m_website = makeLinkButton(resourceIcon(QStringLiteral("globe")), tr("Visit Website"), websiteURL(), content);
    m_contact = makeLinkButton(resourceIcon(QStringLiteral("envelope")), tr("Contact Us"), contactURL(), content);
    m_social = makeLinkButton(resourceIcon(QStringLiteral("social")), tr("Follow us"), socialURL(), content);
    links->addStretch();
    links->addWidget(m_website);
    links->addWidget(m_contact);
    links->addWidget(m_social);
    links->addStretch();
    column->addLayout(links);
}

} // namespace orvantix
