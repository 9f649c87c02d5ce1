// Run: HalvikDatabase_bench [working folder]   (default: a temporary folder)
// Prints each figure in milliseconds and its ratio to the plain query.
#include "BenchData.h"
#include "HalvikDatabase/HalvikDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using benchdata::best;
using benchdata::milliseconds;

void printRow(const char* name, double ms, double floorMs)
{
    benchdata::printRow(name, ms, floorMs, "plain query");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const QString path = QDir(folder).filePath(QStringLiteral("bench.sqlite"));
    benchdata::removeDatabaseFiles(path);
    const benchdata::ActivityYear year;

    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = path;
    configuration.withUndoManager = false;
    QRandomGenerator random(42);
    double generation = 0;
    {
        auto db = PotentiallyMutableDatabase::open(configuration);
        generation = year.fillAllButLastDay(*db, random);
    }
    std::printf("Generated %d working days, %d app activities, %d applications, %d projects with rules, %d time entries in %.1f s\n",
                year.workingDays, year.totalActivities(), year.applications, year.projects, year.timeEntries, generation / 1000);

    const QDateTime middle(year.workingDay(120), QTime(12, 0), year.zone);
    struct Span {
        const char* name;
        DateRangeHolder range;
    };
    const Span spans[] = {
        {"day", DateRangeHolder::forCalendarUnit(CalendarUnit::day, middle, 0, year.zone)},
        {"week", DateRangeHolder::forCalendarUnit(CalendarUnit::weekOfYear, middle, 0, year.zone)},
        {"month", DateRangeHolder::forCalendarUnit(CalendarUnit::month, middle, 0, year.zone)},
        {"year", DateRangeHolder::forCalendarUnit(CalendarUnit::year, middle, 0, year.zone)},
    };

    // The floor: the plain GROUP BY over the rows, with a covering index.
    auto raw = sql::Connection::open(path, sql::Connection::Mode::ReadOnly);
    auto plain = [&](const DateRangeHolder& r, bool byProject) {
        auto st = byProject ? raw->prepare("SELECT project_id, SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) FROM app_activity "
                                           "WHERE start_date >= ?1 AND start_date < ?2 AND is_deleted = 0 GROUP BY project_id")
                            : raw->prepare("SELECT application_id, SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) FROM app_activity "
                                           "WHERE start_date >= ?1 AND start_date < ?2 AND is_deleted = 0 GROUP BY application_id");
        st.bind(1, r.startSeconds()).bind(2, r.endSeconds());
        double sum = 0;
        while (st.step()) sum += st.real(1);
        return sum;
    };

    std::printf("\nDurations (best of 5 unless cold)\n");
    for (const auto& span : spans) {
        for (const bool byProject : {true, false}) {
            const char* kind = byProject ? "per project" : "per application";
            const double floorMs = best(5, [&] { plain(span.range, byProject); });
            double cold = 0;
            {
                auto db = PotentiallyMutableDatabase::open(configuration);
                cold = milliseconds([&] {
                    byProject ? db->durationsByProject(span.range) : db->durationsByApplication(span.range);
                });
                const double uncached = best(5, [&] {
                    db->clearDurationCache();
                    byProject ? db->durationsByProject(span.range) : db->durationsByApplication(span.range);
                });
                const double warm = best(5, [&] {
                    byProject ? db->durationsByProject(span.range) : db->durationsByApplication(span.range);
                });
                // The answers agree with the plain query.
                const double ours = (byProject ? db->durationsByProject(span.range) : db->durationsByApplication(span.range)).totalTime();
                const double theirs = plain(span.range, byProject);
                std::printf("%s %s%s\n", span.name, kind, std::abs(ours - theirs) < 1e-3 * std::max(1.0, theirs) ? "" : "  (MISMATCH)");
                printRow("plain GROUP BY (floor)", floorMs, 0);
                printRow("cold (first query after opening)", cold, floorMs);
                printRow("warm, cache cleared (stored totals)", uncached, floorMs);
                printRow("warm (repeated)", warm, floorMs);
            }
        }
    }

    std::printf("\nWrites\n");
    auto db = PotentiallyMutableDatabase::open(configuration);
    const DateRangeHolder month = spans[2].range;
    const double rules = milliseconds([&] {
        db->mutate([&](DatabaseMutator& m) {
            // Reverse the rule order so re-applying has work to do.
            std::vector<Identifier<Project>> ids;
            for (const auto* w : db->combinedProjectsHolder().value()->projectsHolders[0].byRuleListPosition)
                ids.insert(ids.begin(), w->backingEntity->id);
            Project::MoveToRuleListPosition(0, ids, std::nullopt).enforcePermissionsAndApply(m);
            m.applyRules(month);
        });
    });
    printRow("re-apply all rules to a month", rules, 0);
    const auto lastDay = year.dayOfActivities(year.workingDays - 1, random);
    const double insertDay = milliseconds([&] {
        db->mutate([&](DatabaseMutator& m) {
            for (const auto& r : lastDay) m.insertAppActivity(r);
        });
    });
    printRow("insert one day of activities (one write)", insertDay, 0);
    return 0;
}
