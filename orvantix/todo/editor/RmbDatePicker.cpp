#include "RmbDatePicker.h"

#include <QLocale>
#include <QRegularExpression>

namespace orvantix {

RmbDatePicker::RmbDatePicker(DateTimeBinding selection, DatePickerElements displayedComponents,
                             std::optional<QFont> font, QWidget* parent)
    : QDateTimeEdit(parent)
    , m_selection(std::move(selection))
    , m_displayedComponents(displayedComponents)
{
    if (font)
        setFont(*font);
    setFrame(false);
    setLocale(QLocale());
    setDisplayFormat(displayFormat(displayedComponents, locale()));
    // A control that shows the day pops up a calendar from its button; one
    // that shows the time is text alone.
    if (displayedComponents == DatePickerElements::yearMonthDay)
        setCalendarPopup(true);
    else
        setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Every step of an edit counts, not only the end of the edit.
    setKeyboardTracking(true);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, &RmbDatePicker::onValueChange);
    updateFromSelection();
}

void RmbDatePicker::updateFromSelection()
{
    if (!m_selection.get)
        return;
    const QDateTime value = m_selection.get();
    if (!value.isValid() || value == dateTime())
        return;
    m_updating = true;
    setDateTime(value);
    m_updating = false;
}

QString RmbDatePicker::displayFormat(DatePickerElements elements, const QLocale& locale)
{
    if (elements == DatePickerElements::yearMonthDay) {
        QString format = locale.dateFormat(QLocale::ShortFormat);
        // A two-digit year would be read back in the wrong century.
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        return format;
    }
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    format.remove(seconds);
    return format;
}

QSize RmbDatePicker::sizeHint() const
{
    // Qt's own hint leaves the text a few pixels short beside the calendar
    // button: one more character of room.
    QSize hint = QDateTimeEdit::sizeHint();
    hint.rwidth() += fontMetrics().averageCharWidth();
    return hint;
}

QSize RmbDatePicker::minimumSizeHint() const
{
    return sizeHint();
}

void RmbDatePicker::onValueChange(const QDateTime& value)
{
    if (m_updating || !m_selection.set)
        return;
    m_selection.set(value);
    emit selectionWritten(value);
}

} // namespace orvantix
