// Global shortcuts on the real X display: recorded through the recorder
// control, grabbed with XGrabKey, pressed and released with xdotool.
#include "ShellFixture.h"
#include "XTestTools.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "core/SettingsStore.h"
#include "platform/shortcuts/ShortcutRecorder.h"
#include "platform/shortcuts/x11/XcbGlobalShortcuts.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <xcb/xcb_keysyms.h>
#include <X11/keysym.h>

using namespace orvantix;
using test::settle;
using test::xdotool;

namespace {

// One string serves as the shortcut's name for its settings key and its grab, as the menu item's
// text, and as the scene name the fixture collects in `posted` when the shortcut fires.
const QString todo = QStringLiteral("Capture TODO");
const QString explain = QStringLiteral("Capture Explain");

// Installs the real X11 shortcut service in place of the fixture's fake before the delegate and
// menu are built, so recording, the menu's keys and presses made with xdotool all go through real
// key grabs on the display.
class GlobalShortcutFlowTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The raw pointer is taken before ownership moves into the global instance, so tests can
        // still query grabs; `shortcuts` is cleared because the installed instance is no longer
        // the fixture's.
        auto real = std::make_unique<platform::XcbGlobalShortcuts>();
        xcbShortcuts = real.get();
        platform::GlobalShortcuts::setInstance(std::move(real));
        shortcuts = nullptr;
        delegate = std::make_unique<AppDelegate>(AppComponents{});
        delegate->registerHotKeys();
        // The menu gets the real service, so its items follow shortcuts recorded through it; see
        // the shortcut check after recording.
        menu = std::make_unique<MenuManager>(statusItem, xcbShortcuts);
        menu->setupMenu(*delegate);
    }
    void TearDown() override
    {
        // Menu and delegate go before the fake replaces the real instance, since the menu holds a
        // raw pointer to that instance.
        menu.reset();
        delegate.reset();
        // Releases every grab before the next test.
        install<test::FakeGlobalShortcuts, platform::GlobalShortcuts>();
        ShellFixture::TearDown();
    }

    // Matches the exact item text; null when no item has it.
    QAction* menuItem(const QString& title) const
    {
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Presses Control-Alt-T and releases it, the modifiers first when asked,
    // and waits for what the release fires (a second firing would come with
    // the same key events, within a moment of the first).
    void pressAndRelease(bool modifiersFirst = false)
    {
        // Only the press here: the 150 ms pause gives a shortcut that wrongly fires on press time
        // to show up in `posted` before the check.
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+t")});
        settle(std::chrono::milliseconds(150));
        EXPECT_TRUE(posted.isEmpty()) << "nothing may fire on the press";
        // With `modifiersFirst`, the release of T arrives with no modifiers held, and the shortcut
        // must still fire.
        if (modifiersFirst) {
            xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")});
            xdotool({QStringLiteral("keyup"), QStringLiteral("t")});
        } else {
            xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+t")});
        }
        // Waits for the first firing, then settles so a duplicate firing would also be in `posted`
        // when the caller compares.
        firedAndSettled();
    }

    void firedAndSettled()
    {
        // Returns as soon as something is posted; 30 seconds is only the upper bound.
        EXPECT_TRUE(test::processEventsUntil([&] { return !posted.isEmpty(); }, std::chrono::seconds(30)))
            << "nothing fired on the release";
        settle();
    }

    platform::XcbGlobalShortcuts* xcbShortcuts = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MenuManager> menu;
};

