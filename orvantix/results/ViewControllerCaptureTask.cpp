// The capture task: from a captured image (or a regeneration's text) through
// the prompt and the model's answer into the result window, with the TODO
// scene's own prompt, request and display.
//
// A task holds its window weakly: the user may close it at any time. Once it
// has gone the task stops at its next step and touches no window of its own
// again; a failure after that is shown on the newest window. A task whose
// window has been handed to a newer task (a regeneration while the answer
// still streams) stops the same way, silently, and its stream is cancelled,
// which closes its connection.
#include "ViewController.h"

#include "CaptureContextLookup.h"
#include "TextRecognitionService.h"
#include "ai/AIService.h"
#include "core/AppLog.h"
#include "core/Error.h"
#include "core/SettingsKeys.h"
#include "todo/ReminderService.h"
#include "todo/WorkerPool.h"
#include "todo/editor/TODOEventView.h"
#include "windows/FloatWindow.h"
#include "windows/ProgressIndicator.h"
#include "windows/ResultView.h"

#include <QFile>

#include <cstdio>

namespace orvantix {

namespace {

// Toasts: (fade, hold) in seconds.
constexpr double timeToastDuration = 1.0;
constexpr double errorToastDuration = 5.0;
constexpr double toastDelay = 0.5;

// A failed task's line, written to standard output and to the log alike.
void logTaskFailure(const std::exception_ptr& error)
{
    const QString line = QStringLiteral("Failed to call AI service: ") + debugDescribeException(error);
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
    appLog().error(line);
}

using SceneBuilder = PromptPair (PromptService::*)(const QString&, const PromptContext&) const;

// The prompt builder of a scene other than TODO.
SceneBuilder sceneBuilder(ViewCEvent event)
{
    switch (newCaptureEvent(event)) {
    case ViewCEvent::captureExplain: return &PromptService::explainPrompt;
    case ViewCEvent::captureSummary: return &PromptService::summaryPrompt;
    case ViewCEvent::captureRephrase: return &PromptService::rephrasePrompt;
    case ViewCEvent::captureTranslate: return &PromptService::translatePrompt;
    case ViewCEvent::captureChat: return &PromptService::chatReplyPrompt;
    default: return &PromptService::customTaskPrompt;
    }
}

// Ends a task whose window or controller has gone: nothing is left to show.
struct TaskAbandoned {};

double secondsSince(const QElapsedTimer& started)
{
    return static_cast<double>(started.nsecsElapsed()) / 1e9;
}

} // namespace

QString ViewController::timeText(double seconds)
{
    return QString::asprintf("%.2f", seconds) + QStringLiteral(" seconds");
}

void ViewController::startCaptureTask(ViewCEvent event, QImage image, std::optional<QUrl> file,
                                      std::optional<ApplicationInfo> appInfo, std::optional<HintInfo> hint,
                                      bool isNewCapture, QPointer<FloatWindow> window)
{
    ++m_runningTasks;
    emit activityChanged();
    // Nobody awaits the task: it handles every failure itself and frees
    // itself when it ends.
    processCapture(event, std::move(image), std::move(file), std::move(appInfo), std::move(hint), isNewCapture,
                   std::move(window));
}

QCoro::Task<void> ViewController::processCapture(ViewCEvent event, QImage image, std::optional<QUrl> file,
                                                 std::optional<ApplicationInfo> appInfo,
                                                 std::optional<HintInfo> hint, bool isNewCapture,
                                                 QPointer<FloatWindow> window)
{
    // The controller outlives every task in the application; a test may
    // release it earlier.
    const QPointer<ViewController> self(this);
    const bool hadWindow = !window.isNull();
    const FloatWindow* const claimed = window.data();
    const std::shared_ptr<AnswerClaim> claim = window ? claimWindow(window) : std::make_shared<AnswerClaim>();
    const auto stopIfGone = [&] {
        if (!self || !window || claim->superseded)
            throw TaskAbandoned{};
    };
    try {
        if (!window)
            throw Error(QStringLiteral("FloatWindow"), 0, tr("Float window not found"));
        window->progressIndicator()->startAnimation();

        QString text;
        ModelName model = ModelName::gpt4o;
        std::optional<QString> refinement;
        if (isNewCapture) {
            text = co_await TextRecognitionService::shared().recognizeText(image, true);
            model = settings::modelName();
        } else if (hint) {
            // The model of the window's earlier request, whatever the setting
            // says now.
            text = hint->ocrText;
            model = modelNameFromRawValue(hint->modelName).value_or(ModelName::gpt4o);
            refinement = hint->choose;
        }
        stopIfGone();
        const PromptContext context = makePromptContext(appInfo, refinement);

        QCoro::Task<PromptPair> building = buildPrompt(event, text, context);
        const PromptPair prompt = co_await std::move(building);
        stopIfGone();
        window->setModelName(rawValue(model));
        window->setOcrText(text);
        window->setPromptCtx(context);

        QElapsedTimer started;
        started.start();
        QCoro::Task<AIResult> requesting = requestAIResult(event, prompt, image, model);
        const AIResult answer = co_await std::move(requesting);
        if (answer.isString()) {
            stopIfGone();
            QCoro::Task<void> showing = showStringResult(window, event, answer.text(), started, text);
            co_await std::move(showing);
        } else {
            AsyncStream<QString> stream = answer.stream();
            if (!self || !window || claim->superseded) {
                // Nobody will read it: the request stops now.
                stream.cancel();
                throw TaskAbandoned{};
            }
            claim->stop = [stream]() mutable { stream.cancel(); };
            QCoro::Task<void> showing = showStreamResult(window, stream, started, claim);
            co_await std::move(showing);
        }
    } catch (const TaskAbandoned&) {
    } catch (...) {
        // A superseded task's failure concerns an answer nobody waits for.
        if (claim->superseded)
            appLog().info(QStringLiteral("A replaced answer ended with: ")
                          + debugDescribeException(std::current_exception()));
        else if (self)
            self->reportAIError(std::current_exception(), window, hadWindow);
        else
            logTaskFailure(std::current_exception());
    }
    cleanupCapture(isNewCapture, file);
    if (self) {
        self->releaseWindow(claimed, claim);
        --self->m_runningTasks;
        emit self->captureTaskEnded();
        emit self->activityChanged();
    }
}

std::shared_ptr<ViewController::AnswerClaim> ViewController::claimWindow(FloatWindow* window)
{
    auto claim = std::make_shared<AnswerClaim>();
    std::shared_ptr<AnswerClaim>& current = m_answering[window];
    if (const std::shared_ptr<AnswerClaim> older = std::exchange(current, claim)) {
        older->superseded = true;
        if (const std::function<void()> stop = std::exchange(older->stop, nullptr))
            stop();
    }
    return claim;
}

void ViewController::releaseWindow(const FloatWindow* window, const std::shared_ptr<AnswerClaim>& claim)
{
    claim->stop = nullptr;
    const auto it = m_answering.find(window);
    if (it != m_answering.end() && it->second == claim)
        m_answering.erase(it);
}

QCoro::Task<PromptPair> ViewController::buildPrompt(ViewCEvent event, QString text, PromptContext context) const
{
    if (event == ViewCEvent::captureTODO) {
        // Reads the user's lists on the worker pool, and may fail.
        QCoro::Task<PromptPair> todo = PromptService::shared().todoPrompt(std::move(text), std::move(context));
        co_return co_await std::move(todo);
    }
    const SceneBuilder builder = sceneBuilder(event);
    auto work = [builder, text = std::move(text), context = std::move(context)] {
        return (PromptService::shared().*builder)(text, context);
    };
    QCoro::Task<PromptPair> pooled = runOnWorkerPool(std::move(work));
    co_return co_await std::move(pooled);
}

QCoro::Task<AIResult> ViewController::requestAIResult(ViewCEvent event, PromptPair prompt, QImage image,
                                                      ModelName model)
{
    AIService& ai = aiService();
    switch (newCaptureEvent(event)) {
    case ViewCEvent::captureTODO: {
        QCoro::Task<QString> request = ai.requestJSONAnswer(prompt.system, prompt.user, model);
        QString json = co_await std::move(request);
        co_return AIResult::stringResult(std::move(json));
    }
    case ViewCEvent::captureExplain:
    case ViewCEvent::captureChat: {
        QCoro::Task<AIResult> request = ai.requestAnswerWithImage(prompt.system, prompt.user, image, model);
        co_return co_await std::move(request);
    }
    default: {
        QCoro::Task<AIResult> request = ai.requestAnswer(prompt.system, prompt.user, model);
        co_return co_await std::move(request);
    }
    }
}

QCoro::Task<void> ViewController::showStringResult(QPointer<FloatWindow> window, ViewCEvent event, QString answer,
                                                   QElapsedTimer started, QString recognizedText)
{
    window->progressIndicator()->stopAnimation();
    const QString time = timeText(secondsSince(started));
    if (event == ViewCEvent::captureTODO) {
        QCoro::Task<void> showing = showTODOResult(window, std::move(answer), std::move(recognizedText), time);
        co_await std::move(showing);
        co_return;
    }
    showWholeAnswer(*window, answer);
    showResultToast(*window, time, timeToastDuration, toastDelay);
    focusResultActionButton(*window);
}

void ViewController::showWholeAnswer(FloatWindow& window, const QString& text)
{
    ResultView* page = window.resultView();
    if (!page)
        return;
    page->setAccumulatedMarkdown(QString());
    renderResult(window);
    page->appendToAccumulatedMarkdown(text);
    renderResult(window);
}

QCoro::Task<void> ViewController::showStreamResult(QPointer<FloatWindow> window, AsyncStream<QString> stream,
                                                   QElapsedTimer started, std::shared_ptr<AnswerClaim> claim)
{
    const QPointer<ViewController> self(this);
    bool first = true;
    while (true) {
        const std::optional<QString> piece = co_await stream.next();
        // Nothing left to show it in, or a newer answer has the window: the
        // rest of this one is not wanted.
        if (!self || !window || claim->superseded) {
            stream.cancel();
            co_return;
        }
        // A stream without any piece ends like an empty whole answer, but
        // for the focus: no spinner, the time, an empty page.
        if (first) {
            first = false;
            window->progressIndicator()->stopAnimation();
            showResultToast(*window, timeText(secondsSince(started)), timeToastDuration, toastDelay);
            if (ResultView* page = window->resultView()) {
                page->setAccumulatedMarkdown(QString());
                renderResult(*window);
            }
        }
        if (!piece)
            co_return;
        if (ResultView* page = window->resultView()) {
            page->appendToAccumulatedMarkdown(*piece);
            renderResult(*window);
        }
    }
}

QCoro::Task<void> ViewController::showTODOResult(QPointer<FloatWindow> window, QString answer,
                                                 QString recognizedText, QString time)
{
    const QPointer<ViewController> self(this);
    ReminderService& reminders = ReminderService::shared();
    // An answer that is no item is no failure (the item is then made of the
    // recognised text); a refused access leaves the editor empty, silently.
    std::optional<EventResponse> item;
    try {
        QCoro::Task<EventResponse> creating = reminders.createTODO(std::move(answer), std::move(recognizedText));
        item = co_await std::move(creating);
    } catch (...) {
    }
    const quint64 entityType = item && item->saveReason == SaveReason::calendar ? TodoType::event
                                                                                     : TodoType::reminder;
    std::optional<TODOsData> lists;
    try {
        QCoro::Task<TODOsData> listing = reminders.getCalendars(entityType);
        lists = co_await std::move(listing);
    } catch (...) {
    }
    if (!self || !window || !lists || !item)
        co_return;
    TODOEventView* editor = window->todoEventView();
    if (!editor)
        co_return;
    editor->configureEvent(*lists, *item);
    showResultToast(*window, time, timeToastDuration, toastDelay);
    focusResultActionButton(*window);
}

void ViewController::reportAIError(const std::exception_ptr& error, QPointer<FloatWindow> window, bool hadWindow)
{
    FloatWindow* target = window.data();
    if (!target && hadWindow && !m_windowControllers.empty())
        target = m_windowControllers.back();
    if (target) {
        // Another task may still be filling the newest window: only the
        // task's own spinner stops.
        if (target == window)
            target->progressIndicator()->stopAnimation();
        const QString message = describeException(error);
        showResultToast(*target, message, errorToastDuration, toastDelay);
        // The toast fades; a window that failed its own request says why
        // for as long as it has no answer.
        if (target == window)
            target->keepErrorShown(message);
    }
    logTaskFailure(error);
}

void ViewController::cleanupCapture(bool isNewCapture, const std::optional<QUrl>& file)
{
    if (isNewCapture && file && file->isLocalFile())
        QFile::remove(file->toLocalFile());
}

// --- the task's writes into its window ---

void ViewController::renderResult(FloatWindow& window)
{
    if (ResultView* page = window.resultView())
        page->renderAccumulatedMarkdown();
}

void ViewController::showResultToast(FloatWindow& window, const QString& text, double duration, double delay)
{
    window.showToast(text, duration, delay);
}

void ViewController::focusResultActionButton(FloatWindow& window)
{
    window.focusActionButton();
}

} // namespace orvantix
