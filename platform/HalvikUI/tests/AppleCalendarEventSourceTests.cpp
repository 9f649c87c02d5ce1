#include "HalvikUI/AppleCalendarEventSource.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/Log.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "kits/PathWatcher.h"
#include "simulator/Desktop.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

double utc(int y, int mo, int d, int h, int mi)
{
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()).toSecsSinceEpoch()) -
           double(ReferenceDate::unixSecondsOfReferenceDate);
}

double local(int y, int mo, int d, int h = 0, int mi = 0)
{
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::systemTimeZone()).toSecsSinceEpoch()) -
           double(ReferenceDate::unixSecondsOfReferenceDate);
}

QString fixture(const QString& name)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/calendar/") + name;
}

// A calendars folder of its own inside the test's profile, filled with
// fixtures.
struct Folder {
    QTemporaryDir dir{QDir(Profile::dataDirectory()).filePath(QStringLiteral("calendars-XXXXXX"))};
    explicit Folder(const QStringList& fixtures = {})
    {
        QDir().mkpath(Profile::dataDirectory());
        for (const QString& name : fixtures) QFile::copy(fixture(name), path(name));
    }
    QString path(const QString& name = QString()) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};

void setPreferences(bool enabled, MainAppPreferences::CalendarSelectionMode mode, const QStringList& list,
                    bool hideCancelled)
{
    MainAppPreferences& p = MainAppPreferences::sharedInstance();
    p.setCalendarIntegrationEnabled(enabled);
    p.setCalendarSelectionMode(mode);
    p.setHiddenCalendarIdentifiers(mode == MainAppPreferences::CalendarSelectionMode::allExceptHidden ? list : QStringList());
    p.setIncludedCalendarIdentifiers(mode == MainAppPreferences::CalendarSelectionMode::onlyIncluded ? list : QStringList());
    p.setCalendarIntegrationExcludeCanceledEvents(hideCancelled);
}

const DateRangeHolder march2025(utc(2025, 2, 28, 0, 0), utc(2025, 4, 30, 0, 0));

class RecordingBackend : public PathWatcherBackend {
public:
    void setWatchedPaths(const QStringList& paths, const QStringList&) override { watched = paths; }
    void notice(const QString& path) const { changed(path); }
    QStringList watched;
};

}  // namespace

