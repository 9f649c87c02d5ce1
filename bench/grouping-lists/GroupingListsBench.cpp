// The project and filter lists on a large account (see CMakeLists.txt).
// Targets: element rebuild < 5 ms per holder change; per-element durations
// ≤ 0.3 × the month's plain SQL GROUP BY; 40 filter badges < 50 ms; a
// reload keeping 20 of 300 visible rows selected, with its paint, < 8 ms.
// Medians of several runs are printed with their ratio to the floor.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one.

#include "BenchData.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowFilters.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kRuns = 15;

struct Account {
    std::shared_ptr<PotentiallyMutableDatabase> db;
    DateRangeHolder month;
    AppActivitiesHolder apps;
    TaskActivitiesHolder tasks;
};

Account makeAccount(const QString& folder)
{
    Account a;
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = QDir(folder).filePath(QStringLiteral("grouping-bench.sqlite"));
    configuration.withUndoManager = false;
    a.db = PotentiallyMutableDatabase::open(configuration);
    QRandomGenerator random(42);
    std::vector<Identifier<Project>> projects;
    const double end = Clock::shared().now() - double(ReferenceDate::unixSecondsOfReferenceDate);
    const double start = end - 30 * 86400.0;
    a.month = DateRangeHolder(start, end);
    a.db->mutate([&](DatabaseMutator& m) {
        m.disableUndo();
        std::vector<std::optional<Identifier<TeamMembership>>> lists{std::nullopt};
        for (int t = 0; t < 4; ++t)
            lists.push_back(m.insertTeamMembership(100 + t, QStringLiteral("Team %1").arg(t), ~quint64(0), 0).id);
        // 100 projects per list: 10 top-level, 3 children each, 2 grandchildren each (10 + 30 + 60).
        for (const auto& list : lists) {
            for (int i = 0; i < 10; ++i) {
                const auto top = m.insertProject(list, QStringLiteral("P%1").arg(i), std::nullopt, std::nullopt, Qt::red, 0,
                                                 false, std::nullopt, {}).id;
                projects.push_back(top);
                for (int j = 0; j < 3; ++j) {
                    const auto mid = m.insertProject(list, QStringLiteral("P%1.%2").arg(i).arg(j), top, std::nullopt,
                                                     Qt::blue, 0, false, std::nullopt, {}).id;
                    projects.push_back(mid);
                    for (int k = 0; k < 2; ++k)
                        projects.push_back(m.insertProject(list, QStringLiteral("P%1.%2.%3").arg(i).arg(j).arg(k), mid,
                                                           std::nullopt, Qt::green, 0, false, std::nullopt, {}).id);
                }
            }
        }
        for (int f = 0; f < 40; ++f)
            m.insertFilter(QStringLiteral("Filter %1").arg(f),
                           Predicate::parse(QStringLiteral("windowTitle CONTAINS[c] \"w%1\" OR url CONTAINS \"site%1\"").arg(f)),
                           false, {});
        // A month of work: 30 000 activities, most assigned.
        for (int i = 0; i < 30000; ++i) {
            AppActivityRecord r;
            r.startDate = start + i * 80.0;
            r.endDate = r.startDate + 60 + random.bounded(20);
            r.bundleIdentifier = QStringLiteral("com.example.app%1").arg(random.bounded(30));
            r.windowTitle = QStringLiteral("Window w%1 %2").arg(random.bounded(60)).arg(i % 97);
            r.url = QStringLiteral("https://site%1.example/").arg(random.bounded(60));
            const AppActivity made = m.insertAppActivity(r);
            if (random.bounded(10) < 8)
                AppActivity::SetProjectID(projects[size_t(random.bounded(int(projects.size())))], {made.id})
                    .enforcePermissionsAndApply(m);
        }
    });
    a.apps = AppActivitiesHolder(a.db->appActivities(a.month), a.month);
    a.tasks = TaskActivitiesHolder(a.db->taskActivities(a.month), a.month);
    return a;
}

// The processor time of the calling thread, in milliseconds.
double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

