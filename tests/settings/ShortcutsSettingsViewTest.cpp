/*
 * Tests the page on which the capture shortcuts are recorded: one recorder per capture name in a
 * fixed order, each with a matching form label; a recorded key stored as JSON under
 * "shortcuts/<name>" and handed to the global shortcuts; clearing it again; and the note that
 * tells how far global shortcuts reach. The fixture keeps a raw pointer to the fake
 * GlobalShortcuts it installs, so tests can set its reach and read what it bound. TearDown
 * installs a fresh fake before the page fixture's own teardown, and the pointer is not used after
 * that.
 */
#include "PageTestTools.h"
#include "core/ViewCEvent.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/ShortcutRecorder.h"
#include "settings/ShortcutsSettingsView.h"

#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace orvantix;

namespace {

// One name serves both as the recorder's name and as the last part of its settings key,
// "shortcuts/Capture Explain".
const QString explain = QStringLiteral("Capture Explain");

class ShortcutsSettingsViewTest : public test::PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        shortcuts = new test::FakeGlobalShortcuts;
        // Ownership passes to setInstance through the unique_ptr, while the fixture keeps the raw
        // pointer for the checks.
        platform::GlobalShortcuts::setInstance(std::unique_ptr<platform::GlobalShortcuts>(shortcuts));
    }
    void TearDown() override
    {
        platform::GlobalShortcuts::setInstance(std::make_unique<test::FakeGlobalShortcuts>());
        PageFixture::TearDown();
    }

    // A linear search by name that returns null when no recorder has it, so callers assert before
    // using the result.
    static platform::ShortcutRecorder* recorderFor(const ShortcutsSettingsView& page, const QString& name)
    {
        for (platform::ShortcutRecorder* recorder : page.recorders()) {
            if (recorder->name() == name)
                return recorder;
        }
        return nullptr;
    }

    test::FakeGlobalShortcuts* shortcuts = nullptr;
};

TEST_F(ShortcutsSettingsViewTest, OneEmptyRecorderPerNameInTheNamesOrder)
{
    ShortcutsSettingsView page;
    page.show();
    QStringList names;
    QStringList labels;
    for (platform::ShortcutRecorder* recorder : page.recorders()) {
        names << recorder->name();
        // Each recorder starts empty and shows "Record Shortcut".
        EXPECT_EQ(recorder->text(), QStringLiteral("Record Shortcut")) << recorder->name().toStdString();
        // Each label is found through the QFormLayout of the recorder's parent, so a recorder
        // placed outside a form fails the ASSERT instead of crashing on the cast.
        auto* form = qobject_cast<QFormLayout*>(recorder->parentWidget()->layout());
        ASSERT_NE(form, nullptr);
        labels << qobject_cast<QLabel*>(form->labelForField(recorder))->text();
    }
    const QStringList order{"Capture TODO",      "Capture Explain",  "Capture Chat",  "Capture Summary",
                            "Capture Translate", "Capture Rephrase", "Capture Prompt"};
    EXPECT_EQ(names, order);
    EXPECT_EQ(labels, order);
    // Building and showing the page writes nothing.
    EXPECT_FALSE(test::settingsFileExists());
}

TEST_F(ShortcutsSettingsViewTest, ARecordedShortcutIsStoredInTheFormTheShellReadsAndClearedAgain)
{
    auto page = std::make_unique<ShortcutsSettingsView>();
    page->show();
    platform::ShortcutRecorder* recorder = recorderFor(*page, explain);
    ASSERT_NE(recorder, nullptr);
    // The push button starts recording, and the one key click with Ctrl and Alt ends it.
    QTest::mouseClick(recorder->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_FALSE(recorder->isRecording());

    const auto stored = sharedDefaults().string(QStringLiteral("shortcuts/Capture Explain"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(stored->toUtf8()).object(),
              (QJsonObject{{"carbonKeyCode", 14}, {"carbonModifiers", 4096 | 2048}}));
    EXPECT_EQ(shortcuts->shortcut(explain), (platform::Shortcut{14, 4096 | 2048}));

    // Shown again when the tab is drawn afresh.
    page = std::make_unique<ShortcutsSettingsView>();
    recorder = recorderFor(*page, explain);
    const QString shown = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E).toString(QKeySequence::NativeText);
    EXPECT_EQ(recorder->text(), shown);
    EXPECT_EQ(recorderFor(*page, QStringLiteral("Capture TODO"))->text(), QStringLiteral("Record Shortcut"));

    // The clear button removes the entry.
    page->show();
    QTest::mouseClick(recorder->findChild<QToolButton*>(), Qt::LeftButton);
    EXPECT_FALSE(sharedDefaults().contains(QStringLiteral("shortcuts/Capture Explain")));
    EXPECT_EQ(recorder->text(), QStringLiteral("Record Shortcut"));
}

TEST_F(ShortcutsSettingsViewTest, ANoteSaysHowFarTheShortcutsReachWhereNotEverywhere)
{
    using Reach = platform::GlobalShortcuts::Reach;
    struct Case {
        Reach reach;
        const char* words; // nullptr: no note
    };
    const Case cases[] = {
        {Reach::everywhere, nullptr},
        {Reach::throughDesktop, "binds these shortcuts through its portal"},
        {Reach::x11WindowsOnly, "only while an X11 window has the keyboard"},
        {Reach::nowhere, "not available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reach));
        // The reach is set before each page is built, and the page is shown so that the label's
        // visibility can be checked; with no words, the note must stay hidden.
        shortcuts->reachNow = c.reach;
        ShortcutsSettingsView page;
        page.show();
        EXPECT_EQ(page.noteLabel()->isVisible(), c.words != nullptr);
        if (c.words) {
            EXPECT_TRUE(page.noteLabel()->text().contains(QString::fromUtf8(c.words)))
                << page.noteLabel()->text().toStdString();
        }
    }
}

} // namespace
