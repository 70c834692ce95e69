#pragma once

#include <QWidget>

class QPushButton;
class QToolButton;

namespace orvantix::platform {

// A control that records the global shortcut of one name: click it, press a
// combination (Control, Alt or Super with a key; a function key alone will
// do), and it is stored through GlobalShortcuts. Escape cancels, Backspace
// clears, and so does the clear button. While recording, the global shortcuts
// are paused so that the combination reaches the control.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(const QString& name, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    QString name() const { return m_name; }
    bool isRecording() const { return m_recording; }
    // The text the control shows.
    QString text() const;

    void startRecording();
    void stopRecording();
    void clearShortcut();

signals:
    void recordingChanged(bool recording);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateText();

    QString m_name;
    QPushButton* m_button;
    QToolButton* m_clearButton;
    bool m_recording = false;
    QString m_partial;
};

} // namespace orvantix::platform
