#pragma once

// The calendar events the timeline shows beside the recorded activities.
//
// The events come from the `.ics` files of the calendars folder
// (`Calendars` in the profile's data directory), one calendar per file:
//   - only regular files named *.ics directly in the folder count; links
//     are never followed;
//   - a calendar's identifier is "file:" + the file name; its title is the
//     file's X-WR-CALNAME or NAME, else the file's base name; its colour is
//     COLOR or X-APPLE-CALENDAR-COLOR when that is a valid #RRGGBB;
//   - events are parsed (libical) one file at a time on a serial queue and
//     kept per file while its size and modification time stay the same;
//     recurrences (RRULE, RDATE, EXDATE, RECURRENCE-ID overrides) are
//     expanded only inside the asked range;
//   - a file over 16 MiB or that cannot be parsed, and an event without a
//     start, are skipped with one log line.
//
// Access keeps the platform's raw values (0 notDetermined, 1 restricted,
// 2 denied, 3 full access, 4 write-only): notDetermined until the user
// grants access; full access while granted and the folder can be read;
// denied when it cannot be read or made. 1 and 4 come only from tests.
//
// Tests may instead fill an in-memory store (`setEvents`), which answers
// its events as given.
//
// Thread-safe: `events(in:)` may be asked on any queue; `changedSignal`
// emits on the thread that noticed the change.

#include "HalvikDatabase/values/DateRange.h"
// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QColor>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PathWatcher;
class PathWatcherBackend;

struct CalendarEvent {
    QString identifier;
    QString title;
    double startDate = 0;  // seconds since the reference date
    double endDate = 0;
    bool isAllDay = false;
    QString calendarIdentifier;
    QColor color;
    bool isCancelled = false;

    DateRangeHolder asDateRangeHolder() const { return DateRangeHolder(startDate, endDate); }
    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// One calendar (one file of the folder).
struct CalendarInfo {
    QString calendarIdentifier;
    QString title;
    std::optional<QColor> color;
    friend bool operator==(const CalendarInfo&, const CalendarInfo&) = default;
};

enum class CalendarEntityType { event = 0, reminder = 1 };

namespace CalendarAuthorizationStatus {
constexpr int notDetermined = 0;
constexpr int restricted = 1;
constexpr int denied = 2;
constexpr int fullAccess = 3;
constexpr int writeOnly = 4;
}  // namespace CalendarAuthorizationStatus

class AppleCalendarEventSource {
public:
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;
    static constexpr qint64 headerSize = 64 * 1024;

    static AppleCalendarEventSource& sharedInstance();
    // Tests: forget the shared source's state (the instance stays, so
    // holders of it keep a valid reference).
    static void resetForTesting();

    // `folder` empty: `Calendars` in the profile's data directory. `backend`
    // null: the file system's notices.
    explicit AppleCalendarEventSource(QString folder = QString(),
                                      std::unique_ptr<PathWatcherBackend> backend = nullptr);
    ~AppleCalendarEventSource();
    AppleCalendarEventSource(const AppleCalendarEventSource&) = delete;
    AppleCalendarEventSource& operator=(const AppleCalendarEventSource&) = delete;

    QString calendarsFolder() const;

    // Whether events can be shown at all: full access, or a filled test store.
    bool isAvailable() const;

    int authorizationStatus(CalendarEntityType type) const;
    // Makes the folder (0700) and stores the grant; `completion` runs on a
    // global queue with whether access is granted and an error text.
    void requestFullAccess(CalendarEntityType type,
                           std::function<void(bool granted, std::optional<QString> error)> completion);

    // Shows the calendars folder in the file manager (made first when it is
    // missing and access was granted): where the user adds calendars and
    // where access is mended. Main thread.
    void revealCalendarsFolder();

    // The calendars, ordered by title, read from each file's header only.
    std::vector<CalendarInfo> getAvailableCalendars() const;

    // The events that overlap `range` (an event touching a bound only at one
    // instant does not), ordered by start date, then end date. From the
    // folder: nothing unless calendar integration is enabled; only the
    // selected calendars; canceled events left out while they are hidden.
    std::vector<CalendarEvent> events(const DateRangeHolder& range) const;
    // Every event of the folder overlapping `range`, before the preferences.
    std::vector<CalendarEvent> allEvents(const DateRangeHolder& range) const;

    // Emits after folder changes, access changes and refreshes that found
    // changes.
    rx::Observable<rx::Unit> changedSignal() const { return m_changed; }

    // Rescans the folder; announces a change when its files differ from the
    // last scan. On the main thread it also starts watching the folder.
    void refreshSourcesIfNecessary();

    // Replaces every event with an in-memory store (tests). Announces the
    // change.
    void setEvents(std::vector<CalendarEvent> events);
    // Tests: answer this status instead of the folder's (nullopt: the folder).
    void setAuthorizationStatusForTesting(std::optional<int> status);

    struct ParsedFile;

private:
    struct FileStamp {
        qint64 size = -1;
        qint64 modified = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    std::map<QString, FileStamp> scanFolder() const;
    void startWatchingIfNeeded();
    void announce();

    QString m_folder;
    std::unique_ptr<PathWatcherBackend> m_backend;
    std::unique_ptr<PathWatcher> m_watcher;

    mutable std::mutex m_mutex;
    std::optional<std::vector<CalendarEvent>> m_testEvents;
    std::optional<int> m_testStatus;
    std::map<QString, FileStamp> m_lastScan;
    bool m_scanned = false;

    // Parsed files by file name, touched only on the parse queue.
    struct ParseState;
    std::shared_ptr<ParseState> m_parse;

    rx::PublishSubject<rx::Unit> m_changed;
};
