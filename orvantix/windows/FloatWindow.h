#pragma once

#include "FloatDelegate.h"
#include "SpaceMode.h"
#include "WindowPlacement.h"
#include "core/CaptureContext.h"
#include "core/ViewCEvent.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QGraphicsOpacityEffect;
class QMenu;
class QScreen;
class QSizeGrip;
class QToolButton;
class QVariantAnimation;

namespace orvantix {

class CaptureImageView;
class FloatView;
class ProgressIndicator;
class ResultView;
class SharingPicker;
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
//
// The user zooms it in steps (Ctrl+=, Ctrl+-, Ctrl+R, Ctrl+0 and the
// right-click menu), changes its opacity with the scroll wheel, drags it by
// its content (it turns translucent while held), pins it to the current
// desktop or shows it on all, and acts on the capture: copy, share, open in
// the image viewer, chat on the web, regenerate (FloatWindowActions.cpp).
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
    // The toasts of the window's own commands and of failures: fade length
    // and hold (seconds).
    static constexpr double commandToastDuration = 0.5;
    static constexpr double commandToastHold = 0.5;
    static constexpr double errorToastDuration = 5.0;
    static constexpr double errorToastHold = 0.5;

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
    // The right-click menu.
    QMenu* contextMenu() const { return m_contextMenu; }
    // The share menu; none before the share button was first used.
    SharingPicker* sharingPicker() const { return m_sharingPicker; }
    // The window's frame in bottom-left coordinates. After a zoom command
    // it is the frame the command computed, before Qt rounds it to whole
    // pixels (and before it grows to the content's least size).
    QRectF frame() const;

    // The visible frame of the primary screen (without panels) in bottom-left
    // coordinates; empty without a screen.
    static QRectF visibleFrame();

    // --- operations of the owner ---

    // Shows `text` in the toolbar's toast label: fades it in over `duration`
    // seconds, holds it `delay` seconds, fades it out. Returns at once.
    void showToast(const QString& text, double duration, double delay);
    // Keeps `message`, the error of the window's failed request, readable
    // once its toast has faded, for as long as the window has no answer:
    // the answer page shows it as its text (until an answer is rendered),
    // an empty TODO editor shows it in its place.
    void keepErrorShown(const QString& message);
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

    // Zoom by a step of 25 % of the original size about the window's
    // centre, within 25 % and 250 %, or back to 100 %; each shows the
    // factor as a toast (also at a limit).
    void zoomInWindow();
    void zoomOutWindow();
    void resetWindowScale();
    // Back to the original frame, where the window was placed, without a
    // toast (Ctrl+0).
    void restoreOriginalFrame();

    // Copies the image; shows "Image Copyed".
    void copyImage();
    // Copies the recognised text (also when empty); shows "Image OCR Text
    // Copyed".
    void copyOCRText();
    // Writes the capture to "orvantix_image_<local time>.png" in the
    // private runtime folder and opens it in the default image viewer.
    void openWithPreview();
    // Copies the image and opens the web chat page of the stored model.
    void chatWithLink();
    // The web chat page of the stored model; invalid when its address
    // setting is not an address.
    QUrl webChatURL() const;
    // The share menu at the share button (copy, save to a file, e-mail).
    void shareMarkdown();
    // Asks the owner for a new answer in this window, plainly...
    void handleRegenerateButton();
    // ...or refined by `chooseInfo` (a refinement menu title): posts the
    // scene's regeneration notification naming this window.
    void regenerateContentWithChooseInfo(const QString& chooseInfo);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct CornerButton;

    void setupViews(const QImage& image);
    void setupImageView(const QImage& image);
    void setupContentView();
    void setupToolbar();
    void setupProgressIndicator();
    void setupCornerButtons();
    void setupContextMenu();
    void setupKeyCommands();
    void layoutOverlays();
    void applySpaceMode();
    void setAlpha(double alpha);
    void finishFade();
    void fadeCornerButtons(double opacity);
    void setCornerButtonsAt(double opacity);
    void mouseHeld();
    void mouseReleased();
    void applyZoom(double scale, const QRectF& frame);
    // The screen that holds `point` (Qt's coordinates), else the window's.
    const QScreen* screenOf(QPointF point) const;
    void showZoomToast();
    void updateSpaceButtonImage();
    void setActionButtonsEnabled(bool enabled);
    void saveTODO(bool openInApp);
    void keepPlaceAfterGrowing(QSize oldSize);
    // In a Wayland session, where the compositor places and may tile
    // windows (a Wayland window or, through XWayland, an X11 one), the window
    // holds its size (its least and largest size are the size it is given)
    // until the user takes its grip: a window of fixed size floats on tiling
    // compositors (sway floats a Wayland window of fixed size and an X11
    // window whose least and largest sizes agree). Elsewhere these do
    // nothing.
    void holdSize(QSize size);
    void releaseSize();
    // The least size the window can be zoomed or grown to.
    QSize leastSize() const;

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
    const bool m_holdsSize;
    // Whether the window system sets a window's opacity (Wayland does not).
    const bool m_opacityAvailable;
    bool m_fadeShows = true;
    // The mouse is held down on the window (its alpha is the moving opacity).
    bool m_held = false;
    std::vector<std::function<void()>> m_fadeCompletions;
    std::unique_ptr<CornerButton> m_closeFader;
    std::unique_ptr<CornerButton> m_spaceFader;
    QString m_spaceButtonImage;
    // The space button's image still shows the previous mode.
    bool m_spaceButtonImagePending = false;
    QMenu* m_contextMenu = nullptr;
    QAction* m_resetAction = nullptr;
    SharingPicker* m_sharingPicker = nullptr;
    // The frame the last zoom command computed (bottom-left) and the
    // geometry it gave the window (Qt's); the frame counts while the window
    // still has that geometry.
    QRectF m_zoomFrame;
    QRect m_zoomGeometry;
};

} // namespace orvantix
