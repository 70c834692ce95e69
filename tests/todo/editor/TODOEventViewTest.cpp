// The TODO editor: what it shows of an item, the list it saves to, edits
// flowing into the saved item, and its failures; against the fake store,
// and once against the real vdir store with the saved file read back.
// Runs with TZ=Europe/Berlin.
#include "core/SettingsStore.h"
#include "fakes/FakeCalendarStore.h"
#include "support/TaskRunner.h"
#include "support/TestSettings.h"
#include "todo/ReminderService.h"
#include "todo/TodoErrors.h"
#include "todo/editor/TODOEventView.h"
#include "todo/store/VdirCalendarStore.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <memory>
#include <optional>

using namespace orvantix;
using platform::CalendarAuthorization;
using platform::CalendarEntity;

namespace {

// The start has seconds and milliseconds, which a save cuts off.
const QDateTime start(QDate(2025, 3, 14), QTime(10, 15, 42, 500));
// The end has seconds but no milliseconds; both must be cut to whole minutes on save.
const QDateTime end(QDate(2025, 3, 14), QTime(11, 15, 42));

// Builds an item with every field set. reason chooses the kind (calendar, reminder, or anything
// else), and list is the list identifier the model names, absent by default.
EventResponse item(const std::optional<QString>& reason, std::optional<QString> list = std::nullopt)
{
    EventResponse item;
    item.title = "Design review";
    item.description = "Bring the numbers";
    item.todoStoreID = std::move(list);
    item.startDate = start;
    item.endDate = end;
    item.allDay = false;
    // The reminder tests expect this priority to arrive in the store as 1.
    item.priority = "high";
    // Weekly every two weeks with no end; the file test expects it written as
    // FREQ=WEEKLY;INTERVAL=2.
    item.recurrence = Recurrence{"weekly", 2, std::nullopt};
    item.saveReason = reason;
    return item;
}

// Three lists whose colours come in three shapes: plain hex, hex padded with a space, '#' and a
// newline, and text that is no colour. The display test expects blue, green and black for them.
TODOsData lists(quint64 type = TodoType::event)
{
    return {{{"home", "Local - Home", "#1E90FF", false},
             {"work", "Local - Work", " #00ff00\n", true},
             {"trips", "Local - Trips", "not a colour", false}},
            type};
}

// What the row shows, left to right: symbols and the spacer by name, the
// pop-up, and the pickers by what they show.
QStringList rowItems(const TODOEventView& editor)
{
    // The row is read from its layout, so the names come in layout order, left to right.
    QStringList names;
    QLayout* row = editor.rowView()->layout();
    for (int i = 0; i < row->count(); ++i) {
        QWidget* widget = row->itemAt(i)->widget();
        // Both pickers have the same class, so they are told apart by the elements they display.
        if (auto* picker = qobject_cast<RmbDatePicker*>(widget))
            names << (picker->displayedComponents() == DatePickerElements::yearMonthDay ? "date" : "time");
        else if (qobject_cast<QComboBox*>(widget))
            names << "pop-up";
        else
            names << widget->objectName();
    }
    return names;
}

// Records what the completion handler received. calls lets a test prove the handler ran exactly
// once, even on refusal or failure.
struct SaveOutcome {
    bool done = false;
    bool success = false;
    std::optional<QUrl> link;
    int calls = 0;
};

// The outcome is shared, so it stays alive while the editor holds the handler and the test can
// still read it afterwards.
TODOEventView::SaveCompletion recordInto(std::shared_ptr<SaveOutcome> outcome)
{
    return [outcome](bool success, std::optional<QUrl> link) {
        outcome->done = true;
        outcome->success = success;
        outcome->link = std::move(link);
        ++outcome->calls;
    };
}

class TODOEventViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three calendars for events but only two lists for reminders; "work" is the default for
        // both kinds.
        store.setCalendars(CalendarEntity::event, {{"home", "Home", "Local", {}, true},
                                                   {"work", "Work", "Local", {}, true},
                                                   {"trips", "Trips", "Local", {}, true}});
        store.setCalendars(CalendarEntity::reminder, {{"home", "Home", "Local", {}, true},
                                                      {"work", "Work", "Local", {}, true}});
        store.setDefault(CalendarEntity::event, "work");
        store.setDefault(CalendarEntity::reminder, "work");
        // A shown, active window is needed for the focus and Tab tests and as the visible parent
        // of error alerts.
        window.resize(700, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Removes the fake store so the next test starts without it.
    void TearDown() override { test::FakeCalendarStore::uninstall(); }

    // Saves and waits for the outcome.
    SaveOutcome save()
    {
        auto outcome = std::make_shared<SaveOutcome>();
        editor->saveEvent(recordInto(outcome));
        // Saving completes on the event loop, so events are processed until the handler has run.
        EXPECT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        return *outcome;
    }

    // Members are built in declaration order, so the fake store is installed before the window and
    // the editor exist.
    test::FakeCalendarStore& store = test::FakeCalendarStore::install();
    QWidget window;
    // The editor is a child of the window and is deleted with it.
    TODOEventView* editor = new TODOEventView(&window);
};

} // namespace

