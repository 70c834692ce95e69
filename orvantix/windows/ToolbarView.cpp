/*
 * Builds the bottom row of a result window and keeps its toast label placed over that row. The
 * constructor puts a stretching empty slot, the scene's buttons and the action button into a
 * horizontal layout. The toast label stays out of that layout; layoutPopUpLabel positions it
 * whenever the toolbar or the slot resizes or moves, and whenever a toast starts. The more-options
 * menu is rebuilt from refinementMenuKeys each time it opens. Its choices, share and "Open in App"
 * become signals only while the parent window is alive.
 */
#include "ToolbarView.h"

#include "SymbolIcon.h"
#include "ToastLabel.h"
#include "core/AppLog.h"
#include "resources/Resources.h"

#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>

namespace orvantix {

namespace {

// Marked only for extraction; tr looks it up at runtime in this same context, which is the class's
// qualified name.
constexpr const char* chatWithLinkTitle = QT_TRANSLATE_NOOP("orvantix::ToolbarView", "Chat with link");

struct RefinementTitles {
    const char* first;
    const char* second;
};

// The two refinements offered after "Chat with link"; none for Prompt.
std::optional<RefinementTitles> refinementsOf(ViewCEvent scene)
{
    switch (scene) {
    case ViewCEvent::captureExplain:
        return RefinementTitles{
            QT_TRANSLATE_NOOP("orvantix::ToolbarView", "make explanation more in-depth"),
            QT_TRANSLATE_NOOP("orvantix::ToolbarView", "make explanation easier to understand")};
    case ViewCEvent::captureSummary:
        return RefinementTitles{QT_TRANSLATE_NOOP("orvantix::ToolbarView", "make summary longer"),
                                QT_TRANSLATE_NOOP("orvantix::ToolbarView", "make summary shorter")};
    case ViewCEvent::captureRephrase:
    case ViewCEvent::captureTranslate:
    case ViewCEvent::captureChat:
        return RefinementTitles{QT_TRANSLATE_NOOP("orvantix::ToolbarView", "Make the response more formal"),
                                QT_TRANSLATE_NOOP("orvantix::ToolbarView", "Make the response more casual")};
    default:
        return std::nullopt;
    }
}

// A title shown on a button or menu item, its "&" shown as written rather
// than marking a keyboard accelerator.
QString literalTitle(QString title)
{
    // Doubling each ampersand: "Copy & Close" becomes "Copy && Close", which a button shows as
    // "Copy & Close" with no accelerator.
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QPushButton* makeButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    QFont font = button->font();
    font.setPixelSize(14);
    button->setFont(font);
    // Stays hidden until one of the scene's setup methods shows it, so the buttons a row does not
    // use stay out of sight.
    button->hide();
    return button;
}

void setSymbol(QPushButton* button, const char* image, const QString& description)
{
    // In the colour of the button's text, which reads on a dark desktop too.
    button->setIcon(symbolIcon(QLatin1String(image), QPalette::ButtonText));
    button->setIconSize(QSize(18, 18));
    button->setAccessibleName(description);
    button->setToolTip(description);
}

} // namespace

QStringList refinementMenuKeys(ViewCEvent viewCEvent)
{
    if (viewCEvent == ViewCEvent::captureTODO || isRegeneration(viewCEvent))
        return {};
    // "Chat with link" comes first (tag 0), followed by the scene's two refinements (tags 1 and 2)
    // when refinementsOf has them. For captureSummary the keys are "Chat with link", "make summary
    // longer", "make summary shorter".
    QStringList keys{QLatin1String(chatWithLinkTitle)};
    if (const auto refinements = refinementsOf(viewCEvent))
        keys << QLatin1String(refinements->first) << QLatin1String(refinements->second);
    return keys;
}

ToolbarView::ToolbarView(ViewCEvent viewCEvent, QWidget* parentWindow, int height, QWidget* parent)
    : QWidget(parent)
    , m_viewCEvent(viewCEvent)
    , m_parentWindow(parentWindow)
    , m_popUpLabel(new ToastLabel(parent ? parent : this))
    , m_toastSlot(new QWidget(this))
    , m_regenerateButton(makeButton(this))
    , m_moreOptionsButton(makeButton(this))
    , m_openTODOButton(makeButton(this))
    , m_shareButton(makeButton(this))
    , m_actionButton(makeButton(this))
    , m_spacerView(new QWidget(this))
    , m_separatorView(new QWidget(this))
{
    initResources();
    m_separatorView->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    setupPopUpLabel();
    setupActionButton();

    // An ignored width with stretch 1 lets the slot take whatever the fixed-width items leave,
    // down to nothing; the label's real width is decided in layoutPopUpLabel.
    m_toastSlot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The slot's geometry changes when the layout redistributes room, so the label is re-placed on
    // those events as well as on the toolbar's own.
    m_toastSlot->installEventFilter(this);
    row->addWidget(m_toastSlot, 1);
    row->addSpacing(defaultSpacing);
    if (m_viewCEvent == ViewCEvent::captureTODO) {
        setupOpenTODOButton();
        row->addWidget(m_openTODOButton, 0, Qt::AlignVCenter);
        row->addSpacing(customSpacing);
    } else {
        setupToolbarButtons();
        for (QWidget* item : {static_cast<QWidget*>(m_regenerateButton), static_cast<QWidget*>(m_moreOptionsButton),
                              m_separatorView, static_cast<QWidget*>(m_shareButton)}) {
            row->addWidget(item, 0, Qt::AlignVCenter);
            row->addSpacing(customSpacing);
        }
    }
    row->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    row->addSpacing(defaultSpacing);
    row->addWidget(m_spacerView);

    setupToolbarConstraints(height);
}

ToolbarView::~ToolbarView() = default;

void ToolbarView::setupPopUpLabel()
{
    m_popUpLabel->setText(QString());
    // A new toast's text may need another size, so the label is re-placed each time one starts.
    connect(m_popUpLabel, &ToastLabel::toastShown, this, &ToolbarView::layoutPopUpLabel);
}

QRect ToolbarView::toastSlot() const
{
    return m_toastSlot->geometry();
}

void ToolbarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPopUpLabel();
}

