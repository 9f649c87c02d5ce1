#include "HalvikUI/AppleCalendarEventSource.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Workspace.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/Profile.h"
#include "kits/PathWatcher.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("Calendar"));
    return log;
}

// Reads at most `limit` bytes of a regular file directly in the folder,
// without following a link. Answers nullopt when it is no such file; sets
// `size` to the file's size.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, qint64* size)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (size) *size = st.st_size;
    QByteArray data;
    const qint64 wanted = std::min<qint64>(limit, st.st_size);
    data.resize(wanted);
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(wanted - done));
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    data.resize(done);
    return data;
}

std::optional<QColor> colorFrom(const QString& value)
{
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString trimmed = value.trimmed();
    // Some writers add an alpha pair (#RRGGBBAA); only the colour counts.
    const QString rgb = trimmed.size() == 9 ? trimmed.left(7) : trimmed;
    if (!hex.match(rgb).hasMatch()) return std::nullopt;
    return QColor(rgb);
}

QString unescapeText(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The calendar's properties from the start of its file, up to its first
// component.
CalendarInfo calendarFromHeader(const QString& fileName, const QByteArray& header)
{
    CalendarInfo info;
    info.calendarIdentifier = QStringLiteral("file:") + fileName;
    QString calName, name;
    std::optional<QColor> color, appleColor;
    // Only the calendar's own lines matter: the text ends at its first
    // component.
    QByteArray own = header;
    {
        const QByteArray upper = header.toUpper();
        for (qsizetype at = upper.indexOf("\nBEGIN:"); at >= 0; at = upper.indexOf("\nBEGIN:", at + 1)) {
            if (upper.mid(at + 7, 9) == "VCALENDAR") continue;
            own.truncate(at + 1);
            break;
        }
    }
    // Unfold continuation lines, then read "NAME;PARAMS:VALUE" lines.
    QString text = QString::fromUtf8(own);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n "), QString());
    text.replace(QStringLiteral("\n\t"), QString());
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) continue;
        QString key = line.left(colon);
        const qsizetype semicolon = key.indexOf(u';');
        if (semicolon >= 0) key = key.left(semicolon);
        key = key.trimmed().toUpper();
        const QString value = line.mid(colon + 1);
        if (key == QLatin1String("BEGIN") && value.trimmed().toUpper() != QLatin1String("VCALENDAR")) break;
        if (key == QLatin1String("X-WR-CALNAME") && calName.isEmpty()) calName = unescapeText(value).trimmed();
        else if (key == QLatin1String("NAME") && name.isEmpty()) name = unescapeText(value).trimmed();
        else if (key == QLatin1String("COLOR") && !color) color = colorFrom(value);
        else if (key == QLatin1String("X-APPLE-CALENDAR-COLOR") && !appleColor) appleColor = colorFrom(value);
    }
    info.title = !calName.isEmpty() ? calName : !name.isEmpty() ? name : QFileInfo(fileName).completeBaseName();
    info.color = color ? color : appleColor;
    return info;
}

// One VEVENT, kept with what its expansion needs.
struct ParsedEvent {
    QString uid;
    QString title;
    bool cancelled = false;
    icaltimetype start{};
    QString startZone;
    bool isAllDay = false;
    int durationDays = 0;       // all-day events
    double durationSeconds = 0;  // timed events
    std::optional<icalrecurrencetype> rule;
    std::vector<std::pair<icaltimetype, QString>> rdates;
    std::vector<std::pair<icaltimetype, QString>> exdates;
    std::optional<std::pair<icaltimetype, QString>> recurrenceId;
};

}  // namespace

struct AppleCalendarEventSource::ParsedFile {
    qint64 size = -1;
    qint64 modified = 0;
    bool failed = false;
    std::shared_ptr<icalcomponent> root;  // keeps the file's time zones
    std::vector<ParsedEvent> events;
    CalendarInfo calendar;
    // The last range asked and its occurrences: the timeline asks the same
    // range again after every change elsewhere.
    std::optional<std::pair<double, double>> lastRange;
    std::vector<CalendarEvent> lastOccurrences;
};

