#pragma once

#include "RmbDatePicker.h"
#include "todo/TodoModels.h"

#include <QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace orvantix {

// The TODO editor of a TODO result window: the one item the model found,
// shown for the user to adjust before it is saved. A title field above one
// row: the kind's icon, the list pop-up, the start date and time and, for a
// calendar event, the end date and time.
//
// The window creates it empty; configureEvent fills it once with the item
// and the lists of its kind; saveEvent hands a copy of the edited item to
// the reminders service. The editor itself writes nothing to the store.
class TODOEventView : public QWidget {
    Q_OBJECT
public:
    // The outcome of one save: success, and the address that opens the
    // saved entry (absent on failure).
    using SaveCompletion = std::function<void(bool success, std::optional<QUrl> link)>;

    explicit TODOEventView(QWidget* parent = nullptr);
    ~TODOEventView() override;

    QLineEdit* titleLabel() const { return m_titleLabel; }
    QComboBox* calendarPopupButton() const { return m_calendarPopupButton; }
    // The pickers; absent until configureEvent, the end pickers for
    // calendar events only.
    RmbDatePicker* startDatePickerHost() const { return m_startDatePickerHost; }
    RmbDatePicker* endDatePickerHost() const { return m_endDatePickerHost; }
    RmbDatePicker* startTimePickerHost() const { return m_startTimePickerHost; }
    RmbDatePicker* endTimePickerHost() const { return m_endTimePickerHost; }
    // The row of controls under the title; absent until configureEvent.
    QWidget* rowView() const { return m_rowView; }

    // The item as the pickers left it; absent until configureEvent.
    const std::optional<EventResponse>& eventResponse() const { return m_eventResponse; }
    const std::optional<TODOsData>& calendarData() const { return m_calendarData; }
    // The list the item is saved to: the one the pop-up shows. Empty while
    // the pop-up shows none, and the store's default list takes the item.
    const QString& selectedCalendarID() const { return m_selectedCalendarID; }

    // Shows `item` with `lists` to choose from. Only the first call counts.
    void configureEvent(const TODOsData& lists, const EventResponse& item);

    // Shows `message`, the error of the window's failed request, in place
    // of the editor while it has no item; nothing once it has one.
    void showError(const QString& message);
    // The label showing that error; absent until the first.
    QLabel* errorLabel() const { return m_errorLabel; }

    // Saves the edited item and reports the outcome through `completion`,
    // exactly once. Returns at once; the save runs on the event loop. A
    // failure shows an alert over the window. A call while an earlier save
    // still runs, or before configureEvent, saves nothing and completes
    // with failure (without an alert).
    void saveEvent(SaveCompletion completion);
    bool isSaving() const { return m_saving; }

    // The failure alert while it is shown.
    QMessageBox* errorAlert() const { return m_errorAlert; }

    // The colour of a list's colour text: white space and "#" ignored, the
    // leading hexadecimal digits read as 0xRRGGBB; black when there are
    // none.
    static QColor listColor(const QString& text);
    // `dateTime` in local time with its seconds and milliseconds cut off.
    static QDateTime wholeMinutes(const QDateTime& dateTime);

signals:
    // A save started (true) or ended (false).
    void savingChanged(bool saving);

protected:
    // Tab and Backtab run in a loop through the editor's controls.
    bool focusNextPrevChild(bool next) override;

private:
    void setUpControls();
    void buildLayout(const QString& title, const std::optional<QString>& listIdentifier);
    void fillCalendarPopup(const std::optional<QString>& listIdentifier);
    void calendarSelected(int index);
    void showSelectedListColor();
    RmbDatePicker* addPicker(QWidget* row, DatePickerElements elements, bool endDate);
    QList<QWidget*> keyboardLoop() const;
    void setSaving(bool saving);
    QCoro::Task<void> runSave(EventResponse item, SaveCompletion completion);
    void showSaveError(const QString& description);

    QLineEdit* m_titleLabel;
    QComboBox* m_calendarPopupButton;
    RmbDatePicker* m_startDatePickerHost = nullptr;
    RmbDatePicker* m_endDatePickerHost = nullptr;
    RmbDatePicker* m_startTimePickerHost = nullptr;
    RmbDatePicker* m_endTimePickerHost = nullptr;
    QWidget* m_rowView = nullptr;
    std::optional<EventResponse> m_eventResponse;
    std::optional<TODOsData> m_calendarData;
    QString m_selectedCalendarID;
    bool m_saving = false;
    QPointer<QMessageBox> m_errorAlert;
    QLabel* m_errorLabel = nullptr;
};

} // namespace orvantix
