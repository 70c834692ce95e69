// The orvantix program itself, started as a real process on the test display,
// says what happens on this desktop: its windows are read back from the
// screen with Tesseract, as a user reads them.
#include "KnownTextWindow.h"
#include "ProgramAccount.h"
#include "ScreenWords.h"
#include "support/MockAIServer.h"
#include "support/PrivateKeyring.h"
#include "support/VisibleWindows.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace orvantix;
using namespace orvantix::test;

namespace {

bool click(QPoint at, int button = 1)
{
    return runXdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QString::number(button)});
}

// The first visible window titled `title`.
std::optional<QRect> windowTitled(const QString& title)
{
    for (const VisibleWindow& window : visibleWindows()) {
        if (window.title == title && !window.geometry.isEmpty())
            return window.geometry;
    }
    return std::nullopt;
}

// The pop-up menu on the screen (a mapped override-redirect window on the
// screen that is no tooltip-sized sliver), if any.
std::optional<QRect> menuShown()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const VisibleWindow& window : visibleWindows()) {
        const QRect& g = window.geometry;
        if (window.overrideRedirect && g.width() > 100 && g.height() > 100 && screen.contains(g))
            return g;
    }
    return std::nullopt;
}

// Reads `area` until it shows `phrase` or `time` has passed; the last reading.
// (A reading takes Tesseract seconds on a busy machine.)
ScreenText readUntil(const std::function<QRect()>& area, const QString& phrase,
                     std::chrono::seconds time = std::chrono::seconds(120))
{
    ScreenText text;
    processEventsUntil(
        [&] {
            text = readScreen(area());
            return text.contains(phrase);
        },
        time);
    return text;
}

// Collects what the program writes to its error output.
class ProgramOutput {
public:
    explicit ProgramOutput(QProcess& process)
        : m_process(process)
    {
    }
    const QByteArray& text()
    {
        m_text += m_process.readAllStandardError();
        return m_text;
    }

private:
    QProcess& m_process;
    QByteArray m_text;
};

// Waits for the `count`th failed request of `output`'s program, rests the
// pointer on its result window's toast, as a user does to read a long
// message, and grabs the window and what shows under it for a few seconds:
// the toast shows for a few seconds only, and is read afterwards.
QList<std::pair<QImage, QPoint>> framesOfTheFailure(ProgramOutput& output, int count)
{
    QList<std::pair<QImage, QPoint>> frames;
    const bool failed = processEventsUntil(
        [&] { return output.text().count("Failed to call AI service") >= count; }, std::chrono::seconds(240));
    const auto window = windowTitled(QStringLiteral("Orvantix"));
    if (!failed || !window)
        return frames;
    // The toast sits at the start of the toolbar, along the window's bottom.
    const QPoint toast(window->left() + 100, window->bottom() - 14);
    runXdotool({QStringLiteral("mousemove"), QString::number(toast.x()), QString::number(toast.y())});
    runXdotool({QStringLiteral("mousemove"), QString::number(toast.x() + 2), QString::number(toast.y())});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect area(screen.left(), window->top(), screen.width(), window->height() + 120);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) {
        frames.prepend({grabScreen(area), area.topLeft()});
        processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    }
    return frames;
}

