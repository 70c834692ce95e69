#pragma once

#include "core/ViewCEvent.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QPushButton;

namespace orvantix {

class ToastLabel;

// The English titles (the translation keys) of the refinement menu of a
// scene, in menu order; the index is the item's tag. Empty for the TODO
// scene, whose row has no more-options button.
QStringList refinementMenuKeys(ViewCEvent viewCEvent);

// The row at the bottom of a result window. From left to right: the toast
// label, the scene's buttons and the action button, then a 10-wide spacer.
// A TODO row holds "Open in App" and "Add & Close"; every other row holds
// regenerate, more options, a separator, share and "Copy & Close".
//
// The toast label lies over the row rather than in it, so that a toast is
// never squeezed: it takes the room the row leaves (at least
// ToastLabel::minimumReadableWidth, then over the scene's small buttons)
// and, when its text needs more lines, grows upwards over what is above the
// toolbar. It belongs to the toolbar's parent for that, when there is one.
//
// The window connects the action, regenerate and more-options buttons to its
// own handlers; share, "Open in App" and the refinement menu's choices reach
// the window through the signals below, and only while it still exists.
class ToolbarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int customSpacing = 10;
    // The gap between items that have no custom spacing.
    static constexpr int defaultSpacing = 8;

    // `parentWindow` is the owning result window, held weakly; `height` is
    // the row's height.
    ToolbarView(ViewCEvent viewCEvent, QWidget* parentWindow, int height, QWidget* parent = nullptr);
    ~ToolbarView() override;

    ViewCEvent viewCEvent() const { return m_viewCEvent; }
    QWidget* parentWindow() const { return m_parentWindow; }

    // Every button exists in every row; those the scene's row does not show
    // stay hidden.
    ToastLabel* popUpLabel() const { return m_popUpLabel; }
    QPushButton* regenerateButton() const { return m_regenerateButton; }
    QPushButton* moreOptionsButton() const { return m_moreOptionsButton; }
    QPushButton* openTODOButton() const { return m_openTODOButton; }
    QPushButton* shareButton() const { return m_shareButton; }
    QPushButton* actionButton() const { return m_actionButton; }
    QWidget* separatorView() const { return m_separatorView; }
    QWidget* spacerView() const { return m_spacerView; }

    // The titles of the refinement menu last built, as shown (translated);
    // the index is the item's tag.
    const QStringList& menuTitles() const { return m_menuTitles; }
    // The refinement menu last built; none before the first opening.
    QMenu* refinementMenu() const { return m_menu; }

    // Shows a toast in the label (see ToastLabel::showToast).
    void showToast(const QString& text, double duration, double delay);

    // Builds the refinement menu for the scene and pops it up at the
    // more-options button. A row without that button logs an error and
    // shows nothing.
    void showMoreOptionsMenu();
    // Acts on the refinement menu's item `tag`: 0 asks for the web chat,
    // 1 and 2 ask for a regeneration with the item's title as shown.
    void menuItemSelected(int tag);

    // The room the row leaves the toast, in the toolbar's coordinates.
    QRect toastSlot() const;

signals:
    void shareMarkdownRequested();
    void openTODORequested();
    void chatWithLinkRequested();
    void regenerateRequested(const QString& chooseInfo);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the toast label for its present text (see the class comment).
    void layoutPopUpLabel();
    void setupPopUpLabel();
    void setupToolbarButtons();
    void setupRegenerateButton();
    void setupMoreOptionsButton();
    void setupSeparator();
    void setupShareButton();
    void setupOpenTODOButton();
    void setupActionButton();
    void setupToolbarConstraints(int height);
    void handleShareButton();
    void handleOpenTODOButton();

    ViewCEvent m_viewCEvent;
    QPointer<QWidget> m_parentWindow;
    ToastLabel* m_popUpLabel;
    // Takes the label's place in the row.
    QWidget* m_toastSlot;
    QPushButton* m_regenerateButton;
    QPushButton* m_moreOptionsButton;
    QPushButton* m_openTODOButton;
    QPushButton* m_shareButton;
    QPushButton* m_actionButton;
    QWidget* m_spacerView;
    QWidget* m_separatorView;
    QStringList m_menuTitles;
    QPointer<QMenu> m_menu;
};

} // namespace orvantix
