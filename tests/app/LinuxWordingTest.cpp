// The texts that name programs of another desktop read as what happens here,
// in real windows on the X display, clicked through the X server as the user
// does; what is stored stays the same.
#include "ShellFixture.h"
#include "app/AppComponents.h"
#include "app/AppDelegate.h"
#include "app/PageWindow.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeDesktopOpener.h"
#include "fakes/FakeLaunchAtLogin.h"
#include "fakes/FakeWindowDesktops.h"
#include "settings/AISceneSettingsView.h"
#include "settings/SettingsView.h"
#include "support/ScopedEnv.h"
#include "support/TaskRunner.h"
#include "windows/CaptureImageView.h"
#include "windows/FloatDelegate.h"
#include "windows/FloatWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvantix;

namespace {

// True only on exit code 0; a crash or a failed start gives another value and so false.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Moves the pointer to `global` and clicks `button` there through the X server.
bool clickAt(QPoint global, int button = 1)
{
    // `&&` skips the click when the pointer could not be moved.
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())})
        && xdotool({QStringLiteral("click"), QString::number(button)});
}

// The widget's centre in screen coordinates, as xdotool needs them.
QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

class NoOwner : public QObject, public FloatDelegate {
public:
    // Ignores close requests, so the window's lifetime stays with the test's stack object.
    void closeFloatWindow(FloatWindow*) override {}
};

class LinuxWordingTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        // Google Test still runs TearDown after a skip in SetUp, so TearDown repeats this check to
        // avoid undoing a ShellFixture::SetUp that never ran.
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
        ShellFixture::SetUp();
        // Removed again in TearDown by setting a null instance.
        platform::LaunchAtLogin::setInstance(std::make_unique<test::FakeLaunchAtLogin>());
    }
    void TearDown() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            return;
        platform::LaunchAtLogin::setInstance(nullptr);
        ShellFixture::TearDown();
    }
};

TEST_F(LinuxWordingTest, TheSceneTabSaysWhereItemsGoAndStoresTheSameValues)
{
    AppDelegate delegate(defaultAppComponents());
    delegate.openPreferences();
    auto* view = qobject_cast<SettingsView*>(delegate.settingsWindow()->page());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate.settingsWindow()));
    // A real pointer click through X on the scene tab's button.
    ASSERT_TRUE(clickAt(centreOf(view->tabButton(SettingsView::Tab::scene))));
    // The page may change only after events are processed, so the test waits for it to become
    // current.
    ASSERT_TRUE(test::processEventsUntil([&] { return qobject_cast<AISceneSettingsView*>(view->currentPage()); },
                                         std::chrono::seconds(10)));
    auto* page = qobject_cast<AISceneSettingsView*>(view->currentPage());
    QComboBox* picker = page->saveLocationPicker();
    EXPECT_EQ(picker->currentText(), QStringLiteral("Always to the Calendar"));

    // The list the user opens.
    ASSERT_TRUE(test::processEventsUntil([&] { return picker->isVisible(); }, std::chrono::seconds(10)));
    // The picker must be visible first; otherwise the click could land on something else.
    ASSERT_TRUE(clickAt(centreOf(picker)));
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(test::processEventsUntil([&] { return list->isVisible(); }, std::chrono::seconds(10)));
    QStringList shown;
    // Labels are read from the popup's model in row order, as the user sees them.
    for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{"Always to the Calendar", "Always to the Reminder List",
                                  "With an end date to the Calendar, others to the Reminder List"}));

    // Chosen with the mouse, it stores the value every reader knows.
    const QModelIndex reminders = list->model()->index(1, 0);
    // The item's rectangle is in viewport coordinates and is mapped to the screen for xdotool.
    const QPoint itemCentre = list->viewport()->mapToGlobal(list->visualRect(reminders).center());
    ASSERT_TRUE(clickAt(itemCentre));
    // Choosing an item closes the popup.
    ASSERT_TRUE(test::processEventsUntil([&] { return !list->isVisible(); }, std::chrono::seconds(10)));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Always to the Reminder List"));
    // The stored string differs from the label shown; readers of the setting get the stored value
    // unchanged.
    EXPECT_EQ(sharedDefaults().string(SettingsKey::todoSaveOption), QStringLiteral("Always To Apple Reminders"));
    EXPECT_EQ(settings::todoSaveOptionText(), QStringLiteral("Always To Apple Reminders"));
    delegate.settingsWindow()->close();
}

TEST_F(LinuxWordingTest, TheResultWindowsMenuOpensTheCaptureInTheImageViewer)
{
    // Points XDG_RUNTIME_DIR at a temporary folder for this test.
    QTemporaryDir runtime;
    test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData()};
    auto desktops = test::FakeWindowDesktops::install();
    auto opener = test::FakeDesktopOpener::install();
    NoOwner owner;
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    FloatWindow window(QRectF(500, 400, 600, 400), image, ViewCEvent::captureExplain);
    window.setFloatDelegate(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Button 3, the right button, opens the context menu over the image.
    ASSERT_TRUE(clickAt(centreOf(window.imageView()), 3));
    QMenu* menu = window.contextMenu();
    ASSERT_TRUE(test::processEventsUntil([&] { return menu->isVisible(); }, std::chrono::seconds(10)));
    QStringList titles;
    QAction* viewer = nullptr;
    // Separators have no text and are skipped, so only titles are compared.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        titles << action->text();
        if (action->text() == u"Open in Image Viewer")
            viewer = action;
    }
    EXPECT_EQ(titles, (QStringList{"Chat With link", "Open in Image Viewer", "Copy Image", "Copy OCR Text",
                                   "Zoom Reset", "Zoom In", "Zoom Out", "Close Window"}));
    ASSERT_NE(viewer, nullptr);

    // `actionGeometry` is in menu coordinates and is mapped to the screen for the click.
    ASSERT_TRUE(clickAt(menu->mapToGlobal(menu->actionGeometry(viewer).center())));
    // The fake opener records each file it is asked to open; exactly one, a PNG, is expected.
    ASSERT_TRUE(test::processEventsUntil([&] { return opener->files.size() == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(opener->files[0].endsWith(QStringLiteral(".png")));
}

} // namespace
