// The tray item on the real X display, with and without a tray host.
#include "ShellFixture.h"
#include "XTestTools.h"
#include "app/AppDelegate.h"
#include "app/MenuManager.h"
#include "platform/tray/StatusItem.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>

using namespace orvantix;

namespace {

// A tray host (trayer) on the test's display for the life of the object.
class TrayHost {
public:
    TrayHost()
    {
        m_process.start(QStringLiteral("trayer"),
                        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--SetDockType"),
                         QStringLiteral("true"), QStringLiteral("--transparent"), QStringLiteral("false")});
        m_process.waitForStarted();
    }
    ~TrayHost()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

class TrayTest : public test::ShellFixture {};

TEST_F(TrayTest, WithoutATrayHostTheItemSaysSoAndAppearsOnceAHostStarts)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "another tray host runs on the test display";
    platform::TrayStatusItem item;
    AppDelegate delegate(AppComponents{});
    MenuManager manager(&item, nullptr);
    manager.setupMenu(delegate);

    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(),
                            [](const QString& line) { return line.startsWith(QStringLiteral("No system tray is available")); }));

    TrayHost host;
    ASSERT_TRUE(test::processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                         std::chrono::seconds(30)));
    // Embedded, the icon is first placed where the host's panel has yet to
    // be laid out (on a busy machine, left of the screen for a moment).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const QRect icon = item.trayIcon()->geometry();
            return !icon.isEmpty() && screen.contains(icon);
        },
        std::chrono::seconds(30)))
        << "the icon is embedded in the tray";

    // A click on the icon opens the menu. The host may still be settling the
    // icon in place: give it a few clicks.
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        const QPoint centre = item.trayIcon()->geometry().center();
        test::xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
        opened = test::processEventsUntil([&] { return manager.menu()->isVisible(); }, std::chrono::seconds(3));
    }
    EXPECT_TRUE(opened);
    manager.menu()->close();
}

} // namespace