void ToolbarView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // When the label belongs to the parent, moving the toolbar changes where the slot lies in the
    // parent's coordinates.
    layoutPopUpLabel();
}

bool ToolbarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_toastSlot && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutPopUpLabel();
    return QWidget::eventFilter(watched, event);
}

void ToolbarView::layoutPopUpLabel()
{
    const QRect slot = m_toastSlot->geometry();
    // Over the scene's small buttons when the row leaves too little room,
    // never over the action button's end of the row.
    const int widest = std::max(0, m_actionButton->x() - customSpacing - slot.x());
    const int wanted = std::min(m_popUpLabel->sizeHint().width(), std::min(ToastLabel::minimumReadableWidth, widest));
    const int labelWidth = std::max(slot.width(), wanted);
    // One line sits in the middle of the row; more lines grow upwards.
    const int lineHeight = m_popUpLabel->minimumSizeHint().height();
    int labelHeight = std::max(lineHeight, m_popUpLabel->heightForWidth(labelWidth));
    const int bottom = (height() + lineHeight) / 2;
    QWidget* host = m_popUpLabel->parentWidget();
    QPoint topLeft(slot.x(), bottom - labelHeight);
    // Mapped through the widget tree when the host contains the toolbar, otherwise through global
    // coordinates.
    if (host != this)
        topLeft = host->isAncestorOf(this) ? mapTo(host, topLeft) : host->mapFromGlobal(mapToGlobal(topLeft));
    // Up to the top of what holds it, at most.
    if (topLeft.y() < 0) {
        // Trimmed rather than moved down. In the example above, with the toolbar as host, a top of
        // -30 leaves a label 30 high at y 0.
        labelHeight += topLeft.y();
        topLeft.setY(0);
    }
    m_popUpLabel->setGeometry(QRect(topLeft, QSize(labelWidth, labelHeight)));
    // Raised above its siblings in the host, since it overlaps them.
    m_popUpLabel->raise();
}

void ToolbarView::setupToolbarButtons()
{
    setupRegenerateButton();
    setupMoreOptionsButton();
    setupSeparator();
    setupShareButton();
}

void ToolbarView::setupRegenerateButton()
{
    setSymbol(m_regenerateButton, "arrow.2.circlepath", tr("Regenerate"));
    m_regenerateButton->show();
}

void ToolbarView::setupMoreOptionsButton()
{
    setSymbol(m_moreOptionsButton, "ellipsis.circle", tr("More Options"));
    m_moreOptionsButton->show();
}

