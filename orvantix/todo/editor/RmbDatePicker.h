#pragma once

#include <QDateTime>
#include <QDateTimeEdit>
#include <QFont>

#include <functional>
#include <optional>

namespace orvantix {

// The parts of a date a picker shows (the numbers of the date-picker element
// flags the TODO editor passes around).
enum class DatePickerElements {
    hourMinute = 12,
    yearMonthDay = 224,
};

// A two-way binding to a date-time that lives with its owner: reading gives
// the owner's current value, writing stores a new one there.
struct DateTimeBinding {
    std::function<QDateTime()> get;
    std::function<void(const QDateTime&)> set;
};

// A date or time control in a plain text style: no frame, no stepper
// buttons, a calendar pop-up for dates, in the user's locale. It shows the
// value its binding reads and writes every change the user makes straight
// back through the binding, always as the whole date and time, whatever
// parts it shows: a time picker keeps the day it holds, a date picker the
// time of day.
class RmbDatePicker : public QDateTimeEdit {
    Q_OBJECT
public:
    // Without a font the control keeps the default one.
    RmbDatePicker(DateTimeBinding selection, DatePickerElements displayedComponents,
                  std::optional<QFont> font = std::nullopt, QWidget* parent = nullptr);

    DatePickerElements displayedComponents() const { return m_displayedComponents; }

    // Shows the binding's current value. Called once at creation and by the
    // owner whenever the value may have changed elsewhere (for example by
    // the partner control of the same date).
    void updateFromSelection();

    // The display format of the element set in `locale`: its short date
    // format with a four-digit year, or its short time format without
    // seconds.
    static QString displayFormat(DatePickerElements elements, const QLocale& locale);

    // Wide enough for the widest value it can show, and never narrower.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the value and it was written through the binding.
    void selectionWritten(const QDateTime& value);

private:
    void onValueChange(const QDateTime& value);

    DateTimeBinding m_selection;
    DatePickerElements m_displayedComponents;
    // Set while the control shows a value read from the binding, whose
    // change signals are no edits of the user's.
    bool m_updating = false;
};

} // namespace orvantix