TEST(CalendarFolderSourceTest, ExpandsSeriesWithExclusionsOverridesTimeZonesAndAllDayEvents)
{
    Folder folder({QStringLiteral("work.ics"), QStringLiteral("holidays.ics"), QStringLiteral("plain.ics")});
    AppleCalendarEventSource source(folder.path());
    source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);

    std::vector<std::tuple<QString, double, double, bool, bool>> seen;
    for (const CalendarEvent& e : source.allEvents(march2025))
        seen.emplace_back(e.title, e.startDate, e.endDate, e.isAllDay, e.isCancelled);
    const std::vector<std::tuple<QString, double, double, bool, bool>> expected = {
        // Weekly at 09:00 Berlin: 08:00 UTC in winter, 07:00 UTC after the
        // change on 30 March; the 17th is excluded, the 24th moved.
        {QStringLiteral("Standup"), utc(2025, 3, 3, 8, 0), utc(2025, 3, 3, 8, 30), false, false},
        {QStringLiteral("Review"), utc(2025, 3, 4, 10, 0), utc(2025, 3, 4, 11, 0), false, false},
        {QStringLiteral("Trip"), local(2025, 3, 5), local(2025, 3, 7), true, false},
        {QStringLiteral("Lunch"), local(2025, 3, 6, 12, 0), local(2025, 3, 6, 12, 45), false, false},
        {QStringLiteral("Planning"), utc(2025, 3, 6, 12, 0), utc(2025, 3, 6, 13, 0), false, true},
        {QStringLiteral("Standup"), utc(2025, 3, 10, 8, 0), utc(2025, 3, 10, 8, 30), false, false},
        {QStringLiteral("Review"), utc(2025, 3, 11, 10, 0), utc(2025, 3, 11, 11, 0), false, false},
        {QStringLiteral("Standup (moved)"), utc(2025, 3, 24, 13, 0), utc(2025, 3, 24, 14, 0), false, false},
        {QStringLiteral("Standup"), utc(2025, 3, 31, 7, 0), utc(2025, 3, 31, 7, 30), false, false},
        {QStringLiteral("Review"), utc(2025, 4, 1, 10, 0), utc(2025, 4, 1, 11, 0), false, false},
        {QStringLiteral("Standup"), utc(2025, 4, 7, 7, 0), utc(2025, 4, 7, 7, 30), false, false},
    };
    EXPECT_EQ(seen, expected);

    // A narrow range gets only its own occurrence; identifiers differ per
    // occurrence; the calendar's colour rides along.
    const std::vector<CalendarEvent> one = source.allEvents(DateRangeHolder(utc(2025, 3, 31, 0, 0), utc(2025, 3, 31, 23, 0)));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].calendarIdentifier, QStringLiteral("file:work.ics"));
    EXPECT_EQ(one[0].color, QColor(QStringLiteral("#FF8800")));
    EXPECT_NE(one[0].identifier, source.allEvents(DateRangeHolder(utc(2025, 3, 10, 0, 0), utc(2025, 3, 10, 23, 0)))[0].identifier);
    // Before the series and after its count: nothing.
    EXPECT_TRUE(source.allEvents(DateRangeHolder(utc(2025, 5, 1, 0, 0), utc(2026, 1, 1, 0, 0))).empty());
}

TEST(CalendarFolderSourceTest, CalendarsComeFromFileHeadersWithNameAndColourFallbacks)
{
    Folder folder({QStringLiteral("work.ics"), QStringLiteral("holidays.ics"), QStringLiteral("plain.ics"),
                   QStringLiteral("broken.ics")});
    // Not counted: other suffixes, subfolders, links (also to files outside).
    QFile::copy(fixture(QStringLiteral("work.ics")), folder.path(QStringLiteral("notes.txt")));
    QDir(folder.path()).mkdir(QStringLiteral("sub.ics"));
    QDir().mkpath(folder.path(QStringLiteral("sub")));
    QFile::copy(fixture(QStringLiteral("work.ics")), folder.path(QStringLiteral("sub/inner.ics")));
    QFile::link(fixture(QStringLiteral("work.ics")), folder.path(QStringLiteral("outside.ics")));

    AppleCalendarEventSource source(folder.path());
    EXPECT_TRUE(source.getAvailableCalendars().empty()) << "nothing without access";
    source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    const std::vector<CalendarInfo> expected = {
        {QStringLiteral("file:broken.ics"), QStringLiteral("broken"), std::nullopt},
        {QStringLiteral("file:holidays.ics"), QStringLiteral("Holidays"), QColor(QStringLiteral("#00aa00"))},
        {QStringLiteral("file:plain.ics"), QStringLiteral("plain"), std::nullopt},
        {QStringLiteral("file:work.ics"), QStringLiteral("Work"), QColor(QStringLiteral("#FF8800"))},
    };
    EXPECT_EQ(source.getAvailableCalendars(), expected);
    for (const CalendarEvent& e : source.allEvents(march2025))
        EXPECT_NE(e.calendarIdentifier, QStringLiteral("file:outside.ics"));
}