// With ORVANTIX_TEST_SHOTS naming a folder, saves `image` there as
// `name`.png, to be looked at.
void saveShot(const QImage& image, const QString& name)
{
    if (const QString folder = qEnvironmentVariable("ORVANTIX_TEST_SHOTS"); !folder.isEmpty())
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Whether one of `frames` shows all of `phrases` (saved as `name`), the
// last ones first; what the best one read.
bool aFrameShows(const QList<std::pair<QImage, QPoint>>& frames, const QStringList& phrases, QString& read,
                 const QString& name)
{
    // A message wraps where it likes ("secret-" / "tool"), so the words are
    // compared without the spaces between them.
    const auto withoutSpaces = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    for (const auto& [image, origin] : frames) {
        const ScreenText text = readWords(image, origin);
        const QString words = withoutSpaces(text.joined());
        bool all = true;
        for (const QString& phrase : phrases)
            all = all && words.contains(withoutSpaces(phrase));
        if (all) {
            saveShot(image, name);
            return true;
        }
        if (text.joined().size() > read.size())
            read = text.joined();
    }
    return false;
}

TEST(ProgramTexts, TheSceneTabSaysWhereItemsGoOnThisDesktop)
{
    Account account;
    QProcess* running = account.start();
    ASSERT_TRUE(account.waitUntilListening());
    // A second start shows the first one's settings.
    QProcess* second = account.start();
    ASSERT_TRUE(second->waitForFinished(15000));
    ASSERT_TRUE(Account::showsPreferences(running));
    const auto preferences = [] { return windowTitled(QStringLiteral("Preferences")).value_or(QRect()); };
    ASSERT_TRUE(processEventsUntil([&] { return !preferences().isEmpty(); }, std::chrono::seconds(10)));

    const ScreenText tabs = readUntil(preferences, QStringLiteral("Scene"));
    const ScreenWord* scene = tabs.find(QStringLiteral("Scene"));
    ASSERT_NE(scene, nullptr) << tabs.joined().toStdString();
    ASSERT_TRUE(click(scene->box.center()));
    const ScreenText page = readUntil(preferences, QStringLiteral("Always to the Calendar"));
    ASSERT_TRUE(page.contains(QStringLiteral("Always to the Calendar"))) << page.joined().toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("Apple"))) << page.joined().toStdString();

    // The list of places the picker opens.
    const ScreenWord* picker = page.find(QStringLiteral("Always"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(click(picker->box.center()));
    const auto aroundPreferences = [&] { return preferences().adjusted(-200, -200, 200, 200); };
    const ScreenText list = readUntil(aroundPreferences, QStringLiteral("Always to the Reminder List"));
    EXPECT_TRUE(list.contains(QStringLiteral("Always to the Reminder List"))) << list.joined().toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("With an end date to the Calendar, others to the Reminder List")))
        << list.joined().toStdString();
    EXPECT_FALSE(list.contains(QStringLiteral("Apple"))) << list.joined().toStdString();
    saveShot(grabScreen(aroundPreferences()), QStringLiteral("scene-tab"));
    runXdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_EQ(running->state(), QProcess::Running);
}

