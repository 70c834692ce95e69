#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace orvantix {

namespace platform {
class ShortcutRecorder;
}

// The Shortcuts page of the settings window: one recorder per global-shortcut
// name, in the names' order. The recorders store what the user records
// through the global shortcut facility; the page keeps nothing itself. Where
// the shortcuts cannot reach every key press (Wayland), a note says how far
// they do.
class ShortcutsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettingsView(QWidget* parent = nullptr);

    const QList<platform::ShortcutRecorder*>& recorders() const { return m_recorders; }
    QLabel* noteLabel() const { return m_note; }

private:
    QList<platform::ShortcutRecorder*> m_recorders;
    QLabel* m_note = nullptr;
};

} // namespace orvantix