std::vector<double> runs(int count, const std::function<void()>& work)
{
    std::vector<double> result;
    for (int i = 0; i < count; ++i) result.push_back(benchdata::milliseconds(work));
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("HALVIK_HOME")) qputenv("HALVIK_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    Account a = makeAccount(home.path());
    const auto durations = totalDurationsByElement(a.apps, a.tasks, a.month.endSeconds());

    std::printf("grouping lists: 500 projects in 5 lists, 40 filters, %zu activities\n", a.apps.items().size());

    // The element rebuild of one holder change.
    const auto combined = a.db->combinedProjectsHolder().value();
    const auto memberships = a.db->teamMembershipsHolder().value();
    auto model = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects);
    rx::PublishRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> sections;
    model->prepare(sections.asObservable());
    const double rebuild = benchdata::median(runs(kRuns, [&] {
        sections.accept(projectGroupingListSections(a.db, combined, memberships, rx::Observable<ItemDurations>::just(durations),
                                                    rx::Observable<TaskActivitiesHolder>::never()));
    }));
    benchdata::printRow("element rebuild per holder change", rebuild, 5.0, "target");

    // Per-element durations against the plain GROUP BY of the month.
    const double perElement = benchdata::median(runs(kRuns, [&] {
        (void)totalDurationsByElement(a.apps, a.tasks, a.month.endSeconds());
    }));
    const double groupBy = benchdata::median(runs(kRuns, [&] {
        a.db->read([&](sql::Connection& c) {
            auto st = c.prepare("SELECT project_id, SUM(MIN(end_date, ?2) - MAX(start_date, ?1)) FROM app_activity "
                                "WHERE end_date > ?1 AND start_date < ?2 AND is_deleted = 0 GROUP BY project_id");
            st.bind(1, a.month.startSeconds()).bind(2, a.month.endSeconds());
            while (st.step()) (void)st.real(1);
        });
    }));
    benchdata::printRow("per-element durations (month)", perElement, groupBy / 0.3, "plain GROUP BY / 0.3");

    // The 40 filter badges.
    const auto filters = a.db->filtersHolder().value();
    std::vector<double> badgeCpu;
    const double badges = benchdata::median(runs(kRuns, [&] {
        const double before = threadCpuMilliseconds();
        (void)FilterGroupingListViewModel::durationsByFilter(*filters, a.apps);
        badgeCpu.push_back(threadCpuMilliseconds() - before);
    }));
    std::printf("  (40 filter badges: processor time %.2f ms)\n", benchdata::median(badgeCpu));
    benchdata::printRow("40 filter badges", badges, 50.0, "target");

    // A reload keeping 20 of 300 visible rows selected, with the next paint.
    auto list = GroupingListViewController::fromStoryboard();
    list->prepare(a.db, model, rx::Observable<bool>::just(true), GroupingListContentType::projects, nullptr,
                  QStringLiteral("BenchTaskList"), false);
    sections.accept(projectGroupingListSections(a.db, combined, memberships, rx::Observable<ItemDurations>::just(durations),
                                                rx::Observable<TaskActivitiesHolder>::never()));
    QWidget* view = list->view();
    OutlineView* outline = list->outlineView();
    // Collapse until about 300 rows are visible.
    for (int row = outline->numberOfRows() - 1; row >= 0 && outline->numberOfRows() > 300; --row)
        if (outline->levelForRow(row) == 2) outline->collapseItem(outline->itemAtRow(row));
    view->resize(320, 300 * GroupingListViewController::groupingListRowHeight);
    view->show();
    QCoreApplication::processEvents();
    RowIndexes rows;
    for (int r = 1; r < outline->numberOfRows() && rows.size() < 20; r += 7)
        if (outline->levelForRow(r) > 0) rows << r;
    outline->selectRowIndexes(rows, false);
    std::vector<double> cpu;
    const double reload = benchdata::median(runs(kRuns, [&] {
        const double before = threadCpuMilliseconds();
        list->reloadData();
        outline->viewport()->repaint();
        cpu.push_back(threadCpuMilliseconds() - before);
    }));
    std::printf("  (%d visible rows, %lld selected; main thread's processor time %.2f ms, which a busy machine does not stretch)\n",
                outline->numberOfRows(), qlonglong(outline->numberOfSelectedRows()), benchdata::median(cpu));
    benchdata::printRow("reloadData keeping 20 selected, with paint", reload, 8.0, "target");
    list.reset();
    return 0;
}
