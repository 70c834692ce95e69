#pragma once

// Shared by the capture controller and capture task tests: a controller whose
// model answers are scripted by the test and which records, in order, what
// the task writes into its windows; screenshot files in a private folder; and
// the fakes every capture needs (workspace, text recognition, region tool).

#include "ai/AITestSupport.h"
#include "results/ViewController.h"
#include "core/NotificationCenter.h"
#include "core/Regeneration.h"
#include "core/SettingsKeys.h"
#include "fakes/FakeChildProcessLauncher.h"
#include "fakes/FakeTextRecognizer.h"
#include "fakes/FakeWindowDesktops.h"
#include "fakes/FakeWindowList.h"
#include "fakes/FakeWorkspace.h"
#include "support/InProcessResults.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "windows/FloatWindow.h"
#include "windows/ProgressIndicator.h"
#include "windows/ResultView.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace orvantix::test {

// One request the task made of the model.
struct ModelRequest {
    ViewCEvent event;
    PromptPair prompt;
    QImage image;
    ModelName model;
};

// A capture controller whose answers come from the test. Each request takes
// the next scripted answer: a function that returns the result or throws.
// While `holdRequests` is set, a request waits before it answers.
class ScriptedController : public ViewController {
public:
    using Answer = std::function<AIResult()>;

    std::deque<Answer> answers;
    std::vector<ModelRequest> requests;
    bool holdRequests = false;
    // What the task wrote into its windows, in order: "render:<markdown>",
    // "toast:<text>", "focus", each prefixed with the window's index in
    // `tracked` when there is more than one.
    QStringList steps;
    std::vector<FloatWindow*> tracked;
    int tasksEnded = 0;

    ScriptedController()
    {
        connect(this, &ViewController::captureTaskEnded, this, [this] { ++tasksEnded; });
    }

    static Answer whole(const QString& text)
    {
        return [text] { return AIResult::stringResult(text); };
    }
    static Answer stream(const AsyncStream<QString>& stream)
    {
        return [stream] { return AIResult::streamResult(stream); };
    }
    static Answer failure(const Error& error)
    {
        return [error]() -> AIResult { throw error; };
    }

    QCoro::Task<AIResult> requestAIResult(ViewCEvent event, PromptPair prompt, QImage image,
                                          ModelName model) override
    {
        requests.push_back({event, prompt, image, model});
        // Taken now: held requests answer in the order they were made.
        std::optional<Answer> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        while (holdRequests)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!answer)
            throw Error(QStringLiteral("test"), 1, QStringLiteral("no answer scripted"));
        co_return (*answer)();
    }

protected:
    void renderResult(FloatWindow& window) override
    {
        record(window, QStringLiteral("render:") + window.resultView()->accumulatedMarkdown());
        ViewController::renderResult(window);
    }
    void showResultToast(FloatWindow& window, const QString& text, double duration, double delay) override
    {
        record(window, QStringLiteral("toast:") + text);
        ViewController::showResultToast(window, text, duration, delay);
    }
    void focusResultActionButton(FloatWindow& window) override
    {
        record(window, QStringLiteral("focus"));
        ViewController::focusResultActionButton(window);
    }

private:
    void record(FloatWindow& window, const QString& step)
    {
        if (tracked.size() < 2) {
            steps << step;
            return;
        }
        const auto it = std::find(tracked.begin(), tracked.end(), &window);
        steps << QString::number(it - tracked.begin()) + QLatin1Char(':') + step;
    }
};

// The mock server behind the gateway with an OpenAI key, and a real AI
// service over it for the controller's own requests. Make it before
// anything reads the endpoint settings.
struct GatewayModelService {
    MockAIServer mock;
    FakeApiKeyStore::Installed keys;
    std::unique_ptr<AIService> service;

