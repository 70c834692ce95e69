#include "TODOEventView.h"

#include "core/Error.h"
#include "resources/Resources.h"
#include "todo/ReminderService.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <limits>

namespace orvantix {

namespace {

// Pixel sizes of the outer margins, the gaps in the stack and the row, the row's symbols, the
// list-colour swatches, and the least width of the spacer that ends the row.
constexpr int insets = 10;
constexpr int spacing = 10;
constexpr int symbolSize = 16;
constexpr int swatchSize = 10;
constexpr int spacerMinimumWidth = 20;

// A small image of the program's symbol `name`, named after it.
QLabel* makeSymbol(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    const QIcon icon(QStringLiteral(":/orvantix/images/%1.svg").arg(QLatin1String(name)));
    // The pixmap is asked for at the label's device pixel ratio, so the 16-pixel symbol stays
    // sharp on dense screens.
    label->setPixmap(icon.pixmap(QSize(symbolSize, symbolSize), label->devicePixelRatioF()));
    label->setFixedSize(symbolSize, symbolSize);
    return label;
}

// A plain 10-pixel square in the list's colour, used as the pop-up entry's icon.
QIcon swatch(const QColor& color)
{
    QPixmap pixmap(swatchSize, swatchSize);
    pixmap.fill(color);
    return QIcon(pixmap);
}

bool isCalendarItem(const EventResponse& item)
{
    // An item with no saveReason compares unequal here, so it is handled like a reminder and gets
    // no end pickers.
    return item.saveReason == SaveReason::calendar;
}

} // namespace

TODOEventView::TODOEventView(QWidget* parent)
    : QWidget(parent)
    , m_titleLabel(new QLineEdit(this))
    , m_calendarPopupButton(new QComboBox(this))
{
    initResources();
    // Parented to this widget, the stack becomes its layout, which showError and buildLayout later
    // fetch through layout().
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    setUpControls();
}

TODOEventView::~TODOEventView() = default;

void TODOEventView::setUpControls()
{
    // Prepared here, shown only once buildLayout places them.
    m_titleLabel->hide();
    m_titleLabel->clear();
    m_titleLabel->setPlaceholderText(QString());
    m_titleLabel->setReadOnly(false);
    m_titleLabel->setFrame(false);
    m_titleLabel->setAutoFillBackground(true);
    // Half-transparent white behind the title text, so the field shows against the window's
    // background.
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::Base, QColor(255, 255, 255, 128));
    m_titleLabel->setPalette(palette);
    QFont font = m_titleLabel->font();
    font.setPixelSize(16);
    m_titleLabel->setFont(font);

    m_calendarPopupButton->hide();
    m_calendarPopupButton->setEnabled(true);
    m_calendarPopupButton->setAccessibleName(tr("Calendar Menu"));
    m_calendarPopupButton->setIconSize(QSize(swatchSize, swatchSize));
    m_calendarPopupButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // fillCalendarPopup blocks this signal, so only the user's own choices reach calendarSelected.
    connect(m_calendarPopupButton, &QComboBox::currentIndexChanged, this, &TODOEventView::calendarSelected);
}

void TODOEventView::configureEvent(const TODOsData& lists, const EventResponse& item)
{
    // A second call, even with another item, is ignored, because the pickers stay bound to the
    // first item.
    if (m_eventResponse || m_calendarData)
        return;
    m_eventResponse = item;
    m_calendarData = lists;
    // Hides any error shown before the item arrived.
    if (m_errorLabel)
        m_errorLabel->hide();
    buildLayout(item.title, item.todoStoreID);
}

void TODOEventView::showError(const QString& message)
{
    // Once an item is shown, errors no longer replace it.
    if (m_eventResponse)
        return;
    if (!m_errorLabel) {
        m_errorLabel = new QLabel(this);
        m_errorLabel->setWordWrap(true);
        m_errorLabel->setTextFormat(Qt::PlainText);
        m_errorLabel->setAlignment(Qt::AlignCenter);
        m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_errorLabel->setContentsMargins(insets, 0, insets, 0);
        // Added to the stack the constructor made, below anything already in it.
        layout()->addWidget(m_errorLabel);
    }
    m_errorLabel->setText(message);
    m_errorLabel->show();
}

