// The calendar source's costs, each printed as a median against its target:
//   - a week's events out of 10 000 (2 000 of them weekly series) in 20
//     .ics files, cold (a new source: every file read, parsed and
//     expanded): at most 1.5 × the floor, libical parsing the same files
//     (read and parsed into components, then freed) in the same run;
//   - the same week again from the cached files: under 2 ms;
//   - a Calendar pane rebuild with 300 calendars: under 30 ms.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one.

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/AppleCalendarEventSource.h"
#include "foundation/Scheduler.h"
#include "kits/PathWatcher.h"
#include "preferences/CalendarPreferencesViewController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include "WidgetBenchMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 20;
constexpr int kEvents = 10000;
constexpr int kRecurring = 2000;

double milliseconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void report(const char* what, double value, double target, const char* targetName)
{
    std::printf("%s: median %.3f ms (target <= %.3f ms, %s): %s, ratio %.2f\n", what, value, target, targetName,
                value <= target ? "met" : "MISSED", target > 0 ? value / target : 0.0);
}

QString stamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// 10 000 events over 2026 in kFiles calendars: one in five a weekly series
// of 20 occurrences, the rest single events of an hour.
struct EventFolder {
    QTemporaryDir dir;
    QStringList files;

    EventFolder()
    {
        const QDateTime start(QDate(2026, 1, 5), QTime(8, 0), QTimeZone::utc());
        for (int f = 0; f < kFiles; ++f) {
            QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Halvik//Bench//EN\r\nX-WR-CALNAME:Calendar ";
            text += QByteArray::number(f) + "\r\nCOLOR:#3366CC\r\n";
            for (int e = f; e < kEvents; e += kFiles) {
                const bool recurring = e % (kEvents / kRecurring) == 0;
                const QDateTime begin = start.addSecs(qint64(e) * 3079 % (360LL * 86400));
                text += "BEGIN:VEVENT\r\nUID:event-" + QByteArray::number(e) + "@bench\r\n";
                text += "DTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(begin).toLatin1() + "\r\nDTEND:" +
                        stamp(begin.addSecs(3600)).toLatin1() + "\r\n";
                if (recurring) text += "RRULE:FREQ=WEEKLY;COUNT=20\r\nEXDATE:" + stamp(begin.addDays(14)).toLatin1() + "\r\n";
                text += "SUMMARY:Meeting " + QByteArray::number(e) + "\r\n";
                if (e % 97 == 0) text += "STATUS:CANCELLED\r\n";
                text += "END:VEVENT\r\n";
            }
            text += "END:VCALENDAR\r\n";
            const QString path = dir.filePath(QStringLiteral("calendar-%1.ics").arg(f));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) file.write(text);
            files << path;
        }
    }
};

EventFolder& eventFolder()
{
    static EventFolder* folder = new EventFolder;
    return *folder;
}

double toReference(const QDateTime& time)
{
    return double(time.toSecsSinceEpoch()) - double(ReferenceDate::unixSecondsOfReferenceDate);
}

const DateRangeHolder& week()
{
    static const DateRangeHolder range(toReference(QDateTime(QDate(2026, 6, 8), QTime(0, 0), QTimeZone::utc())),
                                       toReference(QDateTime(QDate(2026, 6, 15), QTime(0, 0), QTimeZone::utc())));
    return range;
}

void enableCalendars()
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    preferences.setCalendarIntegrationEnabled(true);
    preferences.setCalendarSelectionMode(MainAppPreferences::CalendarSelectionMode::allExceptHidden);
    preferences.setHiddenCalendarIdentifiers({});
}

// The floor: libical reading and parsing the same files.
double parseFloorOnce()
{
    const auto start = Clock::now();
    size_t components = 0;
    for (const QString& path : eventFolder().files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = file.readAll();
        icalcomponent* calendar = icalparser_parse_string(text.constData());
        if (!calendar) continue;
        components += size_t(icalcomponent_count_components(calendar, ICAL_VEVENT_COMPONENT));
        icalcomponent_free(calendar);
    }
    benchmark::DoNotOptimize(components);
    return milliseconds(start, Clock::now());
}

void BM_WeekCold(benchmark::State& state)
{
    enableCalendars();
    std::vector<double> cold, floor;
    size_t found = 0;
    for (auto _ : state) {
        AppleCalendarEventSource source(eventFolder().dir.path());
        source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
        const auto start = Clock::now();
        const std::vector<CalendarEvent> events = source.events(week());
        const auto end = Clock::now();
        found = events.size();
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        cold.push_back(milliseconds(start, end));
        floor.push_back(parseFloorOnce());
    }
    const double bare = median(floor);
    std::printf("a week of %d events (%d recurring) in %d files: %zu events; libical parsing the files: median %.3f ms\n",
                kEvents, kRecurring, kFiles, found, bare);
    report("week, cold", median(cold), 1.5 * bare, "1.5x libical parsing the same files");
}
BENCHMARK(BM_WeekCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_WeekCached(benchmark::State& state)
{
    enableCalendars();
    AppleCalendarEventSource source(eventFolder().dir.path());
    source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    (void)source.events(week());
    std::vector<double> cached;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::vector<CalendarEvent> events = source.events(week());
        const auto end = Clock::now();
        benchmark::DoNotOptimize(events.size());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        cached.push_back(milliseconds(start, end));
    }
    report("week, cached", median(cached), 2.0, "fixed");
}
BENCHMARK(BM_WeekCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PaneRebuild300Calendars(benchmark::State& state)
{
    // 300 calendars in the shared source's folder of this profile.
    AppleCalendarEventSource& source = AppleCalendarEventSource::sharedInstance();
    QDir().mkpath(source.calendarsFolder());
    for (int i = 0; i < 300; ++i) {
        QFile file(QDir(source.calendarsFolder()).filePath(QStringLiteral("c%1.ics").arg(i, 3, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly)) continue;
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Halvik//Bench//EN\r\nX-WR-CALNAME:Calendar " +
                   QByteArray::number(i) + "\r\nCOLOR:#CC6633\r\nEND:VCALENDAR\r\n");
    }
    source.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    enableCalendars();
    CalendarPreferencesViewController pane;
    pane.view()->resize(700, 600);
    pane.view()->show();
    QCoreApplication::processEvents();
    std::vector<double> rebuilds;
    for (auto _ : state) {
        const auto start = Clock::now();
        pane.rebuildElements();
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        rebuilds.push_back(milliseconds(start, end));
        // The previous content's views go between rebuilds, as in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("pane rebuild: %zu calendar boxes\n", pane.allCheckboxes().size());
    report("Calendar pane rebuild with 300 calendars", median(rebuilds), 30.0, "fixed");
    pane.view()->hide();
    source.setAuthorizationStatusForTesting(std::nullopt);
}
BENCHMARK(BM_PaneRebuild300Calendars)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    return benchdata::runWidgetBenchmarks(argc, argv);
}