    explicit GatewayModelService(ViewController& controller)
    {
        keys->keys = {{KeySetting::openAI, QStringLiteral("openai-secret")}};
        sharedDefaults().setValue(EndpointSetting::gatewayHost, mock.hostSetting());
        sharedDefaults().setValue(EndpointSetting::gatewayAccountId, accountId);
        service = std::make_unique<AIService>();
        controller.setAIService(service.get());
    }
};

// Fresh settings, a workspace and a text recognizer under the test's control,
// the region tool replaced by a launcher that starts nothing, screenshot files
// in a private folder, and a scripted controller with its view loaded behind
// a started capture relay.
class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        recognizer->answer = std::optional(FakeTextRecognizer::lines({QStringLiteral("Meeting at noon")}));
        platform::TextRecognizer::setInstance(std::make_unique<FakeTextRecognizer>(recognizer));
        platform::ChildProcessLauncher::setInstance(std::make_unique<FakeChildProcessLauncher>(launcher));
        controller = std::make_unique<ScriptedController>();
        controller->viewDidLoad();
        relay = relayTo(*controller);
        // The mouse in the middle of the (offscreen) primary screen.
        QCursor::setPos(400, 300);
    }

    void TearDown() override
    {
        // Every task ends before its controller goes.
        processEventsUntil([&] { return controller->tasksEnded >= tasksStarted; }, std::chrono::seconds(30));
        relay.reset();
        controller.reset();
        platform::ChildProcessLauncher::setInstance(nullptr);
        platform::TextRecognizer::setInstance(nullptr);
    }

    // A screenshot file of the given size in the private folder.
    QUrl screenshot(int width = 300, int height = 200, const QString& name = QStringLiteral("capture.png"))
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return QUrl::fromLocalFile(path);
    }

    // A new capture of `event` over the region (100, 50, 300, 200) of the
    // tool; returns its window.
    FloatWindow* capture(ViewCEvent event, const QString& name = QStringLiteral("capture.png"))
    {
        const size_t before = controller->windowControllers().size();
        controller->handleCaptureResult(screenshot(300, 200, name), QRectF(100, 50, 300, 200), event);
        if (controller->windowControllers().size() != before + 1) {
            ADD_FAILURE() << "no result window was created";
            return nullptr;
        }
        ++tasksStarted;
        FloatWindow* window = controller->windowControllers().back();
        controller->tracked.push_back(window);
        return window;
    }

    // Posts a regeneration of `event` as the window `asking` sends it.
    void regenerate(ViewCEvent event, QObject* asking, const QString& modelName = QStringLiteral("gpt-4o"),
                    const QString& chooseInfo = QString(), const QString& ocrText = QStringLiteral("Meeting at noon"))
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        NotificationCenter::defaultCenter().post(
            rawValue(event), makeRegenerationUserInfo(ocrText, modelName, PromptContext{}, png,
                                                      ApplicationInfo{QStringLiteral("Mail"), QStringLiteral("Inbox")},
                                                      chooseInfo, asking));
        ++tasksStarted;
    }

    bool waitForTasks()
    {
        return processEventsUntil([&] { return controller->tasksEnded >= tasksStarted; }, std::chrono::seconds(30));
    }

    static bool spinning(const FloatWindow* window) { return window->progressIndicator()->isAnimating(); }

    TestSettings settings;
    FakeWindowDesktops::Guard desktops = FakeWindowDesktops::install();
    // No windows around the region unless a test names some.
    FakeWindowList::Guard windowList = FakeWindowList::install();
    FakeWorkspace::Guard workspace = FakeWorkspace::install(platform::RunningApplication{0x2a00007});
    std::shared_ptr<FakeTextRecognizer::State> recognizer = std::make_shared<FakeTextRecognizer::State>();
    std::shared_ptr<FakeChildProcessLauncher::State> launcher = std::make_shared<FakeChildProcessLauncher::State>();
    QTemporaryDir files;
    std::unique_ptr<ScriptedController> controller;
    std::unique_ptr<CaptureRelay> relay;
    int tasksStarted = 0;
};

} // namespace orvantix::test
