// What a result window on the X display says when the model's key cannot be
// read: a key that is not stored (and the command that stores it, which then
// works), and a key in a locked keyring whose unlock prompt the user cancels.
// The program's own Secret Service store reads a private gnome-keyring.
#include "ai/AIService.h"
#include "results/ViewController.h"
#include "core/AppLog.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "fakes/FakeTextRecognizer.h"
#include "fakes/FakeWindowDesktops.h"
#include "fakes/FakeWindowList.h"
#include "fakes/FakeWorkspace.h"
#include "platform/secrets/ApiKeyStore.h"
#include "support/MockAIServer.h"
#include "support/PrivateKeyring.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "support/VisibleWindows.h"
#include "windows/FloatWindow.h"
#include "windows/ProgressIndicator.h"
#include "windows/ToastLabel.h"
#include "windows/ToolbarView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// Written to the gateway account setting in SetUp, next to the mock's host.
const QString accountId = QStringLiteral("0123456789abcdef0123456789abcdef");
// The toast must show this exact text, and the first test runs it as written, which checks both
// the wording and that its attributes are the ones the program looks up.
const QString storeCommand = QStringLiteral(
    "secret-tool store --label=\"Orvantix OpenAI key\" xdg:schema ai.kavreth.orvantix.ApiKey key openAIKey");

// Scans the visible top-level windows for the unlock prompt's title; the keyring is made with
// prompts on the display so this window can appear.
bool promptShown()
{
    for (const VisibleWindow& window : visibleWindows()) {
        if (window.title == u"Unlock Keyring")
            return true;
    }
    return false;
}

class KeyErrorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unlock prompts and toasts need real windows on X; other platforms skip every test.
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the X display";
        // Without a running private keyring, the key lookups here would reach no store.
        ASSERT_TRUE(keyring.ready()) << "no private Secret Service";
        settings::registerDefaults();
        sharedDefaults().setValue(SettingsKey::modelName, QStringLiteral("gpt-4o"));
        sharedDefaults().setValue(EndpointSetting::gatewayHost, mock.hostSetting());
        sharedDefaults().setValue(EndpointSetting::gatewayAccountId, accountId);
        service = std::make_unique<AIService>();

        // The shared state lets the test set the text that the fake recognizer, installed next,
        // reports for a capture.
        recognizer->answer = std::optional(FakeTextRecognizer::lines({QStringLiteral("Quarterly totals")}));
        platform::TextRecognizer::setInstance(std::make_unique<FakeTextRecognizer>(recognizer));
        platform::ApiKeyStore::setInstance(nullptr); // the Secret Service
        controller = std::make_unique<ViewController>();
        controller->setAIService(service.get());
        controller->viewDidLoad();
        // Counts finished tasks; `waitForTask` and TearDown compare this count with
        // `tasksStarted`.
        QObject::connect(controller.get(), &ViewController::captureTaskEnded, controller.get(),
                         [this] { ++tasksEnded; });
        QCursor::setPos(700, 500);
        // Collects every log line so that the tests can check that no key ever shows up in the
        // log.
        appLog().setSink([this](AppLog::Level, const QString& line) { logLines << line; });
    }

    void TearDown() override
    {
        // Lets running tasks end before the controller goes; skipped when SetUp stopped before
        // making it.
        if (controller)
            processEventsUntil([&] { return tasksEnded >= tasksStarted; }, std::chrono::seconds(60));
        controller.reset();
        appLog().setSink({});
        platform::TextRecognizer::setInstance(nullptr);
    }

    // A Summary capture of a region in the middle of the screen.
    FloatWindow* capture()
    {
        QImage image(500, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Numbered by `tasksStarted`, so a second capture in the same test writes capture-1.png
        // beside capture-0.png.
        const QString path = files.filePath(QStringLiteral("capture-%1.png").arg(tasksStarted));
        EXPECT_TRUE(image.save(path, "PNG"));
        // The region is as large as the image, 500 by 300, and its size matches the image.
        controller->handleCaptureResult(QUrl::fromLocalFile(path), QRectF(700, 400, 500, 300),
                                        ViewCEvent::captureSummary);
        // Counted once handed to the controller, so `waitForTask` waits for this task too.
        ++tasksStarted;
        EXPECT_FALSE(controller->windowControllers().empty());
        // The newest window is last, so `back()` is the one this capture opened.
        FloatWindow* window = controller->windowControllers().back();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    // True once every started task has ended; false after 60 seconds.
    bool waitForTask() { return processEventsUntil([&] { return tasksEnded >= tasksStarted; }, std::chrono::seconds(60)); }

    static QString toastText(const FloatWindow& window) { return window.toolbarView()->popUpLabel()->text(); }

    // The toast becomes readable in the window on the screen.
    static bool toastShows(const FloatWindow& window)
    {
        return processEventsUntil(
            [&] {
                const ToastLabel* label = window.toolbarView()->popUpLabel();
                // The toast fades in; past half opacity it counts as readable.
                return label->isVisible() && label->opacity() > 0.5;
            },
            std::chrono::seconds(10));
    }

    // Declared first, so it is destroyed last, after the controller and service that read keys
    // from it.
    PrivateKeyring keyring{PrivateKeyring::Prompts::onTheDisplay};
    TestSettings testSettings;
    MockAIServer mock;
    std::unique_ptr<AIService> service;
    // Each guard holds its installed fake for the lifetime of the fixture.
    FakeWindowDesktops::Guard desktops = FakeWindowDesktops::install();
    FakeWindowList::Guard windowList = FakeWindowList::install();
    FakeWorkspace::Guard workspace = FakeWorkspace::install(platform::RunningApplication{0x2a00007});
    std::shared_ptr<FakeTextRecognizer::State> recognizer = std::make_shared<FakeTextRecognizer::State>();
    QTemporaryDir files;
    std::unique_ptr<ViewController> controller;
    QStringList logLines;
    int tasksStarted = 0;
    int tasksEnded = 0;
};

TEST_F(KeyErrorWindow, AMissingKeySaysWhereToGetItAndHowToStoreItHere)
{
    FloatWindow* window = capture();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForTask());
    EXPECT_EQ(toastText(*window),
              "Follow the instructions at https://platform.openai.com/api-keys to get an API key. Then store it in "
              "your keyring with this command, which asks for the key: "
                  + storeCommand);
    EXPECT_TRUE(toastShows(*window));
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    // With no key found, no request reaches the mock model server.
    EXPECT_TRUE(mock.requests().isEmpty());

    // The command does what the text says: with a keyring to take it, the
    // next capture sends the key it stored.
    TestKeyring login(QStringLiteral("Login"), "pw");
    // Made the default collection, which is where secret-tool store puts new items.
    ASSERT_TRUE(login.made() && login.makeDefault()) << login.error().toStdString();
    QProcess tool;
    // `splitCommand` keeps the quoted label as one argument; the first element is the program.
    QStringList arguments = QProcess::splitCommand(storeCommand);
    const QString program = arguments.takeFirst();
    tool.start(program, arguments);
    ASSERT_TRUE(tool.waitForStarted(10000));
    // The tool reads the secret from its standard input, and closing the channel ends that input
    // so the tool can finish.
    tool.write("sk-stored-by-the-user");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // A scripted streamed answer, ending with the DONE event, lets the second capture finish.
    mock.script(MockResponse::eventStream({wire::sse(wire::chatChunk("Totals: 42")), wire::sse("[DONE]")}));
    FloatWindow* second = capture();
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitForTask());
    ASSERT_EQ(mock.requests().size(), 1);
    // The header carries the stored key, which shows that the program found the item by the
    // command's attributes.
    EXPECT_EQ(mock.requests()[0].header(QStringLiteral("Authorization")),
              std::optional<QString>(QStringLiteral("Bearer sk-stored-by-the-user")));
    // The key must not appear in any log line.
    for (const QString& line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("sk-stored-by-the-user"))) << line.toStdString();
}