struct AppleCalendarEventSource::ParseState {
    DispatchQueue queue{QStringLiteral("info.kestrova.Halvik2.calendar.parse")};
    std::map<QString, std::shared_ptr<ParsedFile>> files;  // on `queue` only
};

namespace {

using ParsedFile = AppleCalendarEventSource::ParsedFile;

QString zoneOf(icalproperty* property)
{
    if (!property) return QString();
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return tzid ? QString::fromUtf8(icalparameter_get_tzid(tzid)) : QString();
}

// Seconds since the reference date of a time as the file gives it: a date
// starts at local midnight, UTC stays UTC, a TZID names an IANA zone or one
// of the file's VTIMEZONEs, and a floating time is local.
double secondsOf(const icaltimetype& t, const QString& zone, icalcomponent* root)
{
    const QDate date(t.year, t.month, t.day);
    const double reference = double(ReferenceDate::unixSecondsOfReferenceDate);
    if (t.is_date) return double(QDateTime(date, QTime(0, 0), QTimeZone::systemTimeZone()).toSecsSinceEpoch()) - reference;
    const QTime time(t.hour, t.minute, std::min(t.second, 59));
    // UTC needs no zone: days since 1970 and the time of day.
    if (icaltime_is_utc(t))
        return double((date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 + time.msecsSinceStartOfDay() / 1000) -
               reference;
    if (!zone.isEmpty()) {
        const QTimeZone named(zone.toUtf8());
        if (named.isValid()) return double(QDateTime(date, time, named).toSecsSinceEpoch()) - reference;
        if (icaltimezone* own = root ? icalcomponent_get_timezone(root, zone.toUtf8().constData()) : nullptr) {
            icaltimetype copy = t;
            copy.zone = nullptr;
            return double(icaltime_as_timet_with_zone(copy, own)) - reference;
        }
    }
    return double(QDateTime(date, time, QTimeZone::systemTimeZone()).toSecsSinceEpoch()) - reference;
}

std::shared_ptr<ParsedFile> parseFile(const QString& path, const QString& fileName, qint64 size, qint64 modified)
{
    auto parsed = std::make_shared<ParsedFile>();
    parsed->size = size;
    parsed->modified = modified;
    if (size > AppleCalendarEventSource::maximumFileSize) {
        logger().error(QStringLiteral("Skipping calendar file %1: larger than 16 MiB").arg(fileName));
        parsed->failed = true;
        return parsed;
    }
    qint64 actual = 0;
    const std::optional<QByteArray> data = readRegularFile(path, AppleCalendarEventSource::maximumFileSize + 1, &actual);
    if (!data || actual > AppleCalendarEventSource::maximumFileSize) {
        logger().error(QStringLiteral("Skipping calendar file %1: not readable").arg(fileName));
        parsed->failed = true;
        return parsed;
    }
    parsed->calendar = calendarFromHeader(fileName, data->left(AppleCalendarEventSource::headerSize));
    icalcomponent* root = icalparser_parse_string(data->constData());
    if (!root || icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT) {
        if (root) icalcomponent_free(root);
        logger().error(QStringLiteral("Skipping calendar file %1: not a calendar").arg(fileName));
        parsed->failed = true;
        return parsed;
    }
    parsed->root = std::shared_ptr<icalcomponent>(root, [](icalcomponent* c) { icalcomponent_free(c); });
    int withoutStart = 0;
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        icalproperty* startProperty = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        if (!startProperty) {
            ++withoutStart;
            continue;
        }
        ParsedEvent event;
        event.start = icalproperty_get_dtstart(startProperty);
        if (icaltime_is_null_time(event.start) || !icaltime_is_valid_time(event.start)) {
            ++withoutStart;
            continue;
        }
        event.startZone = zoneOf(startProperty);
        event.isAllDay = event.start.is_date;
        if (const char* uid = icalcomponent_get_uid(c)) event.uid = QString::fromUtf8(uid);
        if (const char* summary = icalcomponent_get_summary(c)) event.title = QString::fromUtf8(summary);
        event.cancelled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
        const double startSeconds = secondsOf(event.start, event.startZone, root);
        if (icalproperty* endProperty = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
            const icaltimetype end = icalproperty_get_dtend(endProperty);
            if (event.isAllDay)
                event.durationDays = int(QDate(event.start.year, event.start.month, event.start.day)
                                             .daysTo(QDate(end.year, end.month, end.day)));
            else
                event.durationSeconds = secondsOf(end, zoneOf(endProperty), root) - startSeconds;
        } else if (icalproperty* durationProperty = icalcomponent_get_first_property(c, ICAL_DURATION_PROPERTY)) {
            const int seconds = icaldurationtype_as_int(icalproperty_get_duration(durationProperty));
            if (event.isAllDay) event.durationDays = seconds / 86400;
            else event.durationSeconds = seconds;
        } else if (event.isAllDay) {
            event.durationDays = 1;
        }
        if (event.isAllDay) event.durationDays = std::max(event.durationDays, 1);
        event.durationSeconds = std::max(0.0, event.durationSeconds);
        if (icalproperty* rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY))
            event.rule = icalproperty_get_rrule(rrule);
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
            const icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
            if (!icaltime_is_null_time(t)) event.rdates.emplace_back(t, zoneOf(p));
        }
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY))
            event.exdates.emplace_back(icalproperty_get_exdate(p), zoneOf(p));
        if (icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            event.recurrenceId = std::make_pair(icalproperty_get_recurrenceid(rid), zoneOf(rid));
        parsed->events.push_back(std::move(event));
    }
    if (withoutStart > 0)
        logger().error(QStringLiteral("Skipping %1 event(s) without a start in calendar file %2").arg(withoutStart).arg(fileName));
    return parsed;
}

