/*
 * Tests the About page: the version line built from the application version and a build-number
 * property, and the three buttons that open a website, a mail address and a social profile. The
 * fixture routes http, https and mailto to a UrlCatcher through QDesktopServices, so every opened
 * URL is recorded and not passed on. TearDown unregisters those handlers and resets the version
 * and the property on qApp, because both outlive each test. Stored settings can replace each
 * address, and the tests check which stored values are opened, which are rewritten and which are
 * refused with one logged error.
 */
#include "PageTestTools.h"
#include "settings/AboutSettingsView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

using namespace orvantix;

namespace {

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs are added in the order the buttons are clicked; the tests clear the list before each
    // case.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this slot by the name "open" given in SetUp, so it must stay a slot
    // and keep that name, which also needs Q_OBJECT and the moc include at the end.
    void open(const QUrl& url) { opened << url; }
};

class AboutSettingsViewTest : public test::PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // All three schemes the buttons use are caught; without this a click would reach the real
        // desktop.
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    void TearDown() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // The version and the property are set on the application object, which lives longer than
        // the test, so both are cleared here.
        QCoreApplication::setApplicationVersion(QString());
        qApp->setProperty(AboutSettingsView::buildNumberProperty, QVariant());
        PageFixture::TearDown();
    }

    // The catcher is registered as a handler in SetUp and unregistered in TearDown before it is
    // destroyed.
    UrlCatcher catcher;
};

TEST_F(AboutSettingsViewTest, TheVersionLineShowsVersionAndBuildWithEmptyPlacesForMissingOnes)
{
    EXPECT_EQ(AboutSettingsView::versionLine("1.2", "34"), QStringLiteral("Version 1.2 (34)"));
    // An empty build number still prints its parentheses.
    EXPECT_EQ(AboutSettingsView::versionLine("1.2", ""), QStringLiteral("Version 1.2 ()"));

    struct Case {
        QVariant build;
        const char* shown;
    };
    const Case cases[] = {
        {QStringLiteral("34"), "Version 1.2 (34)"},
        {QVariant(), "Version 1.2 ()"},
        {QVariant(34), "Version 1.2 ()"}, // not a text
    };
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
    // A new page is built after each property change, because the label is filled when the page is
    // constructed.
    for (const Case& c : cases) {
        qApp->setProperty(AboutSettingsView::buildNumberProperty, c.build);
        AboutSettingsView page;
        EXPECT_EQ(page.versionLabel()->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(AboutSettingsViewTest, TheButtonsOpenTheProjectsAddressesAndThePageStays)
{
    QWidget window;
    // The window owns the page and deletes it with itself.
    auto* page = new AboutSettingsView(&window);
    window.show();
    QTest::mouseClick(page->websiteButton(), Qt::LeftButton);
    QTest::mouseClick(page->contactButton(), Qt::LeftButton);
    QTest::mouseClick(page->socialButton(), Qt::LeftButton);

    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl("https://orvantix.example/"), QUrl("mailto:hello@orvantix.example"),
                                           QUrl("https://social.orvantix.example/@orvantix")}));
    // Opening addresses leaves the page's window on screen.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(test::settingsFileExists()) << "the page writes nothing";
}

TEST_F(AboutSettingsViewTest, TheAddressesComeFromTheSettingsWhenTheyAreOfTheirKind)
{
    struct Case {
        QString key;
        const char* stored;
        const char* opened; // nullptr: the button opens nothing and logs why
    };
    // An empty value falls back to the built-in address, a contact without a scheme gets mailto:
    // put in front, and one already starting with mailto: is opened as it is.
    const Case cases[] = {
        {AboutSettingsView::websiteKey, "https://orvantix.example.org/docs", "https://orvantix.example.org/docs"},
        {AboutSettingsView::websiteKey, "", "https://orvantix.example/"},
        {AboutSettingsView::websiteKey, "file:///etc/passwd", nullptr},
        {AboutSettingsView::websiteKey, "javascript:alert(1)", nullptr},
        {AboutSettingsView::socialKey, "http://social.example.net/@team", "http://social.example.net/@team"},
        {AboutSettingsView::contactKey, "team@example.net", "mailto:team@example.net"},
        {AboutSettingsView::contactKey, "mailto:team@example.net", "mailto:team@example.net"},
        {AboutSettingsView::contactKey, "nobody", nullptr},
        {AboutSettingsView::contactKey, "team@example.net?attach=/etc/passwd", "mailto:team@example.net%3Fattach=/etc/passwd"},
    };
    for (const Case& c : cases) {
        test::TestSettings fresh;
        sharedDefaults().setValue(c.key, QString::fromLatin1(c.stored));
        catcher.opened.clear();
        // The error list is cleared so the count below covers this case only.
        errors.clear();
        AboutSettingsView page;
        // Any key that is neither the website nor the contact key selects the social button.
        QPushButton* button = c.key == AboutSettingsView::websiteKey   ? page.websiteButton()
                              : c.key == AboutSettingsView::contactKey ? page.contactButton()
                                                                       : page.socialButton();
        QTest::mouseClick(button, Qt::LeftButton);
        if (c.opened) {
            ASSERT_EQ(catcher.opened.size(), 1) << c.stored;
            EXPECT_EQ(catcher.opened[0].toString(QUrl::FullyEncoded), QString::fromLatin1(c.opened)) << c.stored;
            // In the last case the "?" is encoded as %3F in the path, so the opened URL has no
            // query.
            EXPECT_TRUE(catcher.opened[0].query().isEmpty()) << c.stored;
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty()) << c.stored;
            // Each refused value (a file URL, a javascript URL and a contact without "@") logs
            // exactly one error.
            EXPECT_EQ(errors.size(), 1) << c.stored;
        }
    }
}

} // namespace

#include "AboutSettingsViewTest.moc"