void TODOEventView::buildLayout(const QString& title, const std::optional<QString>& listIdentifier)
{
    // The layout is the QVBoxLayout the constructor installed.
    auto* stack = static_cast<QVBoxLayout*>(layout());

    m_titleLabel->setText(title);
    // The original title doubles as the hint once the user clears the field.
    m_titleLabel->setPlaceholderText(title);
    // Puts the cursor at the start, so a long title shows its beginning.
    m_titleLabel->setCursorPosition(0);
    // Stretches above and below centre the title and row vertically.
    stack->addStretch(1);
    stack->addWidget(m_titleLabel);
    m_titleLabel->show();

    m_rowView = new QWidget(this);
    auto* row = new QHBoxLayout(m_rowView);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    stack->addWidget(m_rowView);
    stack->addStretch(1);
    stack->setContentsMargins(insets, 0, insets, 0);

    const bool calendar = isCalendarItem(*m_eventResponse);
    // Only a reminder gets the checklist symbol; a calendar item or an item without a reason gets
    // the calendar symbol.
    row->addWidget(makeSymbol(m_eventResponse->saveReason == SaveReason::reminder ? "checklist" : "calendar",
                              m_rowView));

    // Moves the pop-up out of the editor and into the row, so it sits beside the symbols.
    m_calendarPopupButton->setParent(m_rowView);
    row->addWidget(m_calendarPopupButton);
    fillCalendarPopup(listIdentifier);
    m_calendarPopupButton->show();

    row->addWidget(makeSymbol("play.fill", m_rowView));
    m_startDatePickerHost = addPicker(m_rowView, DatePickerElements::yearMonthDay, false);
    m_startTimePickerHost = addPicker(m_rowView, DatePickerElements::hourMinute, false);
    // Without a calendar item the end pickers stay null, which keyboardLoop checks.
    if (calendar) {
        row->addWidget(makeSymbol("arrow.right", m_rowView));
        row->addWidget(makeSymbol("stop.fill", m_rowView));
        m_endDatePickerHost = addPicker(m_rowView, DatePickerElements::yearMonthDay, true);
        m_endTimePickerHost = addPicker(m_rowView, DatePickerElements::hourMinute, true);
    }

    auto* spacer = new QWidget(m_rowView);
    spacer->setObjectName(QStringLiteral("spacer"));
    spacer->setMinimumWidth(spacerMinimumWidth);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(spacer);

    // Each date has two pickers; what one writes the other shows at once,
    // so a change of the day and a change of the time never undo each other.
    const auto pair = [](RmbDatePicker* a, RmbDatePicker* b) {
        // updateFromSelection rereads the shared date, so the partner control picks up the new day
        // or time without writing it back.
        connect(a, &RmbDatePicker::selectionWritten, b, &RmbDatePicker::updateFromSelection);
        connect(b, &RmbDatePicker::selectionWritten, a, &RmbDatePicker::updateFromSelection);
    };
    pair(m_startDatePickerHost, m_startTimePickerHost);
    if (calendar)
        pair(m_endDatePickerHost, m_endTimePickerHost);
}

RmbDatePicker* TODOEventView::addPicker(QWidget* row, DatePickerElements elements, bool endDate)
{
    // The bindings read and write the editor's item; the editor outlives its
    // pickers, which are its children.
    DateTimeBinding binding;
    if (endDate) {
        // With no end date yet, the picker shows the current time but writes nothing. The picker
        // suppresses its own update, so endDate stays absent until the user edits it.
        binding.get = [this] {
            return m_eventResponse && m_eventResponse->endDate ? *m_eventResponse->endDate
                                                               : QDateTime::currentDateTime();
        };
        binding.set = [this](const QDateTime& value) {
            if (m_eventResponse)
                m_eventResponse->endDate = value;
        };
    } else {
        binding.get = [this] { return m_eventResponse ? m_eventResponse->startDate : QDateTime::currentDateTime(); };
        binding.set = [this](const QDateTime& value) {
            if (m_eventResponse)
                m_eventResponse->startDate = value;
        };
    }
    auto* picker = new RmbDatePicker(std::move(binding), elements, std::nullopt, row);
    // The row's QHBoxLayout comes from buildLayout, so the pickers appear in the order addPicker
    // is called.
    row->layout()->addWidget(picker);
    return picker;
}

void TODOEventView::fillCalendarPopup(const std::optional<QString>& listIdentifier)
{
    QComboBox* popup = m_calendarPopupButton;
    // Stops clear and setCurrentIndex from calling calendarSelected; the ID is set directly below
    // instead.
    const QSignalBlocker blocker(popup);
    popup->clear();
    int chosen = -1;
    int defaultList = -1;
    for (const TodoCalendarItem& list : m_calendarData->items) {
        const QColor color = listColor(list.color);
        // The list's id is stored as the entry's data and is read back by calendarSelected.
        popup->addItem(swatch(color), list.title, list.id);
        const int index = popup->count() - 1;
        // The colour is kept under ForegroundRole for showSelectedListColor.
        popup->setItemData(index, color, Qt::ForegroundRole);
        // With duplicate ids the last match wins; with several default lists the first one wins.
        if (listIdentifier && list.id == *listIdentifier)
            chosen = index;
        if (list.isDefault && defaultList < 0)
            defaultList = index;
    }
    // The pop-up shows the list the item is saved to: the model's list when
    // it is offered, else the default list of the kind, which the store
    // falls back to as well.
    if (chosen < 0)
        chosen = defaultList;
    // An index of -1 leaves the pop-up with no selection, and the ID becomes empty.
    popup->setCurrentIndex(chosen);
    m_selectedCalendarID = chosen >= 0 ? popup->itemData(chosen).toString() : QString();
    showSelectedListColor();
}