// A capture whose key is not stored says how to store it here, the window's
// menu names the image viewer, and a capture whose key is in a locked
// keyring, whose unlock the user cancels, says the keyring is locked.
TEST(ProgramTexts, ACaptureSaysHowTheKeyIsStoredAndWhenItsKeyringIsLocked)
{
    if (journaldRuns())
        GTEST_SKIP() << "the program logs to the journal";
    PrivateKeyring keyring{PrivateKeyring::Prompts::onTheDisplay};
    ASSERT_TRUE(keyring.ready()) << "no private Secret Service";
    MockAIServer mock;
    Account account;
    account.environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address());
    {
        QSettings settings(account.path(QStringLiteral("config/orvantix/orvantix.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("model.name"), QStringLiteral("gpt-4o"));
        settings.setValue(QStringLiteral("gatewayHost"), mock.hostSetting());
        settings.setValue(QStringLiteral("gatewayAccountId"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        // F6 alone starts a summary.
        settings.setValue(QStringLiteral("shortcuts/Capture Summary"),
                          QStringLiteral(R"({"carbonKeyCode":97,"carbonModifiers":0})"));
    }
    QLabel label;
    label.setWindowTitle(QStringLiteral("Known text"));
    showKnownTextWindow(label);
    QProcess* running = account.start();
    ProgramOutput output(*running);
    ASSERT_TRUE(account.waitUntilListening());

    auto captureTheLabel = [&] {
        ASSERT_TRUE(pressUntilRegionToolStarts(*running, QStringLiteral("F6"))) << output.text().toStdString();
        ASSERT_TRUE(processEventsUntil(regionToolShown, std::chrono::seconds(120))) << output.text().toStdString();
        const QPoint from = label.mapToGlobal(QPoint(10, 10));
        ASSERT_TRUE(dragWithMouse(from, from + QPoint(480, 180)));
    };

    captureTheLabel();
    const auto missing = framesOfTheFailure(output, 1);
    ASSERT_FALSE(missing.isEmpty()) << output.text().toStdString();
    QString read;
    EXPECT_TRUE(aFrameShows(missing,
                            {QStringLiteral("https://platform.openai.com/api-keys"),
                             QStringLiteral("this command, which asks for the key: secret-tool store")},
                            read, QStringLiteral("missing-key")))
        << read.toStdString();
    EXPECT_TRUE(mock.requests().isEmpty());

    // The window's menu, on its capture.
    const auto window = windowTitled(QStringLiteral("Orvantix"));
    ASSERT_TRUE(window);
    const ScreenText shown = readUntil([&] { return *window; }, QStringLiteral("Invoice"));
    const ScreenWord* captured = shown.find(QStringLiteral("Invoice"));
    ASSERT_NE(captured, nullptr) << shown.joined().toStdString();
    ASSERT_TRUE(click(captured->box.center(), 3));
    // The menu is read once it is on the screen, whole: a reading begun
    // before the program has shown it could outlast the wait.
    std::optional<QRect> popUp;
    ASSERT_TRUE(processEventsUntil([&] { return (popUp = menuShown()).has_value(); }, std::chrono::seconds(120)))
        << visibleWindowsReport().toStdString();
    const auto aroundMenu = [&] { return popUp->adjusted(-10, -10, 10, 10); };
    const ScreenText menu = readUntil(aroundMenu, QStringLiteral("Open in Image Viewer"));
    EXPECT_TRUE(menu.contains(QStringLiteral("Open in Image Viewer"))) << menu.joined().toStdString();
    EXPECT_FALSE(menu.contains(QStringLiteral("Preview"))) << menu.joined().toStdString();
    saveShot(grabScreen(window->united(*popUp).adjusted(-50, -50, 50, 50)), QStringLiteral("result-menu"));
    // Closed from its menu, it leaves the label to capture again.
    const ScreenWord* close = menu.find(QStringLiteral("Close"));
    ASSERT_NE(close, nullptr) << menu.joined().toStdString();
    ASSERT_TRUE(click(close->box.center()));
    ASSERT_TRUE(processEventsUntil([] { return !windowTitled(QStringLiteral("Orvantix")); }, std::chrono::seconds(10)));

    // The key is stored now, in a keyring that is locked.
    TestKeyring work(QStringLiteral("Work"), "work-password");
    ASSERT_TRUE(work.made()) << work.error().toStdString();
    ASSERT_TRUE(work.addKey(QStringLiteral("openAIKey"), "sk-in-a-locked-keyring"));
    ASSERT_TRUE(work.lock());
    captureTheLabel();
    ASSERT_TRUE(processEventsUntil([] { return windowTitled(QStringLiteral("Unlock Keyring")).has_value(); },
                                   std::chrono::seconds(240)))
        << "the desktop asked for no password; " << output.text().toStdString();
    ASSERT_TRUE(runXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    const auto locked = framesOfTheFailure(output, 2);
    ASSERT_FALSE(locked.isEmpty()) << output.text().toStdString();
    read.clear();
    EXPECT_TRUE(aFrameShows(locked, {QStringLiteral("the keyring that holds it is locked")}, read,
                            QStringLiteral("locked-keyring")))
        << read.toStdString();
    EXPECT_TRUE(mock.requests().isEmpty());
    EXPECT_FALSE(output.text().contains("sk-in-a-locked-keyring"));
    EXPECT_EQ(running->state(), QProcess::Running);
}

} // namespace
