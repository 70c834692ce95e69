// The date and time control on its own, bound to a value the test owns.
// Runs with TZ=Europe/Berlin.
#include "todo/editor/RmbDatePicker.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvantix;

namespace {

// Stands in for the model a picker is bound to. binding() returns a getter and a setter that
// capture `this`, so an Owner must outlive every picker bound to it; each test declares the owner
// before its picker, so the picker is destroyed first.
struct Owner {
    // Seconds are set so the tests can see that stepping one section leaves the other parts,
    // seconds included, as they were.
    QDateTime value{QDate(2025, 3, 14), QTime(10, 15, 42)};
    // Counts setter calls: a user change must give exactly one write, and a refresh from the owner
    // must give none.
    int writes = 0;

    DateTimeBinding binding()
    {
        return {[this] { return value; },
                [this](const QDateTime& v) {
                    value = v;
                    ++writes;
                }};
    }
};

// One step up of a section, as the user's arrow key does it.
void stepUp(RmbDatePicker& picker, QDateTimeEdit::Section section)
{
    // The section is chosen first so that Up changes that section and not whichever section
    // happened to be current.
    picker.setCurrentSection(section);
    QTest::keyClick(&picker, Qt::Key_Up);
}

} // namespace

TEST(RmbDatePickerTest, UserChangeWritesTheWholeDateAndTime)
{
    const struct {
        const char* name;
        DatePickerElements elements;
        QDateTimeEdit::Section section;
        QDateTime expected;
    } cases[] = {
        // The time picker keeps the day it holds; the date picker the time.
        {"minutes", DatePickerElements::hourMinute, QDateTimeEdit::MinuteSection,
         {QDate(2025, 3, 14), QTime(10, 16, 42)}},
        {"day", DatePickerElements::yearMonthDay, QDateTimeEdit::DaySection, {QDate(2025, 3, 15), QTime(10, 15, 42)}},
    };
    // Each case gets a fresh Owner, so the write count starts at zero and one case's change cannot
    // leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        RmbDatePicker picker(owner.binding(), c.elements);
        // Building the picker reads the owner's value through the getter but must not write it
        // back.
        EXPECT_EQ(picker.dateTime(), owner.value);
        EXPECT_EQ(owner.writes, 0);
        // The spy is made before the key press so it sees the signal that the press emits.
        QSignalSpy written(&picker, &RmbDatePicker::selectionWritten);

        // Minutes case: 10:15:42 becomes 10:16:42 on 14 March. Day case: 14 March becomes 15 March
        // at 10:15:42.
        stepUp(picker, c.section);
        EXPECT_EQ(owner.value, c.expected);
        EXPECT_EQ(owner.writes, 1);
        EXPECT_EQ(written.count(), 1);
    }
}

TEST(RmbDatePickerTest, ShowsTheOwnersValueWithoutWritingItBack)
{
    Owner owner;
    RmbDatePicker picker(owner.binding(), DatePickerElements::yearMonthDay);
    // Changing the owner's value alone does not reach the picker; updateFromSelection pulls it in
    // through the getter.
    owner.value = QDateTime(QDate(2026, 1, 2), QTime(7, 0));
    picker.updateFromSelection();
    EXPECT_EQ(picker.dateTime(), owner.value);
    EXPECT_EQ(owner.writes, 0);

    // An item without a date leaves the control as it is.
    owner.value = QDateTime();
    // A default QDateTime is invalid, which is what an item without a date gives here.
    picker.updateFromSelection();
    // The control still holds the date from the previous refresh.
    EXPECT_EQ(picker.date(), QDate(2026, 1, 2));
    EXPECT_EQ(owner.writes, 0);
}

TEST(RmbDatePickerTest, PlainTextControlInTheUsersLocaleAndDefaultFont)
{
    Owner owner;
    RmbDatePicker date(owner.binding(), DatePickerElements::yearMonthDay);
    RmbDatePicker time(owner.binding(), DatePickerElements::hourMinute);
    for (RmbDatePicker* picker : {&date, &time}) {
        EXPECT_FALSE(picker->hasFrame());
        EXPECT_EQ(picker->locale(), QLocale());
        // QApplication::font(picker) is the application's font for the picker's class, so the
        // control uses no font of its own.
        EXPECT_EQ(picker->font(), QApplication::font(picker));
    }
    EXPECT_TRUE(date.calendarPopup());
    EXPECT_EQ(time.buttonSymbols(), QAbstractSpinBox::NoButtons);
    // Masking the displayed sections shows that the date control holds no time section and the
    // time control no date section.
    EXPECT_EQ(date.displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);
    EXPECT_EQ(time.displayedSections() & QDateTimeEdit::DateSections_Mask, 0);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(21);
    // A font passed as the third argument replaces the default font.
    RmbDatePicker withFont(owner.binding(), DatePickerElements::hourMinute, font);
    EXPECT_EQ(withFont.font().pixelSize(), 21);
}

TEST(RmbDatePickerTest, FormatsShowTheDayWithAFullYearAndTheTimeWithoutSeconds)
{
    const struct {
        QLocale locale;
        QString date;
        QString time;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "M/d/yyyy", "h:mm AP"},
        {QLocale(QLocale::German, QLocale::Germany), "dd.MM.yyyy", "HH:mm"},
        {QLocale::c(), "d MMM yyyy", "HH:mm"},
    };
    // displayFormat is static, so each locale is checked without building a widget.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(RmbDatePicker::displayFormat(DatePickerElements::yearMonthDay, c.locale).toStdString(),
                  c.date.toStdString());
        EXPECT_EQ(RmbDatePicker::displayFormat(DatePickerElements::hourMinute, c.locale).toStdString(),
                  c.time.toStdString());
    }
}