TEST_F(TODOEventViewTest, RowHoldsTheControlsOfTheItemsKind)
{
    const struct {
        const char* name;
        std::optional<QString> reason;
        QStringList row;
    } cases[] = {
        {"reminder", QString("reminder"), {"checklist", "pop-up", "play.fill", "date", "time", "spacer"}},
        {"calendar event", QString("calendar"),
         {"calendar", "pop-up", "play.fill", "date", "time", "arrow.right", "stop.fill", "date", "time", "spacer"}},
        // Any other save reason is laid out as an event without its end.
        {"no save reason", std::nullopt, {"calendar", "pop-up", "play.fill", "date", "time", "spacer"}},
        {"unknown save reason", QString("todo"), {"calendar", "pop-up", "play.fill", "date", "time", "spacer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own view; the unique_ptr deletes it at the end of the iteration, and
        // Qt removes a deleted child from its parent's list.
        auto* view = new TODOEventView(&window);
        std::unique_ptr<TODOEventView> owned(view);
        // Before configureEvent there is no row at all and the title is hidden.
        EXPECT_EQ(view->rowView(), nullptr);
        EXPECT_FALSE(view->titleLabel()->isVisibleTo(view));
        view->configureEvent(lists(), item(c.reason));
        EXPECT_EQ(rowItems(*view), c.row);
        EXPECT_TRUE(view->titleLabel()->isVisibleTo(view));
        // Comparing the optional reason with SaveReason::calendar is false for an absent reason,
        // so only the calendar case has end pickers.
        EXPECT_EQ(view->endDatePickerHost() != nullptr, c.reason == SaveReason::calendar);
        EXPECT_EQ(view->endTimePickerHost() != nullptr, c.reason == SaveReason::calendar);
        // The spacer keeps at least 20 pixels between the controls and the right edge.
        EXPECT_GE(view->findChild<QWidget*>("spacer")->minimumWidth(), 20);
    }
}

TEST_F(TODOEventViewTest, TabRunsInALoopThroughTheEditor)
{
    const struct {
        const char* name;
        QString reason;
        int controls;
    } cases[] = {{"reminder", "reminder", 4}, {"calendar event", "calendar", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = new TODOEventView(&window);
        std::unique_ptr<TODOEventView> owned(view);
        view->resize(700, 120);
        view->show();
        view->configureEvent(lists(), item(c.reason));
        QList<QWidget*> loop{view->titleLabel(), view->calendarPopupButton(), view->startDatePickerHost(),
                             view->startTimePickerHost()};
        // A calendar event adds the end's date and time pickers to the loop.
        if (c.controls == 6)
            loop << view->endDatePickerHost() << view->endTimePickerHost();

        // From the last control, Tab goes back to the title and Backtab
        // from the title to the last control.
        loop.back()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), loop.back());
        // The pickers step through their sections first.
        for (int press = 0; press < 3 && QApplication::focusWidget() == loop.back(); ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view->titleLabel());
        // Backtab from the title must close the loop in the other direction.
        QTest::keyClick(view->titleLabel(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), loop.back());
        // From the title, the controls in order.
        view->titleLabel()->setFocus();
        QTest::keyClick(view->titleLabel(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view->calendarPopupButton());
        QTest::keyClick(view->calendarPopupButton(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view->startDatePickerHost());
    }
}

TEST_F(TODOEventViewTest, ShowsTheParsedItemAndItsLists)
{
    editor->configureEvent(lists(), item(SaveReason::calendar, QString("home")));
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Design review"));
    // The placeholder holds the item's original title, so clearing the field still shows it.
    EXPECT_EQ(editor->titleLabel()->placeholderText(), QStringLiteral("Design review"));
    // Both pickers of a date show the full date and time, milliseconds included, not only their
    // own part.
    EXPECT_EQ(editor->startDatePickerHost()->dateTime(), start);
    EXPECT_EQ(editor->startTimePickerHost()->dateTime(), start);
    EXPECT_EQ(editor->endDatePickerHost()->dateTime(), end);
    EXPECT_EQ(editor->endTimePickerHost()->dateTime(), end);

    QComboBox* popup = editor->calendarPopupButton();
    ASSERT_EQ(popup->count(), 3);
    const struct {
        const char* title;
        const char* id;
        QColor color;
    } expected[] = {
        {"Local - Home", "home", QColor(30, 144, 255)},
        {"Local - Work", "work", QColor(0, 255, 0)},
        {"Local - Trips", "trips", QColor(Qt::black)},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(popup->itemText(i), QLatin1String(expected[i].title));
        EXPECT_EQ(popup->itemData(i).toString(), QLatin1String(expected[i].id));
        // "not a colour" yields black, the same as the colour reader's result for text without hex
        // digits.
        EXPECT_EQ(popup->itemData(i, Qt::ForegroundRole).value<QColor>(), expected[i].color);
        // The icon is drawn in the list's colour; its centre pixel is checked.
        const QImage swatch = popup->itemIcon(i).pixmap(10, 10).toImage();
        EXPECT_EQ(swatch.pixelColor(5, 5), expected[i].color);
    }
    // The model named "home", so the first entry is selected.
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(editor->selectedCalendarID(), QStringLiteral("home"));
}

TEST_F(TODOEventViewTest, ListColoursAreReadAsHexadecimalRgb)
{
    const struct {
        const char* text;
        QColor color;
    } cases[] = {
        {"1E90FF", QColor(30, 144, 255)},
        {" #00ff00\n", QColor(0, 255, 0)},
        {"#000000", QColor(0, 0, 0)},
        {"#12", QColor(0, 0, 0x12)},
        {"#FF8000 and more", QColor(255, 128, 0)},
        {"#AABBCCDD", QColor(0xBB, 0xCC, 0xDD)}, // only the lowest three bytes count
        {"purple", QColor(0, 0, 0)},
        {"", QColor(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // By the cases: leading blanks and a '#' are skipped, hex digits are read up to the first
        // other character, and only the lowest 24 bits count. "#FF8000 and more" reads FF8000,
        // giving 255, 128, 0; "#12" gives 0x000012, so blue 18; text with no hex digits gives
        // black.
        EXPECT_EQ(TODOEventView::listColor(c.text), c.color);
    }
}

TEST_F(TODOEventViewTest, PopUpShowsTheListTheItemIsSavedTo)
{
    const struct {
        const char* name;
        std::optional<QString> modelList;
        TODOsData offered;
        // Case "a list not offered": "gone" is unknown, so the default "work" at index 1 shows and
        // takes the item. With "home" the only list offered, the default "work" is not in the
        // pop-up, nothing shows, and the item still goes to "work".
        int shown; // -1: none
        QString saved;
    } cases[] = {
        {"the model's list", QString("trips"), lists(), 2, "trips"},
        // Where the model named no offered list, the default list shows and
        // takes the item, as the store would.
        {"a list not offered", QString("gone"), lists(), 1, "work"},
        {"no list", std::nullopt, lists(), 1, "work"},
        {"no default offered", QString("gone"), {{{"home", "Local - Home", "#FFFFFF", false}}, TodoType::event}, -1,
         "work"},
        {"no lists at all", QString("home"), {{}, TodoType::event}, -1, "work"},
        // With the same identifier twice, the last one shows.
        {"twice the same list", QString("home"),
         {{{"home", "A", "#FFFFFF", false}, {"home", "B", "#FFFFFF", false}}, TodoType::event}, 1, "home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = new TODOEventView(&window);
        std::unique_ptr<TODOEventView> owned(view);
        view->configureEvent(c.offered, item(SaveReason::calendar, c.modelList));
        // With two entries named "home", index 1, the later one, is current.
        EXPECT_EQ(view->calendarPopupButton()->currentIndex(), c.shown);
        // The selected identifier always follows the pop-up; with nothing selected, currentData is
        // invalid and both sides are empty.
        EXPECT_EQ(view->selectedCalendarID(), view->calendarPopupButton()->currentData().toString());

        auto outcome = std::make_shared<SaveOutcome>();
        // The fixture's fake store keeps its saves across iterations, so only the growth by one is
        // checked.
        const qsizetype before = store.savedEvents().size();
        view->saveEvent(recordInto(outcome));
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        ASSERT_EQ(store.savedEvents().size(), before + 1);
        EXPECT_EQ(store.savedEvents().back().calendarIdentifier, c.saved);
    }
}

TEST_F(TODOEventViewTest, EditsFlowIntoTheSavedItem)
{
    editor->configureEvent(lists(), item(SaveReason::calendar, QString("home")));
    editor->titleLabel()->setText("Design review, moved");
    // Index 2 is "trips" in the order the lists were offered.
    editor->calendarPopupButton()->setCurrentIndex(2);
    EXPECT_EQ(editor->selectedCalendarID(), QStringLiteral("trips"));
    // One minute later through the start's time picker; one day later
    // through the end's date picker.
    editor->startTimePickerHost()->setCurrentSection(QDateTimeEdit::MinuteSection);
    QTest::keyClick(editor->startTimePickerHost(), Qt::Key_Up);
    editor->endDatePickerHost()->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(editor->endDatePickerHost(), Qt::Key_Up);
    // Each date's other picker shows the change at once.
    EXPECT_EQ(editor->startDatePickerHost()->time(), QTime(10, 16, 42, 500));
    EXPECT_EQ(editor->endTimePickerHost()->date(), QDate(2025, 3, 15));

    const SaveOutcome outcome = save();
    EXPECT_TRUE(outcome.success);
    ASSERT_EQ(store.savedEvents().size(), 1);
    const platform::NewEvent saved = store.savedEvents()[0];
    EXPECT_EQ(saved.title, QStringLiteral("Design review, moved"));
    EXPECT_EQ(saved.calendarIdentifier, QStringLiteral("trips"));
    // Cut to whole minutes.
    EXPECT_EQ(saved.start, QDateTime(QDate(2025, 3, 14), QTime(10, 16)));
    EXPECT_EQ(saved.end, QDateTime(QDate(2025, 3, 15), QTime(11, 15)));
    // The rest of the item goes along unchanged.
    EXPECT_EQ(saved.notes, QStringLiteral("Bring the numbers"));
    EXPECT_FALSE(saved.allDay);
    ASSERT_TRUE(saved.recurrence.has_value());
    // The item's frequency text "weekly" becomes the store's enum value.
    EXPECT_EQ(saved.recurrence->frequency, platform::RecurrenceFrequency::weekly);
    EXPECT_EQ(saved.recurrence->interval, 2);
    // The fake store builds the link from the list and a running count, so the first save into
    // "trips" is entry-1.
    EXPECT_EQ(outcome.link, QUrl("file:///fake/trips/entry-1.ics"));

    // The editor keeps its item as the pickers left it, seconds and all.
    EXPECT_EQ(editor->eventResponse()->startDate, QDateTime(QDate(2025, 3, 14), QTime(10, 16, 42, 500)));
}

TEST_F(TODOEventViewTest, UntouchedItemIsSavedAtWholeMinutesWithAnEmptiedTitle)
{
    // A reminder is offered reminder lists and saved through the store's reminder path.
    editor->configureEvent(lists(TodoType::reminder), item(SaveReason::reminder, QString("home")));
    editor->titleLabel()->clear();
    EXPECT_EQ(editor->titleLabel()->placeholderText(), QStringLiteral("Design review"));
    ASSERT_TRUE(save().success);
    ASSERT_EQ(store.savedReminders().size(), 1);
    const platform::NewReminder saved = store.savedReminders()[0];
    // An emptied title is saved empty and is not replaced by the placeholder.
    EXPECT_EQ(saved.title, QString());
    EXPECT_EQ(saved.calendarIdentifier, QStringLiteral("home"));
    // The due time is passed as date components with seconds set to zero: 10:15:42.500 becomes
    // 10:15:00.
    EXPECT_EQ(saved.due, (platform::DateComponents{2025, 3, 14, 10, 15, 0}));
    // The item's "high" priority becomes 1.
    EXPECT_EQ(saved.priority, 1);
}

TEST_F(TODOEventViewTest, OnlyTheFirstConfigurationCounts)
{
    editor->configureEvent(lists(), item(SaveReason::calendar, QString("home")));
    EventResponse other = item(SaveReason::reminder, QString("work"));
    other.title = "Something else";
    // A second call, with another kind and no lists, changes neither the item, the title, the
    // pop-up nor the row.
    editor->configureEvent({{}, TodoType::reminder}, other);
    EXPECT_EQ(editor->eventResponse()->title, QStringLiteral("Design review"));
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Design review"));
    EXPECT_EQ(editor->calendarPopupButton()->count(), 3);
    // Ten items is the row of a calendar event, so the row from the first configuration remains.
    EXPECT_EQ(rowItems(*editor).size(), 10);
}

TEST_F(TODOEventViewTest, SecondSaveWhileOneRunsSavesNothing)
{
    editor->configureEvent(lists(), item(SaveReason::calendar, QString("home")));
    QSignalSpy saving(editor, &TODOEventView::savingChanged);
    auto first = std::make_shared<SaveOutcome>();
    auto second = std::make_shared<SaveOutcome>();
    editor->saveEvent(recordInto(first));
    // isSaving is true as soon as saveEvent returns; the store's work completes later on the event
    // loop.
    EXPECT_TRUE(editor->isSaving());
    editor->saveEvent(recordInto(second));
    // The second is refused at once.
    EXPECT_TRUE(second->done);
    // The refusal reports failure without a link and shows no alert.
    EXPECT_FALSE(second->success);
    EXPECT_FALSE(second->link.has_value());

    ASSERT_TRUE(test::processEventsUntil([&] { return first->done; }));
    EXPECT_TRUE(first->success);
    // Each handler runs exactly once, the refused one included.
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
    EXPECT_EQ(store.savedEvents().size(), 1);
    EXPECT_EQ(editor->errorAlert(), nullptr);
    // savingChanged fires once on and once off, for the first save only; the refused save emits
    // nothing.
    ASSERT_EQ(saving.count(), 2);
    EXPECT_TRUE(saving[0][0].toBool());
    EXPECT_FALSE(saving[1][0].toBool());
    EXPECT_FALSE(editor->isSaving());
}

TEST_F(TODOEventViewTest, FailedSaveShowsTheAlertAndSavesNothing)
{
    const struct {
        const char* name;
        std::optional<QString> reason;
        std::function<void(test::FakeCalendarStore&)> prepare;
        QString message;
    } cases[] = {
        {"no full access to events", QString("calendar"),
         [](test::FakeCalendarStore& s) { s.setAuthorization(CalendarAuthorization::writeOnly); },
         "An error occurred: Access denied."},
        {"no valid save reason", QString("todo"), [](test::FakeCalendarStore&) {},
         QString::fromUtf8("An error occurred: 无效的保存选项")},
        {"the store refuses", QString("reminder"),
         [](test::FakeCalendarStore& s) { s.setSaveError(Error("store", 5, "The folder is read-only.")); },
         "An error occurred: The folder is read-only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A freshly installed fake for each case, so one case's authorisation or save error is
        // prepared only for that case.
        test::FakeCalendarStore& fresh = test::FakeCalendarStore::install();
        c.prepare(fresh);
        auto* view = new TODOEventView(&window);
        std::unique_ptr<TODOEventView> owned(view);
        // The reasons lead to three paths: a calendar event with write-only access, a reason that
        // is neither calendar nor reminder, and a reminder the store refuses.
        view->configureEvent(lists(), item(c.reason, QString("home")));
        // The title is edited so the test can check the editor keeps an unsaved edit after the
        // failure.
        view->titleLabel()->setText("Edited");

        auto outcome = std::make_shared<SaveOutcome>();
        view->saveEvent(recordInto(outcome));
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->success);
        EXPECT_FALSE(outcome->link.has_value());
        EXPECT_EQ(outcome->calls, 1);
        // Neither kind of entry reaches the store.
        EXPECT_TRUE(fresh.savedEvents().isEmpty());
        EXPECT_TRUE(fresh.savedReminders().isEmpty());

        QMessageBox* alert = view->errorAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), QStringLiteral("Error"));
        // The informative text is "An error occurred: " followed by the error's description.
        EXPECT_EQ(alert->informativeText(), c.message);
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        ASSERT_EQ(alert->buttons().size(), 1);
        // remove('&') drops a mnemonic marker the platform may add to the button's text.
        EXPECT_EQ(alert->buttons()[0]->text().remove('&'), QStringLiteral("OK"));
        // The alert is parented to the window that holds the editor, not to the editor.
        EXPECT_EQ(alert->parentWidget(), &window);
        // The editor keeps its state.
        EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Edited"));
        EXPECT_FALSE(view->isSaving());
        alert->accept();
        // The editor's pointer to the alert is cleared only after events are processed, so the
        // test waits for it.
        EXPECT_TRUE(test::processEventsUntil([&] { return view->errorAlert() == nullptr; }));
    }
}

TEST_F(TODOEventViewTest, SaveBeforeAnyItemFailsQuietly)
{
    // Without configureEvent there is no item: the save fails, shows no alert and writes nothing.
    const SaveOutcome outcome = save();
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.link.has_value());
    EXPECT_EQ(editor->errorAlert(), nullptr);
    EXPECT_TRUE(store.savedEvents().isEmpty());
    EXPECT_TRUE(store.savedReminders().isEmpty());
}

// --- against the vdir store ---

namespace {

// Frees a parsed calendar when its unique_ptr goes out of scope.
struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

} // namespace

TEST(TODOEventViewFileTest, SavedEntryIsReadBackFromItsFile)
{
    // Settings are kept apart from the user's for this test.
    test::TestSettings settings;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The vdir root points at the temporary folder, and any store instance left by an earlier test
    // is cleared; it is cleared again at the end.
    sharedDefaults().setValue(platform::VdirSettingsKey::root, root.path());
    platform::CalendarStore::setInstance(nullptr);
    QWidget window;
    // A shown window serves as the parent of the editors and of any alert.
    window.show();

    EventResponse allDay = item(SaveReason::calendar);
    // Same item as the weekly event but all-day, so the start is written as a date only.
    allDay.allDay = true;
    const struct {
        const char* name;
        EventResponse item;
        icalcomponent_kind kind;
        const char* start; // DTSTART or DUE as written
        const char* end;   // DTEND of an event
    } cases[] = {
        {"weekly event", item(SaveReason::calendar), ICAL_VEVENT_COMPONENT, "20250314T101500", "20250314T111500"},
        {"all-day event", allDay, ICAL_VEVENT_COMPONENT, "20250314", nullptr},
        {"reminder", item(SaveReason::reminder), ICAL_VTODO_COMPONENT, "20250314T101500", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 type = c.kind == ICAL_VEVENT_COMPONENT ? TodoType::event : TodoType::reminder;
        // The real service lists the root's collections; an empty root gets its first lists when
        // access is requested.
        const TODOsData offered = test::runTask(ReminderService::shared().getCalendars(type));
        ASSERT_FALSE(offered.items.isEmpty());
        auto* view = new TODOEventView(&window);
        std::unique_ptr<TODOEventView> owned(view);
        view->configureEvent(offered, c.item);
        view->titleLabel()->setText("Edited title");

        auto outcome = std::make_shared<SaveOutcome>();
        view->saveEvent(recordInto(outcome));
        ASSERT_TRUE(test::processEventsUntil([&] { return outcome->done; }));
        ASSERT_TRUE(outcome->success);
        // The vdir store links to the written file, so the file can be opened and parsed.
        ASSERT_TRUE(outcome->link && outcome->link->isLocalFile());

        QFile file(outcome->link->toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Saved into the list the pop-up shows.
        EXPECT_TRUE(file.fileName().contains("/" + view->selectedCalendarID() + "/"));
        const QByteArray text = file.readAll();
        std::unique_ptr<icalcomponent, ComponentDeleter> calendar(icalparser_parse_string(text.constData()));
        ASSERT_TRUE(calendar);
        icalcomponent* entry = icalcomponent_get_first_component(calendar.get(), c.kind);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(icalcomponent_get_summary(entry), "Edited title");
        EXPECT_STREQ(icalcomponent_get_description(entry), "Bring the numbers");
        const icaltimetype when
            = c.kind == ICAL_VEVENT_COMPONENT ? icalcomponent_get_dtstart(entry) : icalcomponent_get_due(entry);
        // The value is read without its zone: 10:15:42.500 appears as 20250314T101500, seconds
        // cut, and the all-day case as the date 20250314.
        EXPECT_STREQ(icaltime_as_ical_string(when), c.start);
        icalproperty* rule = icalcomponent_get_first_property(entry, ICAL_RRULE_PROPERTY);
        ASSERT_NE(rule, nullptr);
        icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
        EXPECT_STREQ(icalrecurrencetype_as_string(&recurrence), "FREQ=WEEKLY;INTERVAL=2");
        if (c.kind == ICAL_VTODO_COMPONENT) {
            icalproperty* priority = icalcomponent_get_first_property(entry, ICAL_PRIORITY_PROPERTY);
            ASSERT_NE(priority, nullptr);
            // The item's "high" priority is written as PRIORITY 1.
            EXPECT_EQ(icalproperty_get_priority(priority), 1);
        } else if (c.end) {
            EXPECT_STREQ(icaltime_as_ical_string(icalcomponent_get_dtend(entry)), c.end);
        }
    }
    platform::CalendarStore::setInstance(nullptr);
}
