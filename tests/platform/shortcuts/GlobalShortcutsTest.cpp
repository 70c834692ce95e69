/*
 * Tests the global-shortcut layer through a fake: reading the stored JSON form, saving to the
 * shared settings, firing key-up handlers, when keys are grabbed, moving a combination between
 * names, menu-item binding and failed grabs. It also tests the key-code table, which converts
 * between the stored codes and Qt and X keys and modifiers. Each fixture test gets fresh
 * TestSettings, a FakeGlobalShortcuts and an owner QObject for the handlers it registers. A test
 * records or clears a shortcut with setShortcut, then checks the result through shortcut, release,
 * isGrabbed, the spied signals or sharedDefaults.
 */
#include "core/AppLog.h"
#include "core/SettingsStore.h"
#include "fakes/FakeGlobalShortcuts.h"
#include "platform/shortcuts/GlobalShortcuts.h"
#include "platform/shortcuts/KeyCodeTable.h"
#include "support/TestSettings.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::platform;

namespace {

// The two names share one settings area, so the test that moves a combination can see both names
// change.
const QString todo = QStringLiteral("Capture TODO");
const QString explain = QStringLiteral("Capture Explain");
// Control-Option-T in the stored form.
const Shortcut controlOptionT{0x11, CarbonModifier::control | CarbonModifier::option};

// Members are built in declaration order and destroyed in reverse, so settings exists before the
// fake shortcuts are made and outlives them, while owner is destroyed first.
class GlobalShortcutsTest : public ::testing::Test {
protected:
    test::TestSettings settings;
    test::FakeGlobalShortcuts shortcuts;
    // Context object for handlers that should stay registered for the whole test.
    QObject owner;
};

TEST(StoredShortcut, OnlyTheJsonObjectWithTwoIntegersCounts)
{
    struct Case {
        const char* text;
        std::optional<Shortcut> expected;
    };
    // The second row shows that key order and an extra field do not matter and that key code 0 is
    // valid. Every other row fails: one field missing, 17 as a string, 17.5 not an integer, an
    // array, plain text, and empty text.
    const Case cases[] = {
        {R"({"carbonKeyCode":17,"carbonModifiers":6144})", Shortcut{17, 6144}},
        {R"({"carbonModifiers":256,"carbonKeyCode":0,"extra":true})", Shortcut{0, 256}},
        {R"({"carbonKeyCode":17})", std::nullopt},
        {R"({"carbonKeyCode":"17","carbonModifiers":6144})", std::nullopt},
        {R"({"carbonKeyCode":17.5,"carbonModifiers":6144})", std::nullopt},
        {R"([17,6144])", std::nullopt},
        {"ctrl+alt+t", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the text labels a failing case with its input.
    for (const Case& c : cases)
        EXPECT_EQ(GlobalShortcuts::parseStored(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(GlobalShortcutsTest, RecordingStoresTheJsonFormAndClearingRemovesTheEntry)
{
    shortcuts.setShortcut(todo, controlOptionT);

    // The settings value is the JSON text itself, so it is parsed back into an object to compare
    // fields rather than characters.
    const QString key = GlobalShortcuts::settingsKey(todo);
    ASSERT_TRUE(sharedDefaults().contains(key));
    const QJsonObject stored = QJsonDocument::fromJson(sharedDefaults().string(key)->toUtf8()).object();
    // 0x11 is stored as 17 and control|option as 6144, the same numbers the first parse case reads
    // back.
    EXPECT_EQ(stored, (QJsonObject{{"carbonKeyCode", 17}, {"carbonModifiers", 6144}}));
    EXPECT_EQ(shortcuts.shortcut(todo), controlOptionT);

    // Clearing removes the settings entry instead of storing an empty value, and the name then has
    // no shortcut.
    shortcuts.setShortcut(todo, std::nullopt);
    EXPECT_FALSE(sharedDefaults().contains(key));
    EXPECT_EQ(shortcuts.shortcut(todo), std::nullopt);
}

TEST_F(GlobalShortcutsTest, AHandlerFiresOnlyWhileItsNameHasAShortcut)
{
    int fired = 0;
    // The handler is registered before any shortcut exists and stays registered while the shortcut
    // is set and cleared.
    shortcuts.onKeyUp(todo, &owner, [&] { ++fired; });
    EXPECT_FALSE(shortcuts.release(todo)) << "no shortcut recorded yet";

    shortcuts.setShortcut(todo, controlOptionT);
    EXPECT_TRUE(shortcuts.release(todo));
    EXPECT_EQ(fired, 1);

    // Once the shortcut is cleared, release reports false and the counter stays at 1 although the
    // handler was never removed.
    shortcuts.setShortcut(todo, std::nullopt);
    EXPECT_FALSE(shortcuts.release(todo));
    EXPECT_EQ(fired, 1);
}

// A key is grabbed only when all three hold: the name has a shortcut, a handler's context object
// is alive, and grabbing is not paused.
TEST_F(GlobalShortcutsTest, KeysAreGrabbedOnlyWhileSomeoneListensAndNotWhilePaused)
{
    shortcuts.setShortcut(todo, controlOptionT);
    EXPECT_FALSE(shortcuts.isGrabbed(todo)) << "no handler yet";
    {
        // The listener is scoped to this block, so its destruction at the closing brace is what
        // drops the handler and the grab.
        QObject listener;
        shortcuts.onKeyUp(todo, &listener, [] {});
        EXPECT_TRUE(shortcuts.isGrabbed(todo));

        // Pausing gives up the grab without forgetting the shortcut or the handler, so unpausing
        // grabs the key again.
        shortcuts.setPaused(true);
        EXPECT_FALSE(shortcuts.isGrabbed(todo));
        shortcuts.setPaused(false);
        EXPECT_TRUE(shortcuts.isGrabbed(todo));
    }
    EXPECT_FALSE(shortcuts.isGrabbed(todo)) << "the listener is gone";
}

TEST_F(GlobalShortcutsTest, ACombinationMovesToTheNameThatRecordsItLast)
{
    int todoFired = 0;
    int explainFired = 0;
    shortcuts.onKeyUp(todo, &owner, [&] { ++todoFired; });
    shortcuts.onKeyUp(explain, &owner, [&] { ++explainFired; });
    // The spy is attached before either shortcut is recorded, so it sees every change.
    QSignalSpy changed(&shortcuts, &GlobalShortcuts::shortcutChanged);

    shortcuts.setShortcut(todo, controlOptionT);
    shortcuts.setShortcut(explain, controlOptionT);

    EXPECT_EQ(shortcuts.shortcut(todo), std::nullopt);
    EXPECT_EQ(shortcuts.shortcut(explain), controlOptionT);
    EXPECT_FALSE(shortcuts.release(todo));
    EXPECT_TRUE(shortcuts.release(explain));
    EXPECT_EQ(todoFired, 0);
    EXPECT_EQ(explainFired, 1);
    QStringList names;
    for (const auto& args : changed)
        names << args.at(0).toString();
    EXPECT_EQ(names, (QStringList{todo, explain, todo}));
}

TEST_F(GlobalShortcutsTest, ABoundMenuItemShowsTheShortcutAsItChanges)
{
    QAction item(QStringLiteral("Capture TODO"));
    // Binding keeps the item's displayed shortcut in step with the name; there is no shortcut yet,
    // so the item shows none.
    shortcuts.bindAction(&item, todo);
    EXPECT_TRUE(item.shortcut().isEmpty());

    shortcuts.setShortcut(todo, controlOptionT);
    // The stored control|option pair shows as Qt's CTRL|ALT.
    EXPECT_EQ(item.shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));

    shortcuts.setShortcut(todo, std::nullopt);
    EXPECT_TRUE(item.shortcut().isEmpty());
}

TEST_F(GlobalShortcutsTest, AGrabThatFailsIsLoggedAndReported)
{
    QStringList errors;
    // Only error-level messages are collected, so informational logging from the grab does not
    // change the count checked below.
    appLog().setSink([&](AppLog::Level level, const QString& message) {
        if (level == AppLog::Level::error)
            errors << message;
    });
    // Names listed in takenByOthers make the fake's grab fail, standing in for a combination
    // another program already holds.
    shortcuts.takenByOthers << todo;
    QSignalSpy failed(&shortcuts, &GlobalShortcuts::grabFailed);
    // A handler is needed because keys are grabbed only while someone listens, so without it
    // setShortcut would not try to grab.
    shortcuts.onKeyUp(todo, &owner, [] {});

    shortcuts.setShortcut(todo, controlOptionT);
    // The sink captures errors by reference, so it is removed before the test ends and the list
    // goes out of scope.
    appLog().setSink({});

    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(shortcuts.isGrabbed(todo));
    ASSERT_EQ(errors.size(), 1);
    // The message must name the shortcut, so the log shows which one could not be grabbed.
    EXPECT_TRUE(errors[0].contains(todo)) << errors[0].toStdString();
}

TEST(KeyCodeTable, EveryStoredKeyComesBackFromItsQtKey)
{
    int keys = 0;
    // Every code from 0 to 127 is tried, and codes with no key are skipped. Each code that has a
    // key must map back to itself from its Qt key and keypad flag, and must have an X keysym.
    for (int code = 0; code < 128; ++code) {
        const auto key = keyForCarbonCode(code);
        if (!key)
            continue;
        ++keys;
        EXPECT_EQ(carbonCodeForQtKey(key->qtKey, key->keypad), code) << code;
        EXPECT_NE(key->keysym, 0u) << code;
    }
    // The lower bound catches a table that has lost most of its entries while the round trip still
    // holds for the rest.
    EXPECT_GE(keys, 90);
}

TEST(KeyCodeTable, QtKeysMapToTheKeyOnAUsLayout)
{
    struct Case {
        int qtKey;
        bool keypad;
        std::optional<int> code;
    };
    // Shifted symbols map to the key that produces them, so Key_Exclam gives the same code as
    // Key_1. The keypad flag tells the top-row 1 from keypad 1. A modifier key alone, and
    // Key_unknown, give no code.
    const Case cases[] = {
        {Qt::Key_A, false, 0x00},     {Qt::Key_T, false, 0x11},       {Qt::Key_1, false, 0x12},
        {Qt::Key_Exclam, false, 0x12}, // Shift+1 reports "!"
        {Qt::Key_Question, false, 0x2C}, {Qt::Key_Backtab, false, 0x30}, {Qt::Key_1, true, 0x53},
        {Qt::Key_End, true, 0x77},    // keypad 1 with NumLock off
        {Qt::Key_F1, false, 0x7A},    {Qt::Key_Space, false, 0x31},   {Qt::Key_Shift, false, std::nullopt},
        {Qt::Key_unknown, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(carbonCodeForQtKey(c.qtKey, c.keypad), c.code) << std::hex << c.qtKey;
}

TEST(KeyCodeTable, ModifiersMapToQtAndX)
{
    using namespace CarbonModifier;
    EXPECT_EQ(qtModifiersForCarbon(control | option), Qt::ControlModifier | Qt::AltModifier);
    // The extra 0x0400 bit adds nothing, so only command and shift reach Qt, as Meta and Shift.
    EXPECT_EQ(qtModifiersForCarbon(command | shift | 0x0400), Qt::MetaModifier | Qt::ShiftModifier);
    // KeypadModifier has no stored counterpart and is dropped in this direction.
    EXPECT_EQ(carbonModifiersForQt(Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier), control | command);
    // Shift 1, Control 4, Alt (Mod1) 8, Super (Mod4) 64.
    EXPECT_EQ(xModifiersForCarbon(all), 1 | 4 | 8 | 64);
    EXPECT_EQ(keySequenceFor(controlOptionT), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
    // Code 0x7F with Control gives an empty sequence, so a menu item bound to it would show no
    // shortcut.
    EXPECT_TRUE(keySequenceFor(Shortcut{0x7F, control}).isEmpty());
    EXPECT_TRUE(allowedWithoutModifiers(0x60)); // F5
    // A plain letter needs a modifier, unlike the function key above.
    EXPECT_FALSE(allowedWithoutModifiers(0x11));
}

} // namespace