void TODOEventView::calendarSelected(int index)
{
    const QVariant id = m_calendarPopupButton->itemData(index);
    // An index of -1 carries no string data, so the previous ID is kept.
    if (id.typeId() == QMetaType::QString)
        m_selectedCalendarID = id.toString();
    showSelectedListColor();
}

void TODOEventView::showSelectedListColor()
{
    // The closed pop-up writes the chosen list's title in the list's colour,
    // as the menu does.
    const QVariant color = m_calendarPopupButton->currentData(Qt::ForegroundRole);
    QPalette palette = m_calendarPopupButton->palette();
    // With no colour stored, the application's default button text colour applies.
    palette.setColor(QPalette::ButtonText,
                     color.canConvert<QColor>() ? color.value<QColor>() : QPalette().color(QPalette::ButtonText));
    m_calendarPopupButton->setPalette(palette);
}

QColor TODOEventView::listColor(const QString& text)
{
    // Example: "#1E90FF" gives the digits 1E90FF, so red 30, green 144 and blue 255. "ff zz" stops
    // at the space and reads 0xFF, which is pure blue.
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    qsizetype length = 0;
    while (length < digits.size() && isHexDigit(digits.at(length)))
        ++length;
    quint64 value = 0;
    if (length > 16)
        value = std::numeric_limits<quint64>::max(); // too long: read as the largest number
    else if (length > 0)
        value = digits.left(length).toULongLong(nullptr, 16);
    // Only the low 24 bits count, so "12345678" reads as 0x345678, and the over-long maximum gives
    // white.
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                            float(value & 0xFF) / 255.0f, 1.0f);
}

QDateTime TODOEventView::wholeMinutes(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return dateTime;
    // The cut is made in local time, and the result stays in local time.
    const QDateTime local = dateTime.toLocalTime();
    const QTime time = local.time();
    // Example: 10:15:42.250 loses 42250 ms and becomes 10:15:00.000.
    return local.addMSecs(-(qint64(time.second()) * 1000 + time.msec()));
}

void TODOEventView::saveEvent(SaveCompletion completion)
{
    // Refused calls report at once, without touching m_saving.
    if (!m_eventResponse || m_saving) {
        if (completion)
            completion(false, std::nullopt);
        return;
    }
    // The save works on a copy, so m_eventResponse keeps the user's unrounded dates if the save
    // fails.
    EventResponse item = *m_eventResponse;
    item.title = m_titleLabel->text();
    // Becomes an empty ID when the pop-up shows no list.
    item.todoStoreID = m_selectedCalendarID;
    item.startDate = wholeMinutes(item.startDate);
    // A reminder's end date is passed on unrounded.
    if (isCalendarItem(item) && item.endDate)
        item.endDate = wholeMinutes(*item.endDate);
    // Set before the save starts, so a call arriving while it is awaited is refused.
    setSaving(true);
    runSave(std::move(item), std::move(completion));
}

QCoro::Task<void> TODOEventView::runSave(EventResponse item, SaveCompletion completion)
{
    // The view may be destroyed while the save is awaited; the pointer tells the code whether it
    // may still touch its members.
    const QPointer<TODOEventView> self(this);
    std::optional<QUrl> link;
    QString failure;
    try {
        link = co_await ReminderService::shared().saveItem(std::move(item));
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (self) {
        setSaving(false);
        // The alert also shows when the service returns no link without throwing, and then its
        // description is empty.
        if (!link)
            showSaveError(failure);
    }
    // The completion runs even when the view is gone.
    if (completion)
        completion(link.has_value(), link);
}

void TODOEventView::showSaveError(const QString& description)
{
    // Over the window, without blocking it: the user may fix the item and
    // save again once the alert is dismissed.
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("Error"), tr("Error"), QMessageBox::Ok, window());
    alert->setInformativeText(tr("An error occurred: ") + description);
    // Deleted when closed, which clears m_errorAlert.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks only this window while it is shown.
    alert->setWindowModality(Qt::WindowModal);
    m_errorAlert = alert;
    alert->open();
}

void TODOEventView::setSaving(bool saving)
{
    // Emits only on a real change.
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged(saving);
}

QList<QWidget*> TODOEventView::keyboardLoop() const
{
    // Before configureEvent the loop is empty, so Qt's own focus order applies.
    if (!m_rowView)
        return {};
    QList<QWidget*> loop{m_titleLabel, m_calendarPopupButton, m_startDatePickerHost, m_startTimePickerHost};
    if (m_endDatePickerHost && m_endTimePickerHost)
        loop << m_endDatePickerHost << m_endTimePickerHost;
    return loop;
}

bool TODOEventView::focusNextPrevChild(bool next)
{
    const QList<QWidget*> loop = keyboardLoop();
    const qsizetype at = loop.indexOf(QApplication::focusWidget());
    // Focus outside the loop follows Qt's order.
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    const qsizetype count = loop.size();
    // Adding count minus 1 steps back without going negative. With 4 controls, Tab from index 3
    // wraps to 0, and Backtab from index 0 goes to 3.
    QWidget* target = loop.at((at + (next ? 1 : count - 1)) % count);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace orvantix