// The occurrences of `file`'s events that overlap [from, to).
// A bound after which a counted series without BY parts starts no more
// occurrences (each step is at most one interval of its frequency); none
// for other rules.
std::optional<double> lastStartBound(const icalrecurrencetype& rule, double firstStart)
{
    if (rule.count <= 0) return std::nullopt;
    for (const short* by : {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day, rule.by_year_day,
                            rule.by_week_no, rule.by_month, rule.by_set_pos})
        if (by[0] != ICAL_RECURRENCE_ARRAY_MAX) return std::nullopt;
    double unit = 0;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: unit = 1; break;
    case ICAL_MINUTELY_RECURRENCE: unit = 60; break;
    case ICAL_HOURLY_RECURRENCE: unit = 3600; break;
    case ICAL_DAILY_RECURRENCE: unit = 86400; break;
    case ICAL_WEEKLY_RECURRENCE: unit = 7 * 86400; break;
    case ICAL_MONTHLY_RECURRENCE: unit = 31 * 86400; break;
    case ICAL_YEARLY_RECURRENCE: unit = 366 * 86400; break;
    default: return std::nullopt;
    }
    // A day's slack for daylight-saving changes along the way.
    return firstStart + double(rule.count) * std::max<short>(rule.interval, 1) * unit + 86400;
}