TEST_F(KeyErrorWindow, ALockedKeyringWhoseUnlockIsCancelledIsReportedAsLocked)
{
    TestKeyring work(QStringLiteral("Work"), "work-password");
    ASSERT_TRUE(work.made()) << work.error().toStdString();
    ASSERT_TRUE(work.addKey(QStringLiteral("openAIKey"), "sk-in-a-locked-keyring"));
    // Locked after the key is added, so the program finds the item but must ask for the keyring to
    // be unlocked.
    ASSERT_TRUE(work.lock());

    FloatWindow* window = capture();
    ASSERT_TRUE(window);
    ASSERT_TRUE(processEventsUntil(promptShown, std::chrono::seconds(30))) << "the desktop asked for no password";
    // While the prompt is open, the capture task is still waiting and has not ended.
    EXPECT_EQ(tasksEnded, 0) << "the capture waits for the user";
    // Escape goes to the prompt, which has the focus, and cancels it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}), 0);

    ASSERT_TRUE(waitForTask());
    EXPECT_EQ(toastText(*window),
              "Orvantix could not read the API key \"openAIKey\": the keyring that holds it is locked. Unlock the "
              "keyring when your desktop asks for its password, or in your password manager (such as Passwords and "
              "Keys), then try again.");
    EXPECT_TRUE(toastShows(*window));
    EXPECT_FALSE(window->progressIndicator()->isAnimating());
    EXPECT_TRUE(mock.requests().isEmpty());
    ASSERT_FALSE(logLines.isEmpty());
    // The failure is logged last, after the prefix the service uses for failed calls.
    EXPECT_TRUE(logLines.last().startsWith(QStringLiteral("Failed to call AI service: "))) << logLines.last().toStdString();
    for (const QString& line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("sk-in-a-locked-keyring"))) << line.toStdString();
}

} // namespace