TEST(CalendarFolderSourceTest, SkipsBrokenOversizedAndStartlessOnceAndReparsesOnlyChangedFiles)
{
    Folder folder({QStringLiteral("broken.ics"), QStringLiteral("plain.ics")});
    {
        QFile big(folder.path(QStringLiteral("big.ics")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QFile work(fixture(QStringLiteral("work.ics")));
        ASSERT_TRUE(work.open(QIODevice::ReadOnly));
        big.write(work.readAll());
        ASSERT_TRUE(big.resize(AppleCalendarEventSource::maximumFileSize + 1));
    }
    QStringList lines;
    Log::setSinkForTesting([&](const Log::Entry& entry) {
        if (entry.category == QLatin1String("Calendar")) lines << entry.message;
    });
    AppleCalendarEventSource source(folder.path());
    source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    EXPECT_EQ(source.allEvents(march2025).size(), 3u) << "the three reviews of plain.ics";
    EXPECT_EQ(source.allEvents(march2025).size(), 3u);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("big.ics")).size() == 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("broken.ics")).size() == 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("without a start")).size() == 1);

    // A changed file is read again.
    {
        QFile broken(folder.path(QStringLiteral("broken.ics")));
        QFile::remove(broken.fileName());
        QFile::copy(fixture(QStringLiteral("holidays.ics")), broken.fileName());
    }
    EXPECT_EQ(source.allEvents(march2025).size(), 5u);
    Log::setSinkForTesting(nullptr);
}

TEST(CalendarFolderSourceTest, EventsFollowTheCalendarPreferences)
{
    using Mode = MainAppPreferences::CalendarSelectionMode;
    Folder folder({QStringLiteral("work.ics"), QStringLiteral("holidays.ics")});
    AppleCalendarEventSource source(folder.path());
    source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    const QString work = QStringLiteral("file:work.ics");
    const QString holidays = QStringLiteral("file:holidays.ics");

    struct Case {
        const char* name;
        bool enabled;
        Mode mode;
        QStringList list;
        bool hideCancelled;
        size_t expected;
    };
    // work.ics: 6 standups (one excluded, one moved: 5) and a cancelled
    // planning; holidays.ics: 2 events.
    const Case cases[] = {
        {"off", false, Mode::allExceptHidden, {}, false, 0},
        {"all", true, Mode::allExceptHidden, {}, false, 8},
        {"cancelled hidden", true, Mode::allExceptHidden, {}, true, 7},
        {"work hidden", true, Mode::allExceptHidden, {work}, false, 2},
        {"only work", true, Mode::onlyIncluded, {work}, true, 5},
        {"only nothing", true, Mode::onlyIncluded, {}, false, 0},
        {"only unknown and holidays", true, Mode::onlyIncluded, {QStringLiteral("file:gone.ics"), holidays}, false, 2},
    };
    for (const Case& c : cases) {
        setPreferences(c.enabled, c.mode, c.list, c.hideCancelled);
        EXPECT_EQ(source.events(march2025).size(), c.expected) << c.name;
    }
    // The enabling key announces its changes, not its current value.
    int enablingChanges = 0;
    rx::DisposeBag bag;
    MainAppPreferences::sharedInstance()
        .defaultsChangedSignal(MainAppPreferences::calendarIntegrationEnabledKey())
        .subscribe([&](rx::Unit) { ++enablingChanges; })
        .disposed(bag);
    EXPECT_EQ(enablingChanges, 0);
    MainAppPreferences::sharedInstance().setCalendarIntegrationEnabled(false);
    EXPECT_EQ(enablingChanges, 1);

    // Without access nothing shows, whatever the preferences.
    setPreferences(true, Mode::allExceptHidden, {}, false);
    source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::denied);
    EXPECT_TRUE(source.events(march2025).empty());
    EXPECT_FALSE(source.isAvailable());
}

