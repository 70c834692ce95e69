/*
 * Tests the General page: its defaults on a fresh account, the output-language and model pickers,
 * the proxy toggle with its address and port fields, and the launch-at-login toggle. The helpers
 * send real mouse and key events, so the page reacts as it would to a user, and each new page
 * reads the stored settings afresh. Most tests use the launchAtLogin object from the fixture,
 * whose enabled, requests and failing fields set the reported state, record requested changes and
 * refuse them. The last test clears the instance and checks the autostart entry file itself.
 */
#include "PageTestTools.h"
#include "core/SettingsKeys.h"
#include "settings/GeneralSettingsView.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QStyleOptionButton>

using namespace orvantix;

namespace {

// Clicks the centre of the area the style treats as the box's click area. The widget's own centre
// can lie outside that area when the box is wider than its indicator and label, and a click there
// would not toggle it.
void click(QCheckBox* box)
{
    QStyleOptionButton option;
    // initFrom copies the box's geometry, state and direction into the option, so the style
    // measures this box.
    option.initFrom(box);
    const QRect target = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, target.center());
}

// Selects the field's text and types `text` over it.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    // keyClicks with an empty text sends no keys and would leave the old text, so Backspace clears
    // the selection instead.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

class GeneralSettingsViewTest : public test::PageFixture {
protected:
    std::unique_ptr<GeneralSettingsView> openPage()
    {
        auto page = std::make_unique<GeneralSettingsView>();
        page->show();
        return page;
    }
};

TEST_F(GeneralSettingsViewTest, AFreshAccountShowsTheDefaultsAndStoresNothing)
{
    // The toggle's state is taken from the system object, not from a stored setting, so it is set
    // before the page opens.
    launchAtLogin->enabled = true;
    const auto page = openPage();

    EXPECT_TRUE(page->launchAtLoginToggle()->isChecked()) << "as the system reports it";
    EXPECT_EQ(page->outputLanguagePicker()->currentText(), QStringLiteral("English"));
    EXPECT_EQ(page->modelPicker()->currentText(), QStringLiteral("gpt-4o"));
    EXPECT_FALSE(page->proxyToggle()->isChecked());
    // The proxy fields stay hidden while the proxy is off; isVisible can be true only because
    // openPage shows the page.
    EXPECT_FALSE(page->proxyAddressField()->isVisible());
    EXPECT_FALSE(page->proxyPortField()->isVisible());

    EXPECT_EQ(test::itemTitles(page->outputLanguagePicker()),
              (QStringList{"English", "Simplified Chinese", "Traditional Chinese", "Spanish", "French", "Japanese",
                           "Korean", "German", "Hindi", "Arabic", "Bengali", "Russian", "Portuguese"}));
    EXPECT_EQ(test::itemTitles(page->modelPicker()), (QStringList{"gpt-4o", "gemini-1.5-flash", "qwen-plus"}));
    // Showing the page sends no change to the system.
    EXPECT_TRUE(launchAtLogin->requests.empty());
    EXPECT_FALSE(test::settingsFileExists());
}

