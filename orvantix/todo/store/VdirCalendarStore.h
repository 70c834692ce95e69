#pragma once

#include "CalendarStore.h"

namespace orvantix::platform {

// Installation settings of the vdir store (no settings page shows them).
namespace VdirSettingsKey {
// The root folder ("~/" stands for the home folder); $XDG_DATA_HOME/calendars
// while unset.
inline const QString root = QStringLiteral("todo.vdir.root");
// The collection (folder name) new events and new reminders go to.
inline const QString defaultEventCalendar = QStringLiteral("todo.vdir.defaultEventCalendar");
inline const QString defaultReminderList = QStringLiteral("todo.vdir.defaultReminderList");
} // namespace VdirSettingsKey

// The user's calendars as a vdir folder, the layout khal, todoman and
// vdirsyncer share: every subfolder of the root is one collection, holding
// events and reminders alike, one entry per "<UID>.ics" file. A collection's
// title is its "displayname" file (else the folder name) and its colour its
// "color" file ("#RRGGBB", optionally followed by an alpha byte). Collections
// are listed sorted by folder name; hidden folders are no collections. All
// collections belong to one source, "Local".
//
// A root without collections gets two, "calendar" (Calendar) and "reminders"
// (Reminders), which are the default collections for events and reminders
// unless the settings name others.
//
// Access is what the root folder allows: the program may read entries when it
// may list and enter the root, and a collection takes new entries when it may
// be written. Entries are written to a temporary file in the collection and
// renamed into place, so a reader never sees half a file; such a temporary
// file that a save left behind (the program was killed mid-save) is removed
// when its collection is next listed or written. A collection's metadata is
// read from regular files only, and only their first few kilobytes.
//
// The collections and their files are what lies inside the root, links
// resolved: the root may be a link, and so may a collection or a metadata
// file whose link leads to a place inside the root (an alias of another
// collection, or a readable name for one a synchronisation tool named by its
// identifier). A link that leads out of the root, or to the root itself, is
// no collection: it is not listed, nothing is read through it and nothing
// written. Files are written relative to the collection folder as opened,
// which is checked to lie inside the root.
//
// Every operation reads the settings afresh; the object holds no state.
class VdirCalendarStore : public CalendarStore {
public:
    static inline const QString sourceTitle = QStringLiteral("Local");

    // The root folder from the settings.
    static QString rootFolder();

    bool requestAccess(CalendarEntity entity) override;
    CalendarAuthorization authorizationStatus(CalendarEntity entity) override;
    QList<CalendarInfo> calendars(CalendarEntity entity) override;
    std::optional<QString> defaultCalendarIdentifier(CalendarEntity entity) override;
    SavedCalendarEntry saveReminder(const NewReminder& reminder) override;
    SavedCalendarEntry saveEvent(const NewEvent& event) override;
};

} // namespace orvantix::platform