TEST(CalendarFolderSourceTest, AccessIsGrantedOnAGlobalQueueMakesAPrivateFolderAndAnnouncesEveryChange)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    MainAppPreferences::sharedInstance().removeObject(PreferenceKeys::calendarAccessGranted);
    MainAppPreferences::sharedInstance().setCalendarIntegrationEnabled(true);  // already on before the grant

    AppleCalendarEventSource& source = AppleCalendarEventSource::sharedInstance();
    AppleCalendarEventSource::resetForTesting();
    const QString folder = QDir(Profile::dataDirectory()).filePath(QStringLiteral("Calendars"));
    QDir(folder).removeRecursively();
    EXPECT_EQ(source.calendarsFolder(), folder);
    EXPECT_EQ(source.authorizationStatus(CalendarEntityType::event), CalendarAuthorizationStatus::notDetermined);

    int changes = 0;
    rx::DisposeBag bag;
    source.changedSignal().subscribe([&](rx::Unit) { ++changes; }).disposed(bag);
    std::optional<bool> answer;
    source.requestFullAccess(CalendarEntityType::event, [&](bool granted, std::optional<QString> error) {
        answer = granted;
        EXPECT_FALSE(error);
    });
    EXPECT_FALSE(answer) << "the answer comes from a queue, not at once";
    scheduler->runUntilIdle();
    ASSERT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(changes, 1) << "a grant is announced even though the enabling preference did not change";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(source.authorizationStatus(CalendarEntityType::event), CalendarAuthorizationStatus::fullAccess);
    EXPECT_TRUE(source.isAvailable());

    // Revealing shows the folder in the file manager.
    {
        auto desktop = std::make_shared<SimulatedDesktop>();
        ScopedDesktop scopedDesktop{desktop};
        source.revealCalendarsFolder();
        const auto reveals = desktop->log(DesktopLogEntry::Kind::revealInFileManager);
        ASSERT_EQ(reveals.size(), 1);
        EXPECT_EQ(reveals[0].target, QUrl::fromLocalFile(folder).toString());
    }

    // A folder that cannot be read any more: denied.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
    if (::access(QFile::encodeName(folder).constData(), R_OK) != 0)  // root reads everything
        EXPECT_EQ(source.authorizationStatus(CalendarEntityType::event), CalendarAuthorizationStatus::denied);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QDir(folder).removeRecursively();
    EXPECT_EQ(source.authorizationStatus(CalendarEntityType::event), CalendarAuthorizationStatus::denied);

    // The test store's statuses.
    for (int status : {1, 4}) {
        source.setAuthorizationStatusForTesting(status);
        EXPECT_EQ(source.authorizationStatus(CalendarEntityType::event), status);
    }
    EXPECT_EQ(changes, 3);
    MainAppPreferences::sharedInstance().removeObject(PreferenceKeys::calendarAccessGranted);
    AppleCalendarEventSource::resetForTesting();
}

TEST(CalendarFolderSourceTest, FolderChangesAndRefreshesThatFindChangesAreAnnounced)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    Folder folder({QStringLiteral("work.ics")});
    auto backend = std::make_unique<RecordingBackend>();
    RecordingBackend* notices = backend.get();
    AppleCalendarEventSource source(folder.path(), std::move(backend));
    int changes = 0;
    rx::DisposeBag bag;
    source.changedSignal().subscribe([&](rx::Unit) { ++changes; }).disposed(bag);

    source.refreshSourcesIfNecessary();  // the first scan finds the file and starts the watch
    EXPECT_EQ(changes, 1);
    source.refreshSourcesIfNecessary();
    EXPECT_EQ(changes, 1) << "nothing changed";
    ASSERT_FALSE(notices->watched.isEmpty());

    // A new file: the watcher reports it once its window closes.
    QFile::copy(fixture(QStringLiteral("holidays.ics")), folder.path(QStringLiteral("holidays.ics")));
    notices->notice(folder.path());
    EXPECT_EQ(changes, 1);
    scheduler->advance(PathWatcher::defaultLatency + 0.1);
    EXPECT_EQ(changes, 2);
    source.refreshSourcesIfNecessary();
    EXPECT_EQ(changes, 2) << "the watch already saw this state";

    // A change the watch missed is found by a refresh.
    QFile::remove(folder.path(QStringLiteral("work.ics")));
    source.refreshSourcesIfNecessary();
    EXPECT_EQ(changes, 3);
}