void ToolbarView::setupSeparator()
{
    m_separatorView->setAutoFillBackground(true);
    QPalette palette = m_separatorView->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
    m_separatorView->setPalette(palette);
    m_separatorView->show();
}

void ToolbarView::setupShareButton()
{
    setSymbol(m_shareButton, "square.and.arrow.up", tr("Share to Notes"));
    connect(m_shareButton, &QPushButton::clicked, this, &ToolbarView::handleShareButton);
    m_shareButton->show();
}

void ToolbarView::setupOpenTODOButton()
{
    m_openTODOButton->setText(literalTitle(tr("Open in App")));
    connect(m_openTODOButton, &QPushButton::clicked, this, &ToolbarView::handleOpenTODOButton);
    m_openTODOButton->show();
}

void ToolbarView::setupActionButton()
{
    const QString title = m_viewCEvent == ViewCEvent::captureTODO ? tr("Add & Close") : tr("Copy & Close");
    m_actionButton->setText(literalTitle(title));
    // The window's main command: drawn in the accent colour, white text.
    QPalette palette = m_actionButton->palette();
    palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
    palette.setColor(QPalette::ButtonText, Qt::white);
    m_actionButton->setPalette(palette);
    m_actionButton->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return));
    m_actionButton->show();
}

void ToolbarView::setupToolbarConstraints(int height)
{
    setFixedHeight(height);
    for (QPushButton* button : {m_regenerateButton, m_moreOptionsButton, m_openTODOButton, m_shareButton,
                                m_actionButton})
        button->setMaximumHeight(height);
    m_actionButton->setFixedWidth(120);
    m_spacerView->setFixedWidth(customSpacing);
    if (m_viewCEvent == ViewCEvent::captureTODO) {
        m_openTODOButton->setFixedWidth(120);
    } else {
        m_regenerateButton->setFixedWidth(44);
        m_moreOptionsButton->setFixedWidth(44);
        m_shareButton->setFixedWidth(44);
        // 80% of the row's height, rounded: 32 for a 40-high row.
        m_separatorView->setFixedSize(1, static_cast<int>(std::lround(0.8 * height)));
    }
}

void ToolbarView::showToast(const QString& text, double duration, double delay)
{
    m_popUpLabel->showToast(text, duration, delay);
}

void ToolbarView::showMoreOptionsMenu()
{
    // deleteLater defers deleting the old menu to the event loop. Because m_menu is a QPointer, a
    // menu already destroyed reads as null here.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menuTitles.clear();
    for (const QString& key : refinementMenuKeys(m_viewCEvent))
        m_menuTitles << tr(qPrintable(key));

    for (int tag = 0; tag < m_menuTitles.size(); ++tag) {
        QAction* item = m_menu->addAction(literalTitle(m_menuTitles[tag]));
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, tag] { menuItemSelected(tag); });
    }

    // Checked after building, so menuTitles and refinementMenu reflect the scene even when nothing
    // pops up.
    if (m_moreOptionsButton->isHidden() || m_menuTitles.isEmpty()) {
        appLog().error(QStringLiteral("Error: Current event or button reference is nil."));
        return;
    }
    // At the pointer when the button was clicked, else under the button.
    QPoint position = m_moreOptionsButton->mapToGlobal(QPoint(0, m_moreOptionsButton->height()));
    const QPoint cursor = QCursor::pos();
    if (m_moreOptionsButton->rect().contains(m_moreOptionsButton->mapFromGlobal(cursor)))
        position = cursor;
    m_menu->popup(position);
}

void ToolbarView::menuItemSelected(int tag)
{
    // m_parentWindow is a QPointer, so once the window is destroyed every choice is dropped.
    if (!m_parentWindow)
        return;
    if (tag == 0) {
        emit chatWithLinkRequested();
    } else if ((tag == 1 || tag == 2) && tag < m_menuTitles.size()) {
        emit regenerateRequested(m_menuTitles[tag]);
    } else {
        // Any other tag only prints to standard output, flushed so it appears at once.
        std::puts("Unhandled menu item");
        std::fflush(stdout);
    }
}

void ToolbarView::handleShareButton()
{
    if (m_parentWindow)
        emit shareMarkdownRequested();
}

void ToolbarView::handleOpenTODOButton()
{
    if (m_parentWindow)
        emit openTODORequested();
}

} // namespace orvantix