TEST_F(GeneralSettingsViewTest, EachControlStoresWhatTheRequestsThenRead)
{
    const auto page = openPage();

    test::choose(page->outputLanguagePicker(), QStringLiteral("Japanese"));
    EXPECT_EQ(sharedDefaults().string(SettingsKey::aiOutputLanguage), QStringLiteral("Japanese"));
    EXPECT_EQ(settings::aiOutputLanguage(), QStringLiteral("Japanese"));

    test::choose(page->modelPicker(), QStringLiteral("qwen-plus"));
    EXPECT_EQ(sharedDefaults().string(SettingsKey::modelName), QStringLiteral("qwen-plus"));
    // The stored name "qwen-plus" is read back as the enum value ModelName::qwen.
    EXPECT_EQ(settings::modelName(), ModelName::qwen);

    // The proxy rows appear with an empty address and port 0.
    click(page->proxyToggle());
    ASSERT_TRUE(page->proxyAddressField()->isVisible());
    ASSERT_TRUE(page->proxyPortField()->isVisible());
    EXPECT_EQ(page->proxyAddressField()->text(), QString());
    // With nothing stored the port field shows 0.
    EXPECT_EQ(page->proxyPortField()->text(), QStringLiteral("0"));
    typeInto(page->proxyAddressField(), QStringLiteral("10.0.0.1"));
    typeInto(page->proxyPortField(), QStringLiteral("8080"));

    const settings::ProxySettings proxy = settings::proxy();
    EXPECT_TRUE(proxy.enabled);
    EXPECT_EQ(proxy.host, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(proxy.port, 8080);
    // The file holds a Boolean and an integer, not quoted texts.
    const QByteArray file = test::settingsFileBytes();
    // The port is matched as an unquoted 8080 and the flag as true, so the types written are
    // checked and not only the values read back.
    EXPECT_TRUE(file.contains("isProxyEnabled=true\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("proxyPort=8080\n")) << file.toStdString();

    // Off again: the rows go, what was typed stays stored and comes back.
    click(page->proxyToggle());
    // Turning the proxy off clears only the flag; the host and port stay stored, so turning it on
    // again fills the fields.
    EXPECT_FALSE(settings::proxy().enabled);
    EXPECT_FALSE(page->proxyAddressField()->isVisible());
    EXPECT_EQ(settings::proxy().host, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(settings::proxy().port, 8080);
    click(page->proxyToggle());
    EXPECT_EQ(page->proxyAddressField()->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(page->proxyPortField()->text(), QStringLiteral("8080"));

    // Another page, drawn afresh, shows what is stored.
    const auto again = openPage();
    EXPECT_EQ(again->outputLanguagePicker()->currentText(), QStringLiteral("Japanese"));
    EXPECT_EQ(again->modelPicker()->currentText(), QStringLiteral("qwen-plus"));
    EXPECT_TRUE(again->proxyToggle()->isChecked());
    EXPECT_TRUE(again->proxyPortField()->isVisible());
}

TEST_F(GeneralSettingsViewTest, TheAddressIsStoredAsTypedAndThePortOnlyWhenItReadsAsANumber)
{
    // The proxy is stored as on before the page opens, so both fields are visible from the start.
    sharedDefaults().setValue(SettingsKey::isProxyEnabled, true);
    sharedDefaults().setValue(SettingsKey::proxyPort, 3128);
    const auto page = openPage();

    for (const QString& address : {QStringLiteral("10.0.0.1"), QStringLiteral("proxy.lan"),
                                   QStringLiteral("no address at all"), QStringLiteral(" ")}) {
        typeInto(page->proxyAddressField(), address);
        // The address is stored exactly as typed, even a single space.
        EXPECT_EQ(sharedDefaults().string(SettingsKey::proxyIP), address);
    }

    struct Case {
        const char* typed;
        qint64 stored;     // the port stored afterwards
        const char* shown; // the field once editing ends
    };
    // The cases run in order and share one page, so "abc" and "" keep the 8080 stored by the first
    // case.
    const Case cases[] = {
        {"8080", 8080, "8080"},
        {"abc", 8080, "8080"},   // unreadable: the stored port stays and comes back
        {"", 8080, "8080"},
        {"65536", 65536, "65536"}, // the page checks nothing; requests do
        {"-1", -1, "-1"},
        {"80x", 80, "80"},       // "80" was read before the "x"
    };
    for (const Case& c : cases) {
        typeInto(page->proxyPortField(), QString::fromLatin1(c.typed));
        // Return ends editing, and the field is then rewritten from the stored port, which is why
        // "80x" shows 80.
        QTest::keyClick(page->proxyPortField(), Qt::Key_Return);
        EXPECT_EQ(settings::proxy().port, c.stored) << c.typed;
        EXPECT_EQ(page->proxyPortField()->text(), QString::fromLatin1(c.shown)) << c.typed;
    }
}

TEST_F(GeneralSettingsViewTest, StoredValuesThePickersDoNotOfferAreLeftAloneUntilTheUserPicks)
{
    struct Case {
        const char* key;
        const char* stored;
        int shownIndex;       // -1: the stored model is named, nothing is selected
        const char* shown;
    };
    // "qwen-max" is not among the three offered models, yet it is named in the placeholder with
    // nothing selected. An unknown model or language selects the first item and stores nothing.
    // Matching is case-sensitive, so "english" falls back too.
    const Case cases[] = {
        {"model.name", "qwen-max", -1, "qwen-max"},
        {"model.name", "no-such-model", 0, "gpt-4o"},
        {"aiOutputLanguage", "Klingon", 0, "English"},
        {"aiOutputLanguage", "english", 0, "English"},
    };
    for (const Case& c : cases) {
        test::TestSettings fresh;
        sharedDefaults().setValue(QString::fromLatin1(c.key), QString::fromLatin1(c.stored));
        const QByteArray before = test::settingsFileBytes();
        const auto page = openPage();
        QComboBox* picker = QString::fromLatin1(c.key) == SettingsKey::modelName ? page->modelPicker()
                                                                                 : page->outputLanguagePicker();
        EXPECT_EQ(picker->currentIndex(), c.shownIndex) << c.stored;
        // With no item selected the picker shows its placeholder text, so that is what gets
        // compared.
        EXPECT_EQ(picker->currentIndex() < 0 ? picker->placeholderText() : picker->currentText(),
                  QString::fromLatin1(c.shown))
            << c.stored;
        EXPECT_EQ(test::settingsFileBytes(), before) << c.stored;

        // Picking what is shown stores it.
        const QString first = picker->itemText(0);
        // Choosing the first item writes it over the value the picker did not offer.
        test::choose(picker, first);
        EXPECT_EQ(sharedDefaults().string(QString::fromLatin1(c.key)), first);
    }
    EXPECT_EQ(GeneralSettingsView::offeredModels().size(), 3u);
}

TEST_F(GeneralSettingsViewTest, TheLaunchToggleShowsWhatTheSystemHoldsAfterAChange)
{
    const auto page = openPage();
    click(page->launchAtLoginToggle());
    // The first click asks the system to turn launching at login on.
    EXPECT_EQ(launchAtLogin->requests, std::vector<bool>{true});
    EXPECT_TRUE(page->launchAtLoginToggle()->isChecked());

    // A refused change leaves the toggle as the system has it.
    launchAtLogin->failing = true;
    click(page->launchAtLoginToggle());
    EXPECT_EQ(launchAtLogin->requests, (std::vector<bool>{true, false}));
    EXPECT_TRUE(page->launchAtLoginToggle()->isChecked());
    EXPECT_FALSE(test::settingsFileExists()) << "the state is not a setting";
}

TEST_F(GeneralSettingsViewTest, TheLaunchToggleWritesAndRemovesTheAutostartEntry)
{
    platform::LaunchAtLogin::setInstance(nullptr); // the desktop's own autostart folder
    // The entry is removed first so the toggle starts unchecked whatever an earlier run left
    // behind.
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/orvantix.desktop");
    QFile::remove(entry);

    const auto page = openPage();
    EXPECT_FALSE(page->launchAtLoginToggle()->isChecked());
    click(page->launchAtLoginToggle());
    EXPECT_TRUE(QFile::exists(entry));
    // A new page reads the state from the entry file, so it agrees with the click.
    EXPECT_TRUE(openPage()->launchAtLoginToggle()->isChecked());

    click(page->launchAtLoginToggle());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(openPage()->launchAtLoginToggle()->isChecked());
    // Writing and removing the entry logged no error.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
