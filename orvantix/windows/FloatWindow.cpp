#include "FloatWindow.h"

#include "CaptureImageView.h"
#include "FloatView.h"
#include "ProgressIndicator.h"
#include "ResultView.h"
#include "ToolbarView.h"
#include "core/AppLog.h"
#include "platform/session/DesktopSession.h"
#include "platform/session/ScreenCoordinates.h"
#include "platform/windowing/WindowDesktops.h"
#include "resources/Resources.h"
#include "todo/editor/TODOEventView.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace orvantix {

using namespace FloatWindowMetrics;
namespace coordinates = platform::ScreenCoordinates;

namespace {

constexpr int cornerButtonSize = 16;
constexpr int cornerButtonInset = 4;
constexpr int progressIndicatorSize = 40;

int milliseconds(double seconds)
{
    return static_cast<int>(std::lround(seconds * 1000));
}

QString imagePath(const QString& name)
{
    return QStringLiteral(":/orvantix/images/%1.svg").arg(name);
}

// The icon of the program's image `name`; none when it cannot be loaded.
std::optional<QIcon> loadIcon(const QString& name)
{
    const QIcon icon(imagePath(name));
    if (icon.pixmap(QSize(cornerButtonSize, cornerButtonSize)).isNull())
        return std::nullopt;
    return icon;
}

QString spaceImageName(SpaceMode mode)
{
    return mode == SpaceMode::current ? QStringLiteral("SpaceCurrent") : QStringLiteral("SpaceAll");
}

} // namespace

// A corner button with its own opacity and the one fade that changes it.
struct FloatWindow::CornerButton {
    QToolButton* button;
    QGraphicsOpacityEffect* effect;
    QVariantAnimation* animation;
    // Runs when the present fade reaches its end (not when another replaces it).
    std::function<void()> then;

    explicit CornerButton(QToolButton* b)
        : button(b)
        , effect(new QGraphicsOpacityEffect(b))
        , animation(new QVariantAnimation(b))
    {
        effect->setOpacity(0);
        button->setGraphicsEffect(effect);
        QObject::connect(animation, &QVariantAnimation::valueChanged, button, [this](const QVariant& value) {
            if (animation->state() == QAbstractAnimation::Running)
                effect->setOpacity(value.toDouble());
        });
        QObject::connect(animation, &QVariantAnimation::finished, button, [this] {
            effect->setOpacity(animation->endValue().toDouble());
            if (auto next = std::exchange(then, {}))
                next();
        });
    }

    // Stops a fade (its continuation too) and takes `opacity` at once.
    void setNow(double opacity)
    {
        then = {};
        animation->stop();
        effect->setOpacity(opacity);
    }

    void fadeTo(double opacity, double seconds, std::function<void()> next = {})
    {
        animation->stop();
        then = std::move(next);
        animation->setStartValue(effect->opacity());
        animation->setEndValue(opacity);
        animation->setDuration(milliseconds(seconds));
        animation->start();
    }
};

FloatWindow::FloatWindow(const QRectF& contentRect, const QImage& image, ViewCEvent event)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_menuEventType(event)
    , m_image(image)
    , m_contentView(new FloatView(this))
    , m_fadeAnimation(new QVariantAnimation(this))
    , m_holdsSize(platform::DesktopSession::isWayland())
    , m_opacityAvailable(!platform::DesktopSession::hasWaylandWindows())
{
    initResources();
    setWindowTitle(QStringLiteral("Orvantix"));

    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(m_contentView);
    auto* stack = new QVBoxLayout(m_contentView);
    stack->setContentsMargins(0, 0, 0, 0);

    setupViews(image);
    setupProgressIndicator();
    setupCornerButtons();
    setupContextMenu();
    setupKeyCommands();
    m_sizeGrip = new QSizeGrip(m_contentView);

    // Placed with the least size the content takes (the window cannot be
    // smaller), centred on the region or at the top right, on screen.
    const bool todo = event == ViewCEvent::captureTODO;
    const QRectF placed = placeFloatWindow(image.size(), todo, contentRect, visibleFrame(), minimumSizeHint());
    m_originalRect = placed;
    const QRect geometry = coordinates::qtFromBottomLeft(placed, coordinates::primaryScreenGeometry()).toRect();
    holdSize(geometry.size());
    setGeometry(geometry);
    m_sizeGrip->installEventFilter(this);

    // A window held by the mouse keeps the moving opacity while it fades in
    // (it is grabbed as soon as it shows, or the fade ends late on a busy
    // machine); the release sets its opacity.
    connect(m_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_fadeAnimation->state() == QAbstractAnimation::Running && !(m_fadeShows && m_held))
            setAlpha(value.toDouble());
    });
    connect(m_fadeAnimation, &QVariantAnimation::finished, this, &FloatWindow::finishFade);
    connect(m_contentView, &FloatView::mouseEntered, this, [this] { fadeCornerButtons(buttonOpacity); });
    connect(m_contentView, &FloatView::mouseExited, this, [this] { fadeCornerButtons(0); });
    connect(m_contentView, &FloatView::mousePressed, this, &FloatWindow::mouseHeld);
    connect(m_contentView, &FloatView::mouseReleased, this, &FloatWindow::mouseReleased);

    m_spaceMode = SpaceMode::current;
    applySpaceMode();
    if (m_spaceButton)
        animateSpaceButton();

    fadeWindow(true);
}