void expand(const ParsedFile& file, double from, double to, std::vector<CalendarEvent>& out)
{
    icalcomponent* root = file.root.get();
    // Occurrences replaced by an override, per UID.
    std::map<QString, std::set<double>> overridden;
    for (const ParsedEvent& e : file.events)
        if (e.recurrenceId) overridden[e.uid].insert(secondsOf(e.recurrenceId->first, e.recurrenceId->second, root));

    const QColor color = file.calendar.color.value_or(QColor());
    auto emitOccurrence = [&](const ParsedEvent& e, const icaltimetype& t, const QString& zone) {
        CalendarEvent event;
        event.startDate = secondsOf(t, zone, root);
        if (e.isAllDay) {
            icaltimetype end = t;
            icaltime_adjust(&end, e.durationDays, 0, 0, 0);
            event.endDate = secondsOf(end, zone, root);
        } else {
            event.endDate = event.startDate + e.durationSeconds;
        }
        const bool overlaps = event.endDate > event.startDate ? (event.startDate < to && event.endDate > from)
                                                              : (event.startDate >= from && event.startDate < to);
        if (!overlaps) return;
        event.identifier = e.uid + QStringLiteral("@") + QString::number(qint64(event.startDate));
        event.title = e.title;
        event.isAllDay = e.isAllDay;
        event.calendarIdentifier = file.calendar.calendarIdentifier;
        event.color = color;
        event.isCancelled = e.cancelled;
        out.push_back(std::move(event));
    };

    for (const ParsedEvent& e : file.events) {
        if (e.recurrenceId || (!e.rule && e.rdates.empty())) {
            emitOccurrence(e, e.start, e.startZone);
            continue;
        }
        std::set<double> skipped;
        for (const auto& [t, zone] : e.exdates) skipped.insert(secondsOf(t, zone.isEmpty() ? e.startZone : zone, root));
        if (auto it = overridden.find(e.uid); it != overridden.end()) skipped.insert(it->second.begin(), it->second.end());
        const double longest = e.isAllDay ? (e.durationDays + 1) * 86400.0 : e.durationSeconds;
        std::set<double> seen;
        auto occurrence = [&](const icaltimetype& t, const QString& zone) {
            const double s = secondsOf(t, zone, root);
            if (skipped.count(s) || !seen.insert(s).second) return;
            emitOccurrence(e, t, zone);
        };
        occurrence(e.start, e.startZone);
        for (const auto& [t, zone] : e.rdates) occurrence(t, zone.isEmpty() ? e.startZone : zone);
        if (!e.rule) continue;
        // A counted series that ended before the range: nothing to walk.
        if (const auto bound = lastStartBound(*e.rule, secondsOf(e.start, e.startZone, root)); bound && *bound + longest < from)
            continue;
        icalrecur_iterator* it = icalrecur_iterator_new(*e.rule, e.start);
        if (!it) continue;
        // A generous bound against rules that never reach the range.
        for (int guard = 0; guard < 200000; ++guard) {
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            const double s = secondsOf(t, e.startZone, root);
            if (s >= to) break;
            if (s + longest < from) continue;
            occurrence(t, e.startZone);
        }
        icalrecur_iterator_free(it);
    }
}

void sortByDates(std::vector<CalendarEvent>& events)
{
    std::stable_sort(events.begin(), events.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
        return a.startDate != b.startDate ? a.startDate < b.startDate : a.endDate < b.endDate;
    });
}

QString calendarsFolderOfProfile() { return QDir(Profile::dataDirectory()).filePath(QStringLiteral("Calendars")); }

bool folderIsReadable(const QString& folder)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(folder);
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(native.constData(), R_OK | X_OK) == 0;
}

}  // namespace

AppleCalendarEventSource& AppleCalendarEventSource::sharedInstance()
{
    static AppleCalendarEventSource source;
    return source;
}

void AppleCalendarEventSource::resetForTesting()
{
    AppleCalendarEventSource& source = sharedInstance();
    {
        std::lock_guard lock(source.m_mutex);
        source.m_testEvents.reset();
        source.m_testStatus.reset();
        source.m_lastScan.clear();
        source.m_scanned = false;
    }
    source.m_parse->queue.sync([state = source.m_parse] { state->files.clear(); });
    source.m_watcher.reset();
}

AppleCalendarEventSource::AppleCalendarEventSource(QString folder, std::unique_ptr<PathWatcherBackend> backend)
    : m_folder(std::move(folder)), m_backend(std::move(backend)), m_parse(std::make_shared<ParseState>())
{
}

