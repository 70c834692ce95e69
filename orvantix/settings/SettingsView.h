#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QAbstractButton;
class QButtonGroup;

namespace orvantix {

// The content of the settings window: a segmented tab bar (General, Scene,
// Shortcuts, About), a divider and the page of the selected tab below it. The
// selected tab lives as long as the view, so reopening the window shows the
// tab it showed last; each launch starts on General. A page is built afresh
// whenever it is shown, so it always shows what is stored.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { general, scene, shortcuts, about };
    static const std::array<Tab, 4>& allTabs();
    // The tab's title before translation: "General", "Scene", "Shortcuts", "About".
    static QString rawValue(Tab tab);
    // Exactly the four titles, as they stand.
    static std::optional<Tab> tabFromRawValue(QStringView text);

    explicit SettingsView(QWidget* parent = nullptr);

    Tab selectedTab() const { return m_selected; }
    void selectTab(Tab tab);
    QWidget* currentPage() const { return m_page; }
    QAbstractButton* tabButton(Tab tab) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPage();

    Tab m_selected = Tab::general;
    QButtonGroup* m_tabs;
    QWidget* m_pageArea;
    QWidget* m_page = nullptr;
    bool m_shownBefore = false;
};

} // namespace orvantix