FloatWindow::~FloatWindow() = default;

FloatDelegate* FloatWindow::floatDelegate() const
{
    return m_floatDelegateObject ? m_floatDelegate : nullptr;
}

void FloatWindow::setFloatDelegate(FloatDelegate* delegate)
{
    QObject* object = dynamic_cast<QObject*>(delegate);
    Q_ASSERT_X(!delegate || object, "FloatWindow::setFloatDelegate", "the delegate must be a QObject");
    m_floatDelegate = object ? delegate : nullptr;
    m_floatDelegateObject = object;
}

QRectF FloatWindow::visibleFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return coordinates::bottomLeftFromQt(QRectF(screen->availableGeometry()), QRectF(screen->geometry()));
}

// --- construction ---

void FloatWindow::setupViews(const QImage& image)
{
    setupImageView(image);
    setupContentView();
    setupToolbar();
    m_imageView->setMinimumHeight(int(minimumImageHeight));
}

void FloatWindow::setupImageView(const QImage& image)
{
    m_imageView = new CaptureImageView(m_contentView);
    m_imageView->setImage(image, imageViewImageSize(image.size()));
    // The image and the answer page share the height the window has beyond
    // their least heights; the editor and the toolbar keep theirs.
    m_contentView->layout()->addWidget(m_imageView);
    static_cast<QVBoxLayout*>(m_contentView->layout())->setStretchFactor(m_imageView, 1);
}

void FloatWindow::setupContentView()
{
    auto* stack = static_cast<QVBoxLayout*>(m_contentView->layout());
    stack->setSpacing(int(contentSpacing));
    if (m_menuEventType == ViewCEvent::captureTODO) {
        m_todoEventView = new TODOEventView(m_contentView);
        m_todoEventView->setFixedHeight(int(fixedTODOHeight));
        stack->addWidget(m_todoEventView);
        connect(m_todoEventView, &TODOEventView::savingChanged, this,
                [this](bool saving) { setActionButtonsEnabled(!saving); });
    } else {
        m_resultView = ResultView::takePrepared(m_contentView);
        m_resultView->setMinimumHeight(int(fixedResultViewHeight));
        m_resultView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        stack->addWidget(m_resultView, 1);
        // A web engine that cannot run is an error in the window, like a
        // failed request.
        connect(m_resultView, &ResultView::pageFailed, this,
                [this](const QString& message) { showToast(message, 5.0, 0.5); });
    }
}

void FloatWindow::setupToolbar()
{
    m_toolbarView = new ToolbarView(*m_menuEventType, this, int(fixedToolbarHeight), m_contentView);
    m_contentView->layout()->addWidget(m_toolbarView);
    connect(m_toolbarView->actionButton(), &QPushButton::clicked, this, &FloatWindow::eventAction);
    connect(m_toolbarView->moreOptionsButton(), &QPushButton::clicked, m_toolbarView,
            &ToolbarView::showMoreOptionsMenu);
    connect(m_toolbarView, &ToolbarView::openTODORequested, this, &FloatWindow::openTODOAction);
    connect(m_toolbarView->regenerateButton(), &QPushButton::clicked, this, &FloatWindow::handleRegenerateButton);
    connect(m_toolbarView, &ToolbarView::regenerateRequested, this, &FloatWindow::regenerateContentWithChooseInfo);
    connect(m_toolbarView, &ToolbarView::chatWithLinkRequested, this, &FloatWindow::chatWithLink);
    connect(m_toolbarView, &ToolbarView::shareMarkdownRequested, this, &FloatWindow::shareMarkdown);
}

void FloatWindow::setupProgressIndicator()
{
    m_progressIndicator = new ProgressIndicator(m_contentView);
    m_progressIndicator->resize(progressIndicatorSize, progressIndicatorSize);
    m_progressIndicator->startAnimation();
}

