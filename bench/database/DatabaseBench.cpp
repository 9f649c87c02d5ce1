// Run: HalvikDatabase_bench [working folder]   (default: a temporary folder)
// Prints each figure in milliseconds and its ratio to the plain query.
#include "HalvikDatabase/HalvikDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

constexpr int kWorkingDays = 250;
constexpr int kActivitiesPerDay = 1440;  // 360 000 in all
constexpr int kApplications = 40;
constexpr int kProjects = 60;
constexpr int kTimeEntries = 2000;

double milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double best(int runs, const std::function<void()>& work)
{
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) fastest = std::min(fastest, milliseconds(work));
    return fastest;
}

// The first working day: Monday 2024-01-01, in UTC.
const QTimeZone& zone()
{
    static const QTimeZone utc = QTimeZone::utc();
    return utc;
}

QDate workingDay(int index)
{
    QDate d(2024, 1, 1);
    int found = 0;
    while (true) {
        if (d.dayOfWeek() <= 5) {
            if (found == index) return d;
            ++found;
        }
        d = d.addDays(1);
    }
}

std::vector<AppActivityRecord> dayOfActivities(int dayIndex, QRandomGenerator& random)
{
    std::vector<AppActivityRecord> day;
    const double start = DateRangeHolder::day(workingDay(dayIndex), zone()).startSeconds() + 8 * 3600.0;
    double t = start;
    for (int i = 0; i < kActivitiesPerDay; ++i) {
        AppActivityRecord r;
        const double length = 5 + random.bounded(40);
        r.startDate = t;
        r.endDate = t + length;
        const int app = random.bounded(kApplications);
        r.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
        r.applicationTitle = QStringLiteral("App %1").arg(app);
        // Three in four carry a project's tag in their title.
        if (random.bounded(4) != 0) r.windowTitle = QStringLiteral("Task %1 for project-%2").arg(random.bounded(30)).arg(random.bounded(kProjects));
        else r.windowTitle = QStringLiteral("Untitled %1").arg(random.bounded(50));
        day.push_back(r);
        t += length + random.bounded(3);
    }
    return day;
}

void printRow(const char* name, double ms, double floorMs)
{
    if (floorMs > 0) std::printf("  %-46s %9.2f ms   %6.2fx of plain query\n", name, ms, ms / floorMs);
    else std::printf("  %-46s %9.2f ms\n", name, ms);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const QString path = QDir(folder).filePath(QStringLiteral("bench.sqlite"));
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));

    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = path;
    configuration.withUndoManager = false;
    QRandomGenerator random(42);
    double generation = 0;
    {
        auto db = PotentiallyMutableDatabase::open(configuration);
        generation = milliseconds([&] {
            db->mutate([&](DatabaseMutator& m) {
                for (int p = 0; p < kProjects; ++p) {
                    const auto rule = Predicate::parse(QStringLiteral("windowTitle ENDSWITH \"project-%1\"").arg(p));
                    m.insertProject(std::nullopt, QStringLiteral("Project %1").arg(p), std::nullopt, std::nullopt, QColor(Qt::blue),
                                    0, false, rule, {});
                }
            });
            for (int day = 0; day < kWorkingDays - 1; ++day) {
                const auto rows = dayOfActivities(day, random);
                db->mutate([&](DatabaseMutator& m) {
                    for (const auto& r : rows) m.insertAppActivity(r);
                    for (int e = 0; e < kTimeEntries / kWorkingDays; ++e) {
                        const double s = rows[size_t(e * 100)].startDate;
                        m.insertTaskActivity(s, s + 1800, QStringLiteral("Entry"), QString(), std::nullopt, QStringLiteral("manual"));
                    }
                });
            }
        });
    }
    std::printf("Generated %d working days, %d app activities, %d applications, %d projects with rules, %d time entries in %.1f s\n",
                kWorkingDays, kWorkingDays * kActivitiesPerDay, kApplications, kProjects, kTimeEntries, generation / 1000);

    const QDateTime middle(workingDay(120), QTime(12, 0), zone());
    struct Span {
        const char* name;
        DateRangeHolder range;
    };
    const Span spans[] = {
        {"day", DateRangeHolder::forCalendarUnit(CalendarUnit::day, middle, 0, zone())},
        {"week", DateRangeHolder::forCalendarUnit(CalendarUnit::weekOfYear, middle, 0, zone())},
        {"month", DateRangeHolder::forCalendarUnit(CalendarUnit::month, middle, 0, zone())},
        {"year", DateRangeHolder::forCalendarUnit(CalendarUnit::year, middle, 0, zone())},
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
    const auto lastDay = dayOfActivities(kWorkingDays - 1, random);
    const double insertDay = milliseconds([&] {
        db->mutate([&](DatabaseMutator& m) {
            for (const auto& r : lastDay) m.insertAppActivity(r);
        });
    });
    printRow("insert one day of activities (one write)", insertDay, 0);
    return 0;
}
