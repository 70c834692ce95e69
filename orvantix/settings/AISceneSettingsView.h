#pragma once

#include <QWidget>

class QComboBox;
class QDateTimeEdit;

namespace orvantix {

// The Scene page of the settings window: the start times of the morning,
// afternoon and evening that the TODO scene names, where TODO items are saved,
// and the chat style. Each control writes its setting only when the user
// changes it.
//
// A day part is stored as an instant, in seconds since 1970-01-01 00:00 UTC;
// its picker shows and edits the local time of day of that instant and keeps
// its day, so the stored instant stays on (or next to) 1 January 1970. While
// unset it shows the default of settings::dayPartStart, which the TODO
// prompt reads too.
class AISceneSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AISceneSettingsView(QWidget* parent = nullptr);

    QDateTimeEdit* morningPicker() const { return m_morning; }
    QDateTimeEdit* afternoonPicker() const { return m_afternoon; }
    QDateTimeEdit* eveningPicker() const { return m_evening; }
    QComboBox* saveLocationPicker() const { return m_saveOption; }
    QComboBox* chatStylePicker() const { return m_chatStyle; }

private:
    QDateTimeEdit* makeDayPartPicker(const QString& key);

    QDateTimeEdit* m_morning;
    QDateTimeEdit* m_afternoon;
    QDateTimeEdit* m_evening;
    QComboBox* m_saveOption;
    QComboBox* m_chatStyle;
};

} // namespace orvantix
