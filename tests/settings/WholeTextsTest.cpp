// Every text of the settings window, the onboarding window and the program's
// message windows is shown whole at the least size of its window, on the
// display the test runs on (the X display, or the private Wayland session):
// each label holds the room its text needs, inside its window.
#include "app/AppDelegate.h"
#include "app/CaptureRelay.h"
#include "app/PageWindow.h"
#include "app/ResultProcess.h"
#include "app/ShellFixture.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeLaunchAtLogin.h"
#include "platform/lifecycle/LaunchAtLogin.h"
#include "platform/portal/PortalRequest.h"
#include "platform/portal/ScreenshotPortal.h"
#include "settings/SettingsView.h"
#include "support/TaskRunner.h"
#include "support/WholeLabels.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::test;
using Reach = platform::GlobalShortcuts::Reach;

namespace {

class WholeTexts : public ShellFixture {
protected:
    void SetUp() override
    {
        const QString platform = QGuiApplication::platformName();
        if (platform != u"xcb" && !platform.startsWith(u"wayland"))
            GTEST_SKIP() << "needs the X display or a Wayland session";
        ShellFixture::SetUp();
        platform::LaunchAtLogin::setInstance(std::make_unique<FakeLaunchAtLogin>());
    }
    void TearDown() override
    {
        platform::LaunchAtLogin::setInstance(nullptr);
        ShellFixture::TearDown();
    }

    static bool exposed(QWidget& window) { return QTest::qWaitForWindowExposed(&window, 30000); }
};

TEST_F(WholeTexts, EveryTabOfTheSettingsWindowAtItsSizeWhateverTheShortcutsReach)
{
    // The proxy's rows shown, so that the General tab holds all it can.
    sharedDefaults().setValue(SettingsKey::isProxyEnabled, true);
    for (const Reach reach : {Reach::everywhere, Reach::throughDesktop, Reach::x11WindowsOnly, Reach::nowhere}) {
        SCOPED_TRACE(testing::Message() << "reach " << int(reach));
        shortcuts->reachNow = reach;
        AppDelegate delegate(defaultAppComponents());
        delegate.openPreferences();
        PageWindow* window = delegate.settingsWindow();
        ASSERT_TRUE(exposed(*window));
        // The window's only size is its least one.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        auto* view = qobject_cast<SettingsView*>(window->page());
        for (const SettingsView::Tab tab : SettingsView::allTabs()) {
            SCOPED_TRACE(SettingsView::rawValue(tab).toStdString());
            QTest::mouseClick(view->tabButton(tab), Qt::LeftButton);
            const QStringList cut = cutLabels(*window);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        }
        window->close();
    }
}

TEST_F(WholeTexts, TheOnboardingWindowAtItsSize)
{
    AppDelegate delegate(defaultAppComponents());
    delegate.showOnboardingWindow();
    PageWindow* window = delegate.onboardingWindow();
    ASSERT_TRUE(exposed(*window));
    const QStringList cut = cutLabels(*window);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    window->close();
}

TEST_F(WholeTexts, TheMessageWindowOfAFailedCaptureWithEachOfItsMessages)
{
    using platform::PortalAnswer;
    const QString messages[] = {
        platform::ScreenshotPortal::describe(PortalAnswer::refused, platform::PortalRequest::cancelled, {}),
        platform::ScreenshotPortal::describe(PortalAnswer::unavailable, 0,
                                             QStringLiteral("org.freedesktop.portal.Desktop was not provided")),
        platform::ScreenshotPortal::describe(PortalAnswer::failed, 0, QStringLiteral("it did not answer in time")),
    };
    for (const QString& message : messages) {
        SCOPED_TRACE(message.toStdString());
        CaptureRelay relay(std::make_unique<ResultProcess>());
        relay.showCaptureFailure(message);
        auto* box = qobject_cast<QMessageBox*>(relay.captureFailureWindow());
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(exposed(*box));
        // Its least size: the message window cannot be made smaller.
        box->resize(box->minimumSize());
        const QStringList cut = cutLabels(*box);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        box->close();
    }
}

} // namespace