AppleCalendarEventSource::~AppleCalendarEventSource() = default;

QString AppleCalendarEventSource::calendarsFolder() const
{
    return m_folder.isEmpty() ? calendarsFolderOfProfile() : m_folder;
}

bool AppleCalendarEventSource::isAvailable() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_testEvents) return true;
    }
    return authorizationStatus(CalendarEntityType::event) == CalendarAuthorizationStatus::fullAccess;
}

int AppleCalendarEventSource::authorizationStatus(CalendarEntityType) const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_testStatus) return *m_testStatus;
    }
    if (!MainAppPreferences::sharedInstance().calendarAccessGranted().value_or(false))
        return CalendarAuthorizationStatus::notDetermined;
    return folderIsReadable(calendarsFolder()) ? CalendarAuthorizationStatus::fullAccess
                                               : CalendarAuthorizationStatus::denied;
}

void AppleCalendarEventSource::requestFullAccess(
    CalendarEntityType, std::function<void(bool granted, std::optional<QString> error)> completion)
{
    const QString folder = calendarsFolder();
    DispatchQueue::global(QualityOfService::UserInitiated).async([this, folder, completion = std::move(completion)] {
        const bool made = QDir().mkpath(folder);
        const bool restricted = made && ::chmod(QFile::encodeName(folder).constData(), S_IRWXU) == 0;
        const bool granted = restricted && folderIsReadable(folder);
        if (granted) MainAppPreferences::sharedInstance().setCalendarAccessGranted(true);
        announce();
        if (DispatchQueue::isMainQueue()) startWatchingIfNeeded();
        else
            DispatchQueue::main().async([this] { startWatchingIfNeeded(); });
        if (completion)
            completion(granted, granted ? std::nullopt
                                        : std::optional<QString>(QStringLiteral("The calendars folder %1 cannot be made.").arg(folder)));
    });
}

void AppleCalendarEventSource::revealCalendarsFolder()
{
    const QString folder = calendarsFolder();
    if (!QFileInfo(folder).isDir() && MainAppPreferences::sharedInstance().calendarAccessGranted().value_or(false)) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    }
    Workspace::sharedWorkspace().activateFileViewerSelectingURLs({QUrl::fromLocalFile(folder)});
}

std::map<QString, AppleCalendarEventSource::FileStamp> AppleCalendarEventSource::scanFolder() const
{
    std::map<QString, FileStamp> result;
    QDir dir(calendarsFolder());
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile()) continue;
        if (entry.suffix().compare(QLatin1String("ics"), Qt::CaseInsensitive) != 0) continue;
        result[entry.fileName()] = FileStamp{entry.size(), entry.lastModified().toMSecsSinceEpoch()};
    }
    return result;
}

std::vector<CalendarInfo> AppleCalendarEventSource::getAvailableCalendars() const
{
    std::vector<CalendarInfo> calendars;
    if (authorizationStatus(CalendarEntityType::event) != CalendarAuthorizationStatus::fullAccess) return calendars;
    const QDir dir(calendarsFolder());
    for (const auto& [name, stamp] : scanFolder()) {
        qint64 size = 0;
        const std::optional<QByteArray> header = readRegularFile(dir.filePath(name), headerSize, &size);
        if (!header) continue;
        calendars.push_back(calendarFromHeader(name, *header));
    }
    std::stable_sort(calendars.begin(), calendars.end(), [](const CalendarInfo& a, const CalendarInfo& b) {
        int byTitle = a.title.toCaseFolded().localeAwareCompare(b.title.toCaseFolded());
        if (byTitle == 0) byTitle = a.title.compare(b.title, Qt::CaseInsensitive);
        return byTitle != 0 ? byTitle < 0 : a.calendarIdentifier < b.calendarIdentifier;
    });
    return calendars;
}

