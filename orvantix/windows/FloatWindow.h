#pragma once

#include "FloatDelegate.h"
#include "SpaceMode.h"
#include "WindowPlacement.h"
#include "app/core/CaptureContext.h"
#include "app/core/ViewCEvent.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QSizeGrip;
class QToolButton;
class QVariantAnimation;

namespace orvantix {

class CaptureImageView;
class FloatView;
class ProgressIndicator;
class ResultView;
class TODOEventView;
class ToolbarView;

// The floating result window of one capture: a frameless window that stays
// above others and takes the keyboard. From top to bottom it shows the
// captured image, the answer page (or, for the TODO scene, the TODO editor)
// and the toolbar; a spinner and two corner buttons (close, and desktops)
// lie over the content.
//
// It places itself when created, centred over the captured region (a TODO
// window at the top right of the screen) and inside the screen's visible
// frame, and shows itself. The owner (its FloatDelegate) fills it, drives its
// spinner and toasts, and closes it. The window never closes itself: every
// way of closing it asks the delegate.
class FloatWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr double windowScaleInterval = 0.25;
    static constexpr double minWindowScale = 0.25;
    static constexpr double maxWindowScale = 2.5;
    // Opacity of the corner buttons while shown, and the length of their
    // fades (seconds).
    static constexpr double buttonOpacity = 0.5;
    static constexpr double buttonOpacityDuration = 0.3;
    // Length of the window's show and hide fades (seconds).
    static constexpr double fadeDuration = 0.2;

    // `contentRect` is the captured region in bottom-left coordinates (see
    // WindowPlacement.h), `image` the capture, `event` its scene. The window
    // is on screen when the constructor returns.
    FloatWindow(const QRectF& contentRect, const QImage& image, ViewCEvent event);
    ~FloatWindow() override;

    // --- set by the owner ---
    FloatDelegate* floatDelegate() const;
    // `delegate` must be a QObject; the window forgets it when it is destroyed.
    void setFloatDelegate(FloatDelegate* delegate);
    const QString& ocrText() const { return m_ocrText; }
    void setOcrText(const QString& text) { m_ocrText = text; }
    const QString& modelName() const { return m_modelName; }
    void setModelName(const QString& name) { m_modelName = name; }
    const std::optional<PromptContext>& promptCtx() const { return m_promptCtx; }
    void setPromptCtx(std::optional<PromptContext> context) { m_promptCtx = std::move(context); }

    // --- state ---
    std::optional<ViewCEvent> menuEventType() const { return m_menuEventType; }
    const QImage& image() const { return m_image; }
    // The zoom factor relative to originalRect.
    double windowScale() const { return m_windowScale; }
    // The opacity the user chose for the window (1 until changed). The
    // window's present opacity, which fades and drags change, is alpha().
    double windowOpacity() const { return m_windowOpacity; }
    SpaceMode spaceMode() const { return m_spaceMode; }
    // Where the window was placed, in bottom-left coordinates: the base of
    // every zoom size.
    const QRectF& originalRect() const { return m_originalRect; }
    // The window's opacity as last set (Qt reads it back rounded).
    double alpha() const { return m_alpha; }

    // --- parts ---
    FloatView* contentView() const { return m_contentView; }
    CaptureImageView* imageView() const { return m_imageView; }
    // The answer page, for every scene but TODO.
    ResultView* resultView() const { return m_resultView; }
    // The TODO editor, for the TODO scene.
    TODOEventView* todoEventView() const { return m_todoEventView; }
    ToolbarView* toolbarView() const { return m_toolbarView; }
    ProgressIndicator* progressIndicator() const { return m_progressIndicator; }
    // Absent when their images cannot be loaded.
    QToolButton* closeButton() const { return m_closeButton; }
    QToolButton* spaceButton() const { return m_spaceButton; }
    double closeButtonOpacity() const;
    double spaceButtonOpacity() const;
    // The image the space button shows: "SpaceCurrent" or "SpaceAll".
    QString spaceButtonImage() const { return m_spaceButtonImage; }

    // The visible frame of the primary screen (without panels) in bottom-left
    // coordinates; empty without a screen.
    static QRectF visibleFrame();

    // --- operations of the owner ---

    // Shows `text` in the toolbar's toast label: fades it in over `duration`
    // seconds, holds it `delay` seconds, fades it out. Returns at once.
    void showToast(const QString& text, double duration, double delay);
    // Brings the window to the front with the keyboard focus, fades it in
    // (`show`) or out and, when fading out, hides it; then runs
    // `completion`. A fade started while another runs takes over from the
    // present opacity; the completions of both run, once each, when it
    // ends.
    void fadeWindow(bool show, std::function<void()> completion = {});
    // Once the current event is handled: brings the window to the front and
    // gives the toolbar's action button the keyboard focus.
    void focusActionButton();
    // Recomputes windowScale from the window's present size.
    void updateWindowScale();

    // --- actions ---

    // Asks the delegate to close the window; nothing without a delegate.
    void closeWindow();
    // The action button: copies the Markdown answer and closes, or for a
    // TODO window saves the item and closes once it is saved.
    void eventAction();
    // "Open in App": saves the item, opens the saved entry and closes.
    void openTODOAction();
    // Switches between the current desktop and every desktop.
    void changeSpaceMode();
    // Fades the space button out, shows the mode's image, fades it back in.
    void animateSpaceButton();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct CornerButton;

    void setupViews(const QImage& image);
    void setupImageView(const QImage& image);
    void setupContentView();
    void setupToolbar();
    void setupProgressIndicator();
    void setupCornerButtons();
    void layoutOverlays();
    void applySpaceMode();
    void setAlpha(double alpha);
    void finishFade();
    void fadeCornerButtons(double opacity);
    void updateSpaceButtonImage();
    void setActionButtonsEnabled(bool enabled);
    void saveTODO(bool openInApp);
    void keepPlaceAfterGrowing(QSize oldSize);

    // Fields in the order the window's description lists them.
    FloatDelegate* m_floatDelegate = nullptr;
    QPointer<QObject> m_floatDelegateObject;
    double m_windowScale = 1.0;
    double m_windowOpacity = 1.0;
    SpaceMode m_spaceMode = SpaceMode::current;
    QRectF m_originalRect;
    QToolButton* m_closeButton = nullptr;
    QToolButton* m_spaceButton = nullptr;
    ProgressIndicator* m_progressIndicator = nullptr;
    std::optional<ViewCEvent> m_menuEventType;
    CaptureImageView* m_imageView = nullptr;
    ResultView* m_resultView = nullptr;
    TODOEventView* m_todoEventView = nullptr;
    ToolbarView* m_toolbarView = nullptr;
    QImage m_image;
    QString m_ocrText;
    QString m_modelName;
    std::optional<PromptContext> m_promptCtx;

    FloatView* m_contentView = nullptr;
    QSizeGrip* m_sizeGrip = nullptr;
    double m_alpha = 1.0;
    QVariantAnimation* m_fadeAnimation = nullptr;
    bool m_fadeShows = true;
    std::vector<std::function<void()>> m_fadeCompletions;
    std::unique_ptr<CornerButton> m_closeFader;
    std::unique_ptr<CornerButton> m_spaceFader;
    QString m_spaceButtonImage;
    // The space button's image still shows the previous mode.
    bool m_spaceButtonImagePending = false;
};

} // namespace orvantix
