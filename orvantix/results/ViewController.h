#pragma once

#include "ai/AIResult.h"
#include "ai/PromptService.h"
#include "core/CaptureContext.h"
#include "core/ModelName.h"
#include "core/NotificationCenter.h"
#include "core/ViewCEvent.h"
#include "platform/session/ScreenCoordinates.h"
#include "platform/windowing/Workspace.h"
#include "windows/FloatDelegate.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace orvantix {

class AIService;
class FloatWindow;

// The capture controller of the result process: one per process, alive until
// the process ends. When the tray program hands it a region (the region tool
// runs there) it loads the image, creates the result window over the region,
// keeps it and starts the capture task, which recognises the text, builds the
// scene's prompt, asks the model and shows the answer in that window. It is
// the only observer of the regeneration notifications: a regeneration runs the
// same task on the text and image a window sends, without capturing again,
// and answers into that window.
//
// As every result window's FloatDelegate it closes them: it fades a window
// out, drops it, gives the keyboard to the newest remaining window and, once
// the last one is gone, back to the application that was in front when the
// program started.
//
// Everything runs on the main thread; only the prompt is built on the worker
// pool while the task waits.
class ViewController : public QObject, public FloatDelegate {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // Observes the six regeneration events and the resizes of every window of
    // the process. Call once, right after construction.
    void viewDidLoad();

    // The result windows in creation order; the last is the newest. The
    // controller owns them.
    const std::vector<FloatWindow*>& windowControllers() const { return m_windowControllers; }
    // The application in front when the program started (the tray program
    // notes it), which gets the keyboard back once the last window has gone.
    const std::optional<platform::RunningApplication>& oldApp() const { return m_oldApp; }
    void setOldApp(std::optional<platform::RunningApplication> application) { m_oldApp = application; }

    // The AI service the task asks; the shared one unless another is set.
    void setAIService(AIService* service) { m_aiService = service; }
    // Capture tasks running now.
    int runningTasks() const { return m_runningTasks; }

    // --- the regeneration notifications ---

    // A regeneration: runs the task on what the notification carries, into
    // the window that asked. An incomplete notification is dropped silently.
    virtual void regenerateServiceWithNotification(const Notification& notification);

    // A region of the region tool (main thread): the file, the region in
    // top-left coordinates of the primary screen (none when the tool did not
    // report it), the event, and the mouse in bottom-left coordinates when
    // the region came (read now when not given). A mouse on no screen or a
    // file that is no image ends the capture silently.
    void handleCaptureResult(const QUrl& file, std::optional<QRectF> rect, ViewCEvent event,
                             std::optional<QPointF> mouse = std::nullopt);

    // FloatDelegate: fades the window out, then drops it. A window the
    // controller does not hold is left alone.
    void closeFloatWindow(FloatWindow* window) override;
    // Drops the window and releases it; the newest remaining window takes the
    // keyboard, or the application in front at start once none remains.
    void removeFloatWindow(FloatWindow* window);
    // A window of the application was resized: the key result window
    // recomputes its zoom factor.
    virtual void windowDidResize();

    // --- the capture task ---

    // Starts one task and returns once it first waits. `window` is the result
    // window it fills: the new capture's, or the one that asked for a
    // regeneration (null when there is none). A window shows one answer: an
    // older task still answering into the same window is stopped first (its
    // stream and request end, and nothing of it reaches the window again).
    // A new capture's file is deleted when the task ends, however it ends.
    void startCaptureTask(ViewCEvent event, QImage image, std::optional<QUrl> file,
                          std::optional<ApplicationInfo> appInfo, std::optional<HintInfo> hint, bool isNewCapture,
                          QPointer<FloatWindow> window);
    // The model's answer in the way the scene asks: one whole JSON text for
    // TODO, text and image for Explain and Chat, text for the others.
    virtual QCoro::Task<AIResult> requestAIResult(ViewCEvent event, PromptPair prompt, QImage image,
                                                  ModelName model);
    // A failed task: the toast (5 s) goes to the task's own window, whose
    // spinner stops; to the newest window when the task's own has gone
    // meanwhile; to none when the task never had one. Always logged.
    void reportAIError(const std::exception_ptr& error, QPointer<FloatWindow> window, bool hadWindow);
    // Deletes a new capture's screenshot file; a failure is ignored.
    static void cleanupCapture(bool isNewCapture, const std::optional<QUrl>& file);