std::vector<CalendarEvent> AppleCalendarEventSource::allEvents(const DateRangeHolder& range) const
{
    const std::map<QString, FileStamp> files = scanFolder();
    const QDir dir(calendarsFolder());
    std::vector<CalendarEvent> result;
    m_parse->queue.sync([&, state = m_parse] {
        // Files gone from the folder leave the cache.
        for (auto it = state->files.begin(); it != state->files.end();)
            it = files.count(it->first) ? std::next(it) : state->files.erase(it);
        for (const auto& [name, stamp] : files) {
            std::shared_ptr<ParsedFile>& cached = state->files[name];
            if (!cached || cached->size != stamp.size || cached->modified != stamp.modified) {
                cached = parseFile(dir.filePath(name), name, stamp.size, stamp.modified);
            }
            if (cached->failed) continue;
            const std::pair<double, double> asked(range.startSeconds(), range.endSeconds());
            if (cached->lastRange != asked) {
                cached->lastOccurrences.clear();
                expand(*cached, asked.first, asked.second, cached->lastOccurrences);
                cached->lastRange = asked;
            }
            result.insert(result.end(), cached->lastOccurrences.begin(), cached->lastOccurrences.end());
        }
    });
    sortByDates(result);
    return result;
}

std::vector<CalendarEvent> AppleCalendarEventSource::events(const DateRangeHolder& range) const
{
    std::vector<CalendarEvent> result;
    std::optional<std::vector<CalendarEvent>> store;
    {
        std::lock_guard lock(m_mutex);
        store = m_testEvents;
    }
    if (store) {
        for (const CalendarEvent& event : *store)
            if (event.startDate < range.endSeconds() && event.endDate > range.startSeconds()) result.push_back(event);
        sortByDates(result);
        return result;
    }
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    if (!preferences.calendarIntegrationEnabled().value_or(false)) return result;
    if (authorizationStatus(CalendarEntityType::event) != CalendarAuthorizationStatus::fullAccess) return result;
    const bool onlyIncluded =
        preferences.calendarSelectionMode() == MainAppPreferences::CalendarSelectionMode::onlyIncluded;
    const QStringList listed = onlyIncluded ? preferences.includedCalendarIdentifiers() : preferences.hiddenCalendarIdentifiers();
    const QSet<QString> set(listed.begin(), listed.end());
    const bool hideCancelled = preferences.calendarIntegrationExcludeCanceledEvents();
    for (CalendarEvent& event : allEvents(range)) {
        if (set.contains(event.calendarIdentifier) != onlyIncluded) continue;
        if (hideCancelled && event.isCancelled) continue;
        result.push_back(std::move(event));
    }
    return result;
}

void AppleCalendarEventSource::refreshSourcesIfNecessary()
{
    if (DispatchQueue::isMainQueue()) startWatchingIfNeeded();
    const std::map<QString, FileStamp> files = scanFolder();
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = !m_scanned || files != m_lastScan;
        changed = changed && (m_scanned || !files.empty());
        m_lastScan = files;
        m_scanned = true;
    }
    if (changed) announce();
}

void AppleCalendarEventSource::startWatchingIfNeeded()
{
    if (m_watcher) return;
    m_watcher = std::make_unique<PathWatcher>(std::move(m_backend));
    m_watcher->setEventHandler([this](PathWatcher&, const PathWatcherEvent&) {
        {
            std::lock_guard lock(m_mutex);
            m_lastScan = scanFolder();
            m_scanned = true;
        }
        announce();
    });
    m_watcher->startWatchingPath(calendarsFolder());
}

void AppleCalendarEventSource::announce() { m_changed.onNext(rx::unit); }

void AppleCalendarEventSource::setEvents(std::vector<CalendarEvent> events)
{
    {
        std::lock_guard lock(m_mutex);
        m_testEvents = std::move(events);
    }
    announce();
}

void AppleCalendarEventSource::setAuthorizationStatusForTesting(std::optional<int> status)
{
    {
        std::lock_guard lock(m_mutex);
        m_testStatus = status;
    }
    announce();
}