TEST_F(GlobalShortcutFlowTest, ARecordedShortcutFiresOnceOnReleaseWhateverTheLocks)
{
    // Record Control-Alt-T for "Capture TODO" by typing it into the recorder.
    QWidget window;
    // Parented to `window`, which deletes it at the end of the test.
    auto* recorder = new platform::ShortcutRecorder(todo, &window);
    (new QVBoxLayout(&window))->addWidget(recorder);
    window.show();
    // The keystroke from xdotool reaches the recorder only once the window manager has made the
    // window active.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    recorder->startRecording();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")});
    // Recording stops by itself once a full combination has been typed.
    ASSERT_TRUE(test::processEventsUntil([&] { return !recorder->isRecording(); }, std::chrono::seconds(5)));
    window.hide();

    // The recorded shortcut is stored as a JSON string under the name's settings key.
    const auto stored = sharedDefaults().string(platform::GlobalShortcuts::settingsKey(todo));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(stored->toUtf8()).object(),
              (QJsonObject{{"carbonKeyCode", 17}, {"carbonModifiers", 4096 | 2048}}));
    // Recording updates the menu item and the X grab right away, with no restart.
    EXPECT_EQ(menuItem(todo)->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T));
    ASSERT_TRUE(xcbShortcuts->isGrabbed(todo));
    // Settles and clears so that nothing left over from the recording keystroke counts in the
    // checks below.
    settle();
    posted.clear();

    pressAndRelease();
    EXPECT_EQ(posted, QStringList{todo});

    // xdotool lets go of the modifiers before the key.
    posted.clear();
    pressAndRelease(true);
    EXPECT_EQ(posted, QStringList{todo});

    // Held for a while (auto-repeat, where the server repeats keys): still once.
    posted.clear();
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+t")});
    // 1.2 seconds is long enough for the server to send repeated presses; the release must still
    // fire just once.
    settle(std::chrono::milliseconds(1200));
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+t")});
    firedAndSettled();
    EXPECT_EQ(posted, QStringList{todo});

    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        xdotool({QStringLiteral("key"), QString::fromLatin1(lock)});
        // Mod2 and Lock are the modifier bits this test treats as Num Lock and Caps Lock; at least
        // one must be set once the lock key is pressed.
        const quint16 locks = test::xModifierState() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK);
        EXPECT_NE(locks, 0) << lock << " is on";
        posted.clear();
        pressAndRelease();
        // Pressed again to turn the lock off, so each pass has one lock on.
        xdotool({QStringLiteral("key"), QString::fromLatin1(lock)});
        EXPECT_EQ(posted, QStringList{todo}) << "with " << lock << " on";
    }
    // Both locks are off again, so later steps and tests start without them.
    EXPECT_EQ(test::xModifierState() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK), 0);

    // Cleared: the entry goes, the menu item loses its keys, nothing fires.
    recorder->clearShortcut();
    EXPECT_FALSE(sharedDefaults().contains(platform::GlobalShortcuts::settingsKey(todo)));
    EXPECT_TRUE(menuItem(todo)->shortcut().isEmpty());
    posted.clear();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+t")});
    settle();
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(GlobalShortcutFlowTest, KeysAnotherProgramHoldsAreReportedAndLeftToIt)
{
    // Another X client grabs Control-Alt-Y first.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    // Root window of the first screen, where key grabs are made.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    // The keycodes for `y` come back in a malloc'd array that the caller frees; the first one is
    // used.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_y);
    ASSERT_NE(codes, nullptr);
    const xcb_keycode_t y = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);
    const quint16 mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    // A checked request makes the other client's grab fail the test here if it does not take.
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, mods, y, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC)),
              nullptr);

    // The spy is set up first because the count is read right after `setShortcut` with no event
    // processing, so the signal has to come from inside that call.
    QSignalSpy failed(xcbShortcuts, &platform::GlobalShortcuts::grabFailed);
    xcbShortcuts->setShortcut(explain, platform::Shortcut{0x10, platform::CarbonModifier::control
                                                                    | platform::CarbonModifier::option});
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(xcbShortcuts->isGrabbed(explain));
    // The reason goes to the fixture's `errors` by name, and the whole list is printed when it is
    // missing.
    EXPECT_TRUE(errors.contains(QStringLiteral("Another program already uses the keys of \"Capture Explain\"")))
        << errors.join(QLatin1Char('\n')).toStdString();

    // The keys belong to the other client, so the press reaches it and nothing is posted here.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+y")});
    settle();
    EXPECT_TRUE(posted.isEmpty());
    // Closing the other connection makes the X server drop its grab.
    xcb_disconnect(other);
}

} // namespace