void FloatWindow::setupCornerButtons()
{
    const auto makeButton = [this](const QIcon& icon, const QString& description) {
        auto* button = new QToolButton(m_contentView);
        button->setIcon(icon);
        button->setIconSize(QSize(cornerButtonSize, cornerButtonSize));
        button->setFixedSize(cornerButtonSize, cornerButtonSize);
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        button->setAccessibleName(description);
        button->setToolTip(description);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    if (const auto close = loadIcon(QStringLiteral("Close"))) {
        m_closeButton = makeButton(*close, tr("Close Window"));
        m_closeFader = std::make_unique<CornerButton>(m_closeButton);
        connect(m_closeButton, &QToolButton::clicked, this, &FloatWindow::closeWindow);
    }
    const QString spaceImage = spaceImageName(m_spaceMode);
    if (const auto space = loadIcon(spaceImage)) {
        m_spaceButton = makeButton(*space, tr("Show on All Desktops"));
        m_spaceButtonImage = spaceImage;
        m_spaceFader = std::make_unique<CornerButton>(m_spaceButton);
        connect(m_spaceButton, &QToolButton::clicked, this, &FloatWindow::changeSpaceMode);
        if (!platform::WindowDesktops::instance().isAvailable()) {
            m_spaceButton->setEnabled(false);
            m_spaceButton->setToolTip(tr("Showing a window on every desktop needs X11: Wayland lets no program "
                                         "choose the desktops of its windows."));
        }
    }
}

void FloatWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
    // Grown because the content needs more room than the window had (the
    // TODO editor's row once it is filled, for example)?
    const QSize old = event->oldSize();
    const bool forced = old.isValid() && (old.width() < minimumWidth() || old.height() < minimumHeight())
        && size() == old.expandedTo(minimumSize());
    if (forced)
        keepPlaceAfterGrowing(old);
}

void FloatWindow::layoutOverlays()
{
    const QRect content = m_contentView->rect();
    m_progressIndicator->move(content.center() - QPoint(progressIndicatorSize / 2 - 1, progressIndicatorSize / 2 - 1));
    if (m_closeButton)
        m_closeButton->move(cornerButtonInset, cornerButtonInset);
    if (m_spaceButton)
        m_spaceButton->move(content.width() - cornerButtonInset - cornerButtonSize, cornerButtonInset);
    const QSize grip = m_sizeGrip->sizeHint();
    m_sizeGrip->setGeometry(content.width() - grip.width(), content.height() - grip.height(), grip.width(),
                            grip.height());
    for (QWidget* overlay : {static_cast<QWidget*>(m_progressIndicator), static_cast<QWidget*>(m_closeButton),
                             static_cast<QWidget*>(m_spaceButton), static_cast<QWidget*>(m_sizeGrip)}) {
        if (overlay)
            overlay->raise();
    }
}

void FloatWindow::keepPlaceAfterGrowing(QSize oldSize)
{
    // Qt grew the window from its top left corner. It grows instead about
    // what it was placed by (a TODO window about its top right corner, any
    // other about its centre) and stays inside the visible frame.
    const QRectF before{QPointF(pos()), QSizeF(oldSize)};
    QRectF grown{QPointF(), QSizeF(size())};
    if (m_todoEventView)
        grown.moveTopRight(before.topRight());
    else
        grown.moveCenter(before.center());
    const QRectF screen = coordinates::primaryScreenGeometry();
    const QRectF placed = clampIntoFrame(coordinates::bottomLeftFromQt(grown, screen), visibleFrame());
    m_originalRect = placed;
    setGeometry(coordinates::qtFromBottomLeft(placed, screen).toRect());
}

void FloatWindow::holdSize(QSize size)
{
    if (m_holdsSize)
        setFixedSize(size.expandedTo(minimumSizeHint()));
}

void FloatWindow::releaseSize()
{
    if (!m_holdsSize || minimumSize() != maximumSize())
        return;
    setMinimumSize(minimumSizeHint());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

QSize FloatWindow::leastSize() const
{
    // A held size is no least size: the content's is.
    return m_holdsSize ? minimumSizeHint() : minimumSizeHint().expandedTo(minimumSize());
}

bool FloatWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The content needs more room than the window has (the TODO editor once
    // it is filled): a window that holds its size takes it, as the layout
    // gives it to any other.
    if (event->type() == QEvent::LayoutRequest && m_holdsSize) {
        if (minimumSize() == maximumSize())
            holdSize(size());
        else
            setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
    }
    return handled;
}

bool FloatWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The grip lets the user give the window any size.
    if (watched == m_sizeGrip && event->type() == QEvent::MouseButtonPress)
        releaseSize();
    return QWidget::eventFilter(watched, event);
}

// --- operations of the owner ---

void FloatWindow::showToast(const QString& text, double duration, double delay)
{
    m_toolbarView->showToast(text, duration, delay);
}

void FloatWindow::keepErrorShown(const QString& message)
{
    if (m_resultView)
        m_resultView->showError(message);
    if (m_todoEventView)
        m_todoEventView->showError(message);
}