    // --- the computations of a capture ---

    // The first screen that holds the mouse. The mouse is read in whole
    // pixels, each at the top of its row: a screen holds it from its top edge
    // down to, not including, its bottom edge.
    static std::optional<platform::ScreenFrame> mouseScreen(std::span<const platform::ScreenFrame> screens,
                                                            QPointF mouse);
    // The region the result window is placed over, in bottom-left
    // coordinates: the tool's region flipped at the primary screen's height
    // (as delivered without a primary screen), else a rectangle of the
    // image's size in points centred on the mouse, in whole numbers.
    static QRectF captureContentRect(const std::optional<QRectF>& rect, const std::optional<QRectF>& primaryFrame,
                                     double scale, QPointF mouse, QSize pixels);
    // "<seconds with two decimals> seconds", the answer-time toast.
    static QString timeText(double seconds);

signals:
    // A capture task has ended, whichever way.
    void captureTaskEnded();
    // A result window has come or gone, or a capture task has started or
    // ended.
    void activityChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The task's visible writes into its window, each made in one place.
    virtual void renderResult(FloatWindow& window);
    virtual void showResultToast(FloatWindow& window, const QString& text, double duration, double delay);
    virtual void focusResultActionButton(FloatWindow& window);

private:
    // The task answering into a window. A newer task for the same window
    // supersedes it: the older one then stops at its next step, and `stop`
    // ends the answer it is reading (its stream and request) at once.
    struct AnswerClaim {
        bool superseded = false;
        std::function<void()> stop;
    };
    // Makes the task about to start the one that answers into `window`.
    std::shared_ptr<AnswerClaim> claimWindow(FloatWindow* window);
    void releaseWindow(const FloatWindow* window, const std::shared_ptr<AnswerClaim>& claim);

    AIService& aiService() const;
    // The window a regeneration answers into: the one that asked while the
    // controller still holds it, else the newest window with an answer page.
    QPointer<FloatWindow> regenerationWindow(QObject* asking) const;

    QCoro::Task<void> processCapture(ViewCEvent event, QImage image, std::optional<QUrl> file,
                                     std::optional<ApplicationInfo> appInfo, std::optional<HintInfo> hint,
                                     bool isNewCapture, QPointer<FloatWindow> window);
    QCoro::Task<PromptPair> buildPrompt(ViewCEvent event, QString text, PromptContext context) const;
    QCoro::Task<void> showStringResult(QPointer<FloatWindow> window, ViewCEvent event, QString answer,
                                       QElapsedTimer started, QString recognizedText);
    QCoro::Task<void> showStreamResult(QPointer<FloatWindow> window, AsyncStream<QString> stream,
                                       QElapsedTimer started, std::shared_ptr<AnswerClaim> claim);
    QCoro::Task<void> showTODOResult(QPointer<FloatWindow> window, QString answer, QString recognizedText,
                                     QString time);
    // The whole answer `text` on the window's page: cleared and rendered,
    // then filled and rendered.
    void showWholeAnswer(FloatWindow& window, const QString& text);

    std::vector<FloatWindow*> m_windowControllers;
    // The task answering into each window, while one does.
    std::unordered_map<const FloatWindow*, std::shared_ptr<AnswerClaim>> m_answering;
    std::optional<platform::RunningApplication> m_oldApp;
    AIService* m_aiService = nullptr;
    int m_runningTasks = 0;
};

} // namespace orvantix
