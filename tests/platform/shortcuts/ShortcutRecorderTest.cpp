/*
 * Drives a ShortcutRecorder widget with simulated key clicks and checks what it stores through a
 * FakeGlobalShortcuts installed as the global instance. SetUp installs the fake before building
 * the recorder and keeps a raw pointer to it, because ownership moves into GlobalShortcuts. While
 * a recorder records, the global shortcuts are paused; finishing, cancelling, clearing or stopping
 * resumes them. Only one recorder records at a time, and starting a second one stops the first.
 */
#include "fakes/FakeGlobalShortcuts.h"
#include "platform/shortcuts/ShortcutRecorder.h"
#include "support/TestSettings.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

const QString todo = QStringLiteral("Capture TODO");

class ShortcutRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<test::FakeGlobalShortcuts>();
        // The pointer is taken before the unique_ptr is moved away. It stays usable only while
        // this fake remains the installed instance.
        shortcuts = fake.get();
        GlobalShortcuts::setInstance(std::move(fake));
        recorder = std::make_unique<ShortcutRecorder>(todo);
        recorder->show();
    }
    // Destroys the recorder before the fixture's other members go away.
    void TearDown() override { recorder.reset(); }

    test::TestSettings settings;
    test::FakeGlobalShortcuts* shortcuts = nullptr;
    std::unique_ptr<ShortcutRecorder> recorder;
};

TEST_F(ShortcutRecorderTest, RecordsACombinationWithACommandModifier)
{
    recorder->startRecording();
    EXPECT_TRUE(shortcuts->isPaused());
    // Control+Alt+T is stored as key 0x11 with control|option, and the recording ends on the first
    // accepted combination.
    QTest::keyClick(recorder.get(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);

    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(shortcuts->isPaused());
    EXPECT_EQ(shortcuts->shortcut(todo), (Shortcut{0x11, CarbonModifier::control | CarbonModifier::option}));
    // The button shows the recorded combination in the platform's native text.
    EXPECT_EQ(recorder->text(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T).toString(QKeySequence::NativeText));
}

TEST_F(ShortcutRecorderTest, IgnoresKeysThatWouldTakeOrdinaryTyping)
{
    recorder->startRecording();
    QTest::keyClick(recorder.get(), Qt::Key_T);
    QTest::keyClick(recorder.get(), Qt::Key_T, Qt::ShiftModifier);
    // A plain letter, Shift with a letter, and a modifier key on its own are all refused, and
    // recording goes on.
    QTest::keyClick(recorder.get(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(shortcuts->shortcut(todo), std::nullopt);

    // A function key may stand alone.
    QTest::keyClick(recorder.get(), Qt::Key_F5);
    // F5 is accepted with no modifiers and is stored with a modifier value of 0.
    EXPECT_EQ(shortcuts->shortcut(todo), (Shortcut{0x60, 0}));
}

TEST_F(ShortcutRecorderTest, EscapeCancelsAndBackspaceOrTheButtonClears)
{
    // A shortcut is preset so the test can tell cancelling (keeps it) from clearing (removes it).
    shortcuts->setShortcut(todo, Shortcut{0x11, CarbonModifier::control});

    recorder->startRecording();
    QTest::keyClick(recorder.get(), Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(shortcuts->shortcut(todo).has_value());

    recorder->startRecording();
    QTest::keyClick(recorder.get(), Qt::Key_Backspace);
    // Backspace during recording removes the shortcut, and the button goes back to its empty-state
    // text.
    EXPECT_EQ(shortcuts->shortcut(todo), std::nullopt);
    EXPECT_EQ(recorder->text(), QStringLiteral("Record Shortcut"));

    shortcuts->setShortcut(todo, Shortcut{0x11, CarbonModifier::control});
    // clearShortcut removes the shortcut without a recording in progress.
    recorder->clearShortcut();
    EXPECT_EQ(shortcuts->shortcut(todo), std::nullopt);
}

TEST_F(ShortcutRecorderTest, StartingAnotherRecorderStopsTheFirst)
{
    ShortcutRecorder other(QStringLiteral("Capture Explain"));
    recorder->startRecording();
    other.startRecording();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(other.isRecording());
    // The pause holds through the switch from one recorder to the other.
    EXPECT_TRUE(shortcuts->isPaused());
    other.stopRecording();
    // Stopping the last active recorder resumes the shortcuts.
    EXPECT_FALSE(shortcuts->isPaused());
}

} // namespace