void FloatWindow::setAlpha(double alpha)
{
    m_alpha = alpha;
    if (m_opacityAvailable)
        setWindowOpacity(alpha);
}

void FloatWindow::fadeWindow(bool show, std::function<void()> completion)
{
    if (completion)
        m_fadeCompletions.push_back(std::move(completion));
    if (show && isHidden())
        QWidget::show();
    raise();
    activateWindow();
    // A fade the same way is already under way: it ends when it was to end,
    // with this completion too. Starting it afresh would put the end off
    // with every request, and a window asked to close again and again (a
    // held or repeated Ctrl+W) would never go.
    if (m_fadeAnimation->state() == QAbstractAnimation::Running && m_fadeShows == show)
        return;
    // A fade the other way is taken over: its completion waits for this one.
    m_fadeAnimation->stop();
    m_fadeShows = show;
    m_fadeAnimation->setStartValue(m_alpha);
    m_fadeAnimation->setEndValue(show ? 1.0 : 0.0);
    m_fadeAnimation->setDuration(milliseconds(fadeDuration));
    m_fadeAnimation->start();
}

void FloatWindow::finishFade()
{
    if (!(m_fadeShows && m_held))
        setAlpha(m_fadeShows ? 1.0 : 0.0);
    if (!m_fadeShows)
        hide();
    // The completions run after this animation has wound down: the owner
    // may delete the window in one of them.
    auto completions = std::exchange(m_fadeCompletions, {});
    if (completions.empty())
        return;
    QMetaObject::invokeMethod(
        this,
        [completions = std::move(completions)] {
            for (const auto& completion : completions)
                completion();
        },
        Qt::QueuedConnection);
}

void FloatWindow::focusActionButton()
{
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
        m_toolbarView->actionButton()->setFocus(Qt::OtherFocusReason);
    });
}

void FloatWindow::updateWindowScale()
{
    // The size a zoom command gave the window keeps that command's exact
    // factor, even where Qt rounded the size or the content needed more.
    if (!m_zoomFrame.isNull() && size() == m_zoomGeometry.size())
        return;
    m_zoomFrame = QRectF();
    m_windowScale = windowScaleFor(QSizeF(size()), m_originalRect.size());
}

QRectF FloatWindow::frame() const
{
    if (!m_zoomFrame.isNull() && geometry() == m_zoomGeometry)
        return m_zoomFrame;
    return coordinates::bottomLeftFromQt(QRectF(geometry()), coordinates::primaryScreenGeometry());
}

// --- corner buttons and desktops ---

double FloatWindow::closeButtonOpacity() const
{
    return m_closeFader ? m_closeFader->effect->opacity() : 0;
}

double FloatWindow::spaceButtonOpacity() const
{
    return m_spaceFader ? m_spaceFader->effect->opacity() : 0;
}

void FloatWindow::fadeCornerButtons(double opacity)
{
    if (m_closeFader)
        m_closeFader->fadeTo(opacity, buttonOpacityDuration);
    if (m_spaceFader) {
        // A mode change whose fade is cut short still shows its image.
        updateSpaceButtonImage();
        m_spaceFader->fadeTo(opacity, buttonOpacityDuration);
    }
}

void FloatWindow::setCornerButtonsAt(double opacity)
{
    if (m_closeFader)
        m_closeFader->setNow(opacity);
    if (m_spaceFader) {
        updateSpaceButtonImage();
        m_spaceFader->setNow(opacity);
    }
}

void FloatWindow::changeSpaceMode()
{
    if (!platform::WindowDesktops::instance().isAvailable())
        return;
    m_spaceMode = m_spaceMode == SpaceMode::current ? SpaceMode::all : SpaceMode::current;
    applySpaceMode();
    animateSpaceButton();
}

void FloatWindow::applySpaceMode()
{
    if (!platform::WindowDesktops::instance().isAvailable())
        return;
    winId(); // the native window must exist to carry the setting
    platform::WindowDesktops::instance().setOnAllDesktops(windowHandle(), m_spaceMode == SpaceMode::all);
}

void FloatWindow::animateSpaceButton()
{
    if (!m_spaceFader)
        return;
    m_spaceButtonImagePending = true;
    m_spaceFader->fadeTo(0, buttonOpacityDuration, [this] {
        updateSpaceButtonImage();
        m_spaceFader->fadeTo(buttonOpacity, buttonOpacityDuration);
    });
}

void FloatWindow::updateSpaceButtonImage()
{
    if (!m_spaceButtonImagePending)
        return;
    m_spaceButtonImagePending = false;
    const QString name = spaceImageName(m_spaceMode);
    if (const auto icon = loadIcon(name)) {
        m_spaceButton->setIcon(*icon);
        m_spaceButtonImage = name;
    }
}

} // namespace orvantix
