/*
 * Builds the settings window's content: a row of exclusive, checkable tool buttons (one per tab,
 * in allTabs order), a divider, and a page area that holds one page at a time. Each button's group
 * id is its tab's enum value. A click, the Ctrl+Tab style shortcuts and selectTab therefore all
 * end in showPage, which checks the button and replaces the page with a newly built one. rawValue
 * gives each tab an untranslated name that serves both as its translation key and as the text that
 * tabFromRawValue parses back.
 */
#include "SettingsView.h"

#include "AboutSettingsView.h"
#include "AISceneSettingsView.h"
#include "GeneralSettingsView.h"
#include "SettingsWidgets.h"
#include "ShortcutsSettingsView.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvantix {

namespace {

QString iconName(SettingsView::Tab tab)
{
    switch (tab) {
    case SettingsView::Tab::general: return QStringLiteral("gear");
    case SettingsView::Tab::scene: return QStringLiteral("sparkles");
    case SettingsView::Tab::shortcuts: return QStringLiteral("keyboard");
    case SettingsView::Tab::about: return QStringLiteral("info");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

QWidget* makePage(SettingsView::Tab tab)
{
    switch (tab) {
    case SettingsView::Tab::general: return new GeneralSettingsView;
    case SettingsView::Tab::scene: return new AISceneSettingsView;
    case SettingsView::Tab::shortcuts: return new ShortcutsSettingsView;
    case SettingsView::Tab::about: return new AboutSettingsView;
    }
    // A value outside the enum gets an empty placeholder page rather than a null pointer, which
    // showPage would otherwise hand to the layout.
    return new QWidget;
}

} // namespace

const std::array<SettingsView::Tab, 4>& SettingsView::allTabs()
{
    // This order sets the order of the segments and the direction of the next-tab shortcut. It
    // matches the enum, so the ids 0 to 3 line up with the positions.
    static const std::array<Tab, 4> tabs = {Tab::general, Tab::scene, Tab::shortcuts, Tab::about};
    return tabs;
}

// The tab labels are looked up under the tabs' names; listed here so the
// message catalogues hold them.
[[maybe_unused]] constexpr const char* tabLabelKeys[] = {
    QT_TRANSLATE_NOOP("SettingsView", "General"),
    QT_TRANSLATE_NOOP("SettingsView", "Scene"),
    QT_TRANSLATE_NOOP("SettingsView", "Shortcuts"),
    QT_TRANSLATE_NOOP("SettingsView", "About"),
};

QString SettingsView::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::general: return QStringLiteral("General");
    case Tab::scene: return QStringLiteral("Scene");
    case Tab::shortcuts: return QStringLiteral("Shortcuts");
    case Tab::about: return QStringLiteral("About");
    }
    return {};
}

std::optional<SettingsView::Tab> SettingsView::tabFromRawValue(QStringView text)
{
    // Compares the whole text, case-sensitively: "Scene" gives Tab::scene, while "scene" or a
    // translated title gives nullopt.
    for (Tab tab : allTabs()) {
        if (rawValue(tab) == text)
            return tab;
    }
    return std::nullopt;
}

SettingsView::SettingsView(QWidget* parent)
    : QWidget(parent)
    , m_tabs(new QButtonGroup(this))
    , m_pageArea(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);

    // The segments sit side by side without gaps, centred above the page.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    bar->addStretch();
    // Exclusive, so checking one segment unchecks the one checked before it.
    m_tabs->setExclusive(true);
    for (Tab tab : allTabs()) {
        const QByteArray key = rawValue(tab).toUtf8();
        auto* segment = new QToolButton(this);
        // The untranslated name is the lookup key. The text shown therefore follows the installed
        // catalogue and falls back to the English name when there is no translation.
        segment->setText(QCoreApplication::translate("SettingsView", key.constData()));
        segment->setIcon(resourceIcon(iconName(tab)));
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setCheckable(true);
        segment->setMinimumWidth(96);
        // The tab's enum value is the button id, which idClicked hands back and tabButton looks
        // up.
        m_tabs->addButton(segment, static_cast<int>(tab));
        bar->addWidget(segment);
    }
    bar->addStretch();
    layout->addLayout(bar);
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { selectTab(static_cast<Tab>(id)); });

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pageArea, 1);

    // The usual keys for the next and the previous tab.
    const auto step = [this](int by) {
        const int count = static_cast<int>(allTabs().size());
        // Adding count keeps the left operand non-negative, because % on a negative int gives a
        // negative result. From General (0) going back, (0 - 1 + 4) % 4 = 3 selects About; from
        // About going forward, (3 + 1 + 4) % 4 = 0 wraps to General.
        selectTab(static_cast<Tab>((static_cast<int>(m_selected) + by + count) % count));
    };
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(1); });
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_PageUp), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(-1); });

    // Runs last because showPage needs the page area's layout created just above. This first call
    // builds the General page.
    showPage();
}

QAbstractButton* SettingsView::tabButton(Tab tab) const
{
    return m_tabs->button(static_cast<int>(tab));
}

void SettingsView::selectTab(Tab tab)
{
    m_selected = tab;
    showPage();
}

void SettingsView::showPage()
{
    // The segment is checked here as well, because a shortcut or a call to selectTab changes the
    // tab without any click on the group.
    tabButton(m_selected)->setChecked(true);
    // The new page replaces the old one at once, without a transition.
    delete m_page;
    // Deleting the previous page removes it from the layout; on the first call the pointer is null
    // and the delete does nothing. Every selection, even of the tab already shown, builds a new
    // page.
    m_page = makePage(m_selected);
    m_pageArea->layout()->addWidget(m_page);
    m_page->show();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again (the window was reopened): show what is stored now.
    if (m_shownBefore && !event->spontaneous())
        showPage();
    // The first show is skipped because the constructor already built the page. Spontaneous shows,
    // which come from the window system (for example un-minimising), keep the current page as it
    // is.
    m_shownBefore = true;
}

} // namespace orvantix
