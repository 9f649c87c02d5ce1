// Run: main_window_bench [working folder] [rounds]   (default: a temporary folder, 3)
//
// The main window as the application opens it (storyboard "Main", shown,
// its lists and timeline filled on their queues), on a year of heavy use
// ending with a busy today, in fresh processes of this program on Qt's
// offscreen platform (each starting from a fresh profile around the same
// database). The floor is the plain query of today's activities, run in the
// same process. Figures, each the median of the processes:
//   - window open to its first painted frame, to today's activity list, to
//     today's complete timeline and to that timeline painted (under 1 s);
//   - one step of the date-range picker (a day back or forward) to the new
//     day's activity list and complete timeline (at most 50 ms);
//   - one full paint of the window's timeline;
//   - a date-range switch end to end (the new day's timeline shown again,
//     the layout's sections in the grid, the header's total) (at most 60
//     ms) and an orientation toggle until the timeline shows again (at most
//     100 ms);
//   - the timeline on its own, wired as the window wires it: today's timeline
//     read from the database and laid out (at most 5x the floor), a day's
//     step to the new complete timeline, one full paint 1920 px wide (at
//     most 4 ms);
//   - a year of heavy use selected in the window (or, without a picker,
//     through the timeline's own lists): the time until its list is in, and
//     the process's resident memory once what follows the list has settled,
//     and at its peak (under 400 MB).
// A figure whose piece is missing from the window is left out and said so.
#include "BenchData.h"
#include "FirstPaint.h"

#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/ProjectAndTimeHeaderView.h"
#include "dashboard-grid/DashboardViewController.h"
#include "HalvikUI/timeline/TimelineDataSource.h"
#include "HalvikUI/timeline/TimelineView.h"
#include "foundation/OperationQueue.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "kits/DateRangePickerView.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kWindowOpenTargetMs = 1000;
constexpr double kPickerStepTargetMs = 50;
constexpr double kContentSwitchTargetMs = 60;
constexpr double kOrientationToggleTargetMs = 100;
constexpr double kTimelineBuildTarget = 5;  // times the floor
constexpr double kPaintTargetMs = 4;
constexpr int kFullWidth = 1920;
// 400 MB, in the MiB the figures are read in.
constexpr double kResidentTargetMiB = 400e6 / (1024.0 * 1024.0);
constexpr double kWaitLimitMs = 60000;

// Turns the event loop until `done` or the limit; answers whether `done`.
bool spinUntil(const std::function<bool()>& done, double limitMs = kWaitLimitMs)
{
    const long long start = benchdata::monotonicNanoseconds();
    while (!done()) {
        if (benchdata::millisecondsSince(start) > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets the work that follows a change settle: waits half a second, then
// until the resident size has stayed within half a MiB for half a second
// (at most 30 s more).
void settle()
{
    spinUntil([] { return false; }, 500);
    const long long start = benchdata::monotonicNanoseconds();
    double last = benchdata::residentMiB();
    for (int still = 0; still < 5 && benchdata::millisecondsSince(start) < 30000;) {
        spinUntil([] { return false; }, 100);
        const double now = benchdata::residentMiB();
        still = std::abs(now - last) < 0.5 ? still + 1 : 0;
        last = now;
    }
}

// The plain query of one day: its activities' rows, read column by column.
std::size_t plainDayQuery(sql::Connection& connection, const DateRangeHolder& day)
{
    auto st = connection.prepare(
        "SELECT id, start_date, end_date, application_id, project_id, window_title, document_title, document_path, url "
        "FROM app_activity WHERE start_date >= ?1 AND start_date < ?2 AND is_deleted = 0 ORDER BY start_date");
    st.bind(1, day.startSeconds()).bind(2, day.endSeconds());
    std::size_t rows = 0;
    double sum = 0;
    qsizetype characters = 0;
    while (st.step()) {
        sum += double(st.int64(0)) + st.real(1) + st.real(2) + double(st.int64(3)) + double(st.optionalInt64(4).value_or(0));
        for (int column = 5; column <= 8; ++column) characters += st.text(column).size();
        ++rows;
    }
    return rows + (sum < 0 || characters < 0 ? 1 : 0);
}

// Every list the window published, with when it arrived.
struct ListArrivals {
    struct Arrival {
        DateRangeHolder range;
        std::size_t activities = 0;
        long long at = 0;
    };
    std::vector<Arrival> arrivals;

    // The first arrival after `index` whose range is not `old`.
    std::optional<Arrival> after(std::size_t index, const std::optional<DateRangeHolder>& old) const
    {
        for (std::size_t i = index; i < arrivals.size(); ++i)
            if (!old || !(arrivals[i].range == *old)) return arrivals[i];
        return std::nullopt;
    }
};

// One full paint of the container's part `visible` into an image, the
// median of 60.
double medianPaint(const TimelineContainerView& container, const QRect& visible)
{
    QImage image(visible.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> paints;
    for (int i = 0; i < 60; ++i) {
        image.fill(Qt::transparent);
        paints.push_back(benchdata::milliseconds([&] {
            QPainter painter(&image);
            painter.translate(-visible.topLeft());
            container.paintTimeline(painter, visible);
        }));
    }
    return benchdata::median(paints);
}

// The timeline's own chain, as the main window wires it: the date range
// into the unfiltered and filtered activity lists, and those into the
// timeline's data source, on a queue for long-running work.
struct TimelineChain {
    OperationQueue queue{QStringLiteral("bench.longRunning"), QualityOfService::UserInitiated};
    OperationQueue prefetch{QStringLiteral("bench.prefetch"), QualityOfService::Utility};
    rx::BehaviorRelay<DateRangeHolder> dateRange;
    rx::BehaviorRelay<std::optional<QString>> search{std::nullopt};
    rx::BehaviorRelay<std::optional<ActivityPredicate>> filters{std::nullopt};
    rx::BehaviorRelay<std::optional<ActivityPredicate>> projects{std::nullopt};
    rx::BehaviorRelay<std::optional<DateRangeHolder>> timeFilter{std::nullopt};
    rx::BehaviorRelay<std::vector<TimelineEvent>> integrationEvents{{}};
    rx::BehaviorRelay<NSView::Orientation> orientation{NSView::Orientation::horizontal};
    rx::BehaviorRelay<bool> active{true};
    rx::BehaviorRelay<bool> layoutSupportsTimeline{true};
    rx::PublishSubject<rx::Unit> primaryDimensionChanged;
    rx::BehaviorRelay<TimelineEventAligner::WidthRecommendation> width{TimelineEventAligner::WidthRecommendation::zero()};
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    ActivityListViewModel list;
    TimelineDataSource source;
    struct Arrival {
        std::optional<DateRangeHolder> range;  // none: absent
        long long at = 0;
    };
    std::vector<Arrival> arrivals;
    rx::DisposeBag bag;

    TimelineChain(const std::shared_ptr<PotentiallyMutableDatabase>& db, const DateRangeHolder& first) : dateRange(first)
    {
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, dateRange.asObservable(), queue, prefetch);
        list.prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(), db->applicationsHolder().asObservable(),
                     search.asObservable(), filters.asObservable(), projects.asObservable(), queue);
        list.prepareTimeFilter(timeFilter.asObservable(), queue);
        source.prepare(db, list, AppleCalendarEventSource::sharedInstance(), dateRange.asObservable(),
                       unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(), integrationEvents.asObservable(),
                       orientation.asObservable(), active.asObservable(), layoutSupportsTimeline.asObservable(), true, true,
                       true, db->combinedProjectsHolder().asObservable(), search.asObservable(), filters.asObservable(),
                       projects.asObservable(), primaryDimensionChanged.asObservable(), width.asObservable(), queue);
        source.completeTimeline()
            .subscribe([this](const std::optional<CompleteTimeline>& timeline) {
                arrivals.push_back({timeline ? std::optional<DateRangeHolder>(timeline->dateRange()) : std::nullopt,
                                    benchdata::monotonicNanoseconds()});
            })
            .disposed(bag);
    }
    ~TimelineChain() { bag = rx::DisposeBag(); }

    // Waits for a complete timeline of `range` arriving at `index` or later.
    std::optional<long long> arrivalOf(const DateRangeHolder& range, std::size_t index, double limitMs = kWaitLimitMs)
    {
        std::optional<long long> at;
        spinUntil(
            [&] {
            for (std::size_t i = index; i < arrivals.size(); ++i)
                if (arrivals[i].range && *arrivals[i].range == range) {
                    at = arrivals[i].at;
                    return true;
                }
            return false;
            },
            limitMs);
        return at;
    }
};

// The timeline figures: the build against the floor, a picker step through
// the chain, the full-width paint.
void timelineFigures(const std::shared_ptr<PotentiallyMutableDatabase>& db, const benchdata::YearWithBusyToday& data,
                     double floorMs)
{
    const DateRangeHolder today = data.todayRange();
    const DateRangeHolder yesterday = DateRangeHolder::day(data.today.addDays(-1), data.year.zone);

    // Built from the database: today's activities and entries read through
    // the database's own calls, then laid out.
    auto inputFor = [&](const DateRangeHolder& range) {
        TimelineBuildInput input;
        input.dateRange = range;
        input.appActivities.unfiltered = AppActivitiesHolder(db->appActivities(range), range);
        input.taskActivities.unfiltered = TaskActivitiesHolder(db->taskActivities(range), range);
        input.projects = db->combinedProjectsHolder().value();
        input.now = activityListNow();
        return input;
    };
    std::optional<CompleteTimeline> built;
    const double fetchAndBuild = benchdata::best(5, [&] { built = TimelineDataSource::build(inputFor(today)); });
    const TimelineBuildInput input = inputFor(today);
    const double buildOnly = benchdata::best(5, [&] { built = TimelineDataSource::build(input); });
    std::size_t elements = 0;
    if (built)
        for (const Timeline& timeline : built->timelines()) elements += timeline.elements.size();
    std::printf("timeline_build %.3f timeline_layout %.3f timeline_elements %zu\n", fetchAndBuild, buildOnly, elements);
    (void)floorMs;

    // A picker step: the date range moves a day and the new complete
    // timeline arrives through the lists and the data source.
    {
        TimelineChain chain(db, today);
        if (chain.arrivalOf(today, 0)) {
            std::vector<double> steps;
            int lost = 0;
            for (int step = 0; step < 10; ++step) {
                const DateRangeHolder next = step % 2 == 0 ? yesterday : today;
                const std::size_t index = chain.arrivals.size();
                const long long start = benchdata::monotonicNanoseconds();
                chain.dateRange.accept(next);
                // A step whose timeline never comes is counted, not timed.
                const auto at = chain.arrivalOf(next, index, 5000);
                if (!at) {
                    ++lost;
                    continue;
                }
                steps.push_back(double(*at - start) / 1e6);
            }
            if (!steps.empty()) std::printf("timeline_step %.3f\n", benchdata::median(steps));
            std::printf("timeline_steps_lost %d\n", lost);
        }
    }

    // The full-width paint of today's timeline.
    if (built) {
        TimelineView view;
        view.resize(kFullWidth, 240);
        view.setCompleteTimeline(built);
        view.show();
        spinUntil([] { return false; }, 200);
        view.layoutContainer();
        TimelineContainerView* container = view.timelineContainer();
        const QRect visible = container->visibleRect().isEmpty() ? container->QWidget::rect() : container->visibleRect();
        std::printf("timeline_paint %.3f paint_width %d paint_height %d\n", medianPaint(*container, visible),
                    visible.width(), visible.height());
        view.hide();
    }
}

// When a widget painted, in monotonic nanoseconds.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget)
    {
        if (widget) widget->installEventFilter(this);
    }
    std::optional<long long> firstPaintAfter(long long instant) const
    {
        for (long long at : m_paints)
            if (at >= instant) return at;
        return std::nullopt;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) m_paints.push_back(benchdata::monotonicNanoseconds());
        return false;
    }

private:
    std::vector<long long> m_paints;
};

// The content's own figures, in the open window: a date-range switch end to
// end (the new day's timeline shown again, the layout's sections in the
// grid, the header's total changed) and an orientation toggle until the
// timeline shows again for the new orientation.
void contentFigures(MainWindowContentViewController* content, DateRangePickerView* picker)
{
    if (!content || !picker || !picker->dateRange()) return;
    auto* header = content->view()->window()->findChild<ProjectAndTimeHeaderView*>();
    auto shownFor = [content](const DateRangeHolder& range) {
        const auto timeline = content->timelineDataSource->currentCompleteTimeline();
        return content->isTimelineShown() && timeline && timeline->dateRange() == range;
    };
    std::optional<DashboardSections> latestSections;
    rx::DisposeBag bag;
    if (content->layout())
        content->layout()->sections()
            .subscribe([&latestSections](const DashboardSections& sections) { latestSections = sections; })
            .disposed(bag);
    std::vector<double> switches;
    int lost = 0;
    for (int step = 0; step < 10; ++step) {
        const DateRangePickerValue next = picker->dateRange()->moved(step % 2 == 0 ? -1 : 1);
        const QString totalBefore = header ? header->totalText() : QString();
        const long long start = benchdata::monotonicNanoseconds();
        picker->setDateRange(next);
        const bool done = spinUntil(
            [&] {
                const auto current = content->currentDateRange.value();
                return current && shownFor(*current) && (!header || header->totalText() != totalBefore)
                       && (!latestSections || content->dashboardViewController->sections() == *latestSections);
            },
            5000);
        if (done) switches.push_back(benchdata::millisecondsSince(start));
        else ++lost;
    }
    if (!switches.empty()) std::printf("content_switch %.3f\n", benchdata::median(switches));
    std::printf("content_switches_lost %d\n", lost);

    std::vector<double> toggles;
    int togglesLost = 0;
    for (int step = 0; step < 6; ++step) {
        const NSView::Orientation next = NSView::opposite(content->timelineOrientation.value());
        const long long start = benchdata::monotonicNanoseconds();
        content->timelineOrientation.accept(next);
        const bool done = spinUntil(
            [&] {
                const auto timeline = content->timelineDataSource->currentCompleteTimeline();
                return content->isTimelineShown() && timeline && timeline->orientation() == next;
            },
            5000);
        if (done) toggles.push_back(benchdata::millisecondsSince(start));
        else ++togglesLost;
    }
    // Leave it as the window opened.
    if (content->timelineOrientation.value() != NSView::Orientation::horizontal)
        content->timelineOrientation.accept(NSView::Orientation::horizontal);
    if (!toggles.empty()) std::printf("orientation_toggle %.3f\n", benchdata::median(toggles));
    std::printf("orientation_toggles_lost %d\n", togglesLost);
}

int child(int argc, char** argv)
{
    QApplication app(argc, argv);
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = PotentiallyMutableDatabase::defaultPath();
    auto db = PotentiallyMutableDatabase::open(configuration);
    DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
    const benchdata::YearWithBusyToday data(QDate::currentDate());
    const DateRangeHolder today = data.todayRange();

    // The floor, in this process, on the same file.
    auto raw = sql::Connection::open(configuration.path, sql::Connection::Mode::ReadOnly);
    std::size_t todayRows = 0;
    const double floorMs = benchdata::best(5, [&] { todayRows = plainDayQuery(*raw, today); });
    std::printf("floor %.3f rows %zu\n", floorMs, todayRows);
    if (todayRows == 0) {
        std::fprintf(stderr, "today holds no activities: the profile's database is not the year\n");
        return 1;
    }

    registerMainWindowStoryboard();
    const long long opening = benchdata::monotonicNanoseconds();
    auto controller = Storyboard::named(MainWindowController::storyboardName())
                          .instantiateController<WindowController>(MainWindowController::storyboardIdentifier());
    if (!controller) {
        std::fprintf(stderr, "no main window controller\n");
        return 1;
    }
    auto* main = dynamic_cast<MainWindowController*>(controller.get());
    ListArrivals lists;
    rx::DisposeBag bag;
    bool painted = false;
    double firstFrameMs = 0;
    benchdata::FirstPaintWatcher watcher([&]() -> QWidget* { return controller->window(); },
                                         [&] {
                                             firstFrameMs = benchdata::millisecondsSince(opening);
                                             painted = true;
                                         });
    controller->showWindow(nullptr);
    MainWindowContentViewController* content = main ? main->mainWindowContentViewController() : nullptr;
    if (content && content->activityList)
        content->activityList->filteredAppActivities()
            .subscribe([&lists](const FilteredTimelineHolder<AppActivityWithStrings>& holder) {
                lists.arrivals.push_back({holder.unfiltered.range(), holder.unfiltered.items().size(),
                                          benchdata::monotonicNanoseconds()});
            })
            .disposed(bag);
    // The window's own timeline: its complete timelines as they arrive, and
    // the paints of its container.
    ListArrivals timelines;
    TimelineContainerView* windowTimeline = nullptr;
    if (content && content->timelineDataSource) {
        content->timelineDataSource->completeTimeline()
            .subscribe([&timelines](const std::optional<CompleteTimeline>& timeline) {
                if (!timeline) return;
                std::size_t elements = 0;
                for (const Timeline& t : timeline->timelines()) elements += t.elements.size();
                timelines.arrivals.push_back({timeline->dateRange(), elements, benchdata::monotonicNanoseconds()});
            })
            .disposed(bag);
        if (content->timelineViewController)
            if (TimelineView* view = content->timelineViewController->timelineView()) windowTimeline = view->timelineContainer();
    }
    PaintRecorder timelinePaints(windowTimeline);
    if (!spinUntil([&] { return painted; })) {
        std::fprintf(stderr, "the main window never painted\n");
        return 1;
    }
    std::printf("first_frame %.3f width %d height %d\n", firstFrameMs, watcher.paintedSize().width(),
                watcher.paintedSize().height());

    // Today's list.
    long long todayListAt = 0;
    const bool todayIn = spinUntil(
        [&] {
            for (const auto& a : lists.arrivals)
                if (a.range == today && a.activities > 0) return true;
            return false;
        },
        20000);
    if (!todayIn)
        for (const auto& a : lists.arrivals)
            std::fprintf(stderr, "the window's list came for %.0f to %.0f (%zu activities), not today (%.0f to %.0f)\n",
                         a.range.startSeconds(), a.range.endSeconds(), a.activities, today.startSeconds(),
                         today.endSeconds());
    if (todayIn) {
        for (const auto& a : lists.arrivals)
            if (a.range == today && a.activities > 0) {
                std::printf("today_list %.3f today_activities %zu\n", double(a.at - opening) / 1e6, a.activities);
                todayListAt = a.at;
                break;
            }
    }

    // Today's timeline in the window: built, then painted.
    bool windowTimelineIn = false;
    if (content && content->timelineDataSource) {
        windowTimelineIn = spinUntil(
            [&] {
                for (const auto& a : timelines.arrivals)
                    if (a.range == today) return true;
                return false;
            },
            10000);
        if (windowTimelineIn) {
            for (const auto& a : timelines.arrivals)
                if (a.range == today) {
                    std::printf("window_timeline %.3f window_timeline_elements %zu\n", double(a.at - opening) / 1e6,
                                a.activities);
                    if (todayListAt) std::printf("list_to_timeline %.3f\n", double(a.at - todayListAt) / 1e6);
                    if (windowTimeline && spinUntil([&] { return timelinePaints.firstPaintAfter(a.at).has_value(); }, 3000))
                        std::printf("window_timeline_painted %.3f\n", double(*timelinePaints.firstPaintAfter(a.at) - opening) / 1e6);
                    break;
                }
        }
        // Its full-width paint, at the window's width.
        if (windowTimelineIn && windowTimeline && !windowTimeline->visibleRect().isEmpty()) {
            const QRect visible = windowTimeline->visibleRect();
            std::printf("window_timeline_paint %.3f window_paint_width %d\n", medianPaint(*windowTimeline, visible),
                        visible.width());
        }
    }

    // The picker: a day back, then forward again, and so on; each step
    // until the new day's list and (with a timeline) its complete timeline.
    auto* picker = controller->window()->findChild<DateRangePickerView*>();
    if (picker && picker->dateRange() && todayIn) {
        std::vector<double> steps, timelineSteps;
        int lost = 0;
        for (int step = 0; step < 10; ++step) {
            const DateRangePickerValue next = picker->dateRange()->moved(step % 2 == 0 ? -1 : 1);
            const std::size_t index = lists.arrivals.size();
            const DateRangeHolder old = lists.arrivals.back().range;
            const std::size_t timelineIndex = timelines.arrivals.size();
            const long long start = benchdata::monotonicNanoseconds();
            picker->setDateRange(next);
            if (!spinUntil([&] { return lists.after(index, old).has_value(); }, 10000)) break;
            steps.push_back(double(lists.after(index, old)->at - start) / 1e6);
            if (windowTimelineIn) {
                if (spinUntil([&] { return timelines.after(timelineIndex, old).has_value(); }, 5000))
                    timelineSteps.push_back(double(timelines.after(timelineIndex, old)->at - start) / 1e6);
                else
                    ++lost;
            }
        }
        if (!steps.empty()) std::printf("picker_step %.3f\n", benchdata::median(steps));
        if (!timelineSteps.empty()) std::printf("picker_step_timeline %.3f\n", benchdata::median(timelineSteps));
        if (windowTimelineIn) std::printf("picker_steps_lost %d\n", lost);
    }

    if (todayIn) contentFigures(content, picker);

    timelineFigures(db, data, floorMs);

    if (picker && picker->dateRange() && todayIn) {
        // A year of heavy use.
        const std::size_t index = lists.arrivals.size();
        const DateRangeHolder old = lists.arrivals.back().range;
        std::printf("resident_before_year %.1f\n", benchdata::residentMiB());
        const long long start = benchdata::monotonicNanoseconds();
        picker->setDateRange(DateRangePickerValue::pastDays(366));
        if (spinUntil([&] { return lists.after(index, old).has_value(); })) {
            const auto year = *lists.after(index, old);
            // What follows the list (the layout's grouped tree, totals) is
            // computed after it, for a year for longer than the list took:
            // the memory is read once the resident size has stayed put for
            // half a second.
            settle();
            std::printf("year_list %.3f year_activities %zu resident %.1f peak %.1f year_in_window 1 year_settled %.3f\n",
                        double(year.at - start) / 1e6, year.activities, benchdata::residentMiB(),
                        benchdata::peakResidentMiB(), double(benchdata::monotonicNanoseconds() - start) / 1e6);
        }
    } else {
        // No picker in the window: the year through the timeline's chain
        // beside the open window.
        const DateRangeHolder year(DateRangeHolder::day(data.year.firstDay, data.year.zone).startSeconds(),
                                   data.todayRange().endSeconds());
        const long long start = benchdata::monotonicNanoseconds();
        TimelineChain chain(db, year);
        if (const auto at = chain.arrivalOf(year, 0)) {
            settle();
            const auto merged = chain.source.allAppActivitiesMergedTimeline();
            std::printf("year_list %.3f year_activities %zu resident %.1f peak %.1f year_in_window 0\n",
                        double(*at - start) / 1e6, merged ? merged->unfiltered.items().size() : std::size_t(0),
                        benchdata::residentMiB(), benchdata::peakResidentMiB());
        }
    }
    std::printf("end_peak %.1f\n", benchdata::peakResidentMiB());
    bag = rx::DisposeBag();
    controller->close();
    controller.reset();
    DatabaseWrapper::setSharedInstance(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Children's figures reach the parent even if a child ends badly later.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    // Absolute: the profile root ignores a relative HALVIK_HOME.
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path()).absolutePath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString profile = QDir(folder).filePath(QStringLiteral("main-window-bench-profile"));
    qputenv("HALVIK_HOME", profile.toLocal8Bit());

    const benchdata::YearWithBusyToday data(QDate::currentDate());
    const double generation =
        benchdata::prepareProfileWithYear(profile, PotentiallyMutableDatabase::defaultPath(), data);
    std::printf("A year of %d working days, yesterday and a busy today (%d activities), %d app activities in all (generated in %.1f s; 0: kept from an earlier run)\n",
                data.year.workingDays, data.todayActivities, data.totalActivities(), generation);

    std::map<std::string, std::vector<double>> all;
    int abnormal = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each process starts as the first: no window frame or date range
        // kept from the one before.
        if (round > 0) benchdata::prepareProfileWithYear(profile, PotentiallyMutableDatabase::defaultPath(), data);
        bool ok = false;
        const auto values = benchdata::parseFigures(benchdata::runChild({QStringLiteral("--child")}, {}, 300000, &ok));
        // A child that ended badly after its figures still counts; one that
        // printed nothing fails the run.
        if (!ok) ++abnormal;
        if (values.empty()) return 1;
        for (const auto& [name, value] : values) all[name].push_back(value);
    }
    auto figure = [&](const char* name) -> std::optional<double> {
        const auto found = all.find(name);
        if (found == all.end() || found->second.empty()) return std::nullopt;
        return benchdata::median(found->second);
    };
    auto verdict = [](bool within, const char* target) {
        std::printf("  %-46s %s (%s)\n", "", within ? "within target" : "OVER TARGET", target);
    };
    const double floorMs = figure("floor").value_or(0);
    std::printf("\nMain window (medians of %d fresh processes, offscreen platform)\n", rounds);
    if (abnormal)
        std::printf("  NOTE: %d of %d processes ended abnormally after printing (see above); their figures are kept\n",
                    abnormal, rounds);
    benchdata::printRow("plain query of today (floor)", floorMs, 0, "");
    std::printf("  %-46s %9.0f rows\n", "", figure("rows").value_or(0));
    if (const auto ms = figure("first_frame")) {
        benchdata::printRow("window open to its first painted frame", *ms, floorMs, "the floor");
        verdict(*ms < kWindowOpenTargetMs, "under 1 s");
    }
    if (const auto ms = figure("today_list")) benchdata::printRow("window open to today's activity list", *ms, floorMs, "the floor");
    else std::printf("  today's activity list never arrived\n");
    if (const auto ms = figure("window_timeline")) {
        benchdata::printRow("window open to today's complete timeline", *ms, floorMs, "the floor");
        std::printf("  %-46s %9.0f elements\n", "", figure("window_timeline_elements").value_or(0));
        if (const auto fromList = figure("list_to_timeline"))
            benchdata::printRow("  of which from today's list to its timeline", *fromList, floorMs, "the floor");
        if (const auto painted = figure("window_timeline_painted")) {
            benchdata::printRow("window open to today's timeline painted", *painted, floorMs, "the floor");
            verdict(*painted < kWindowOpenTargetMs, "under 1 s");
        }
    } else {
        std::printf("  the window showed no complete timeline of today\n");
    }
    if (const auto ms = figure("picker_step")) {
        benchdata::printRow("picker step to the new day's activity list", *ms, floorMs, "the floor");
        if (const auto timeline = figure("picker_step_timeline")) {
            benchdata::printRow("picker step to the new complete timeline", *timeline, floorMs, "the floor");
            verdict(*timeline <= kPickerStepTargetMs, "at most 50 ms");
        } else {
            verdict(*ms <= kPickerStepTargetMs, "at most 50 ms");
        }
        if (const auto found = all.find("picker_steps_lost"); found != all.end()) {
            double lost = 0;
            for (double value : found->second) lost += value;
            if (lost > 0)
                std::printf("  %-46s %9.0f of %zu steps never brought a complete timeline (5 s)\n", "", lost,
                            found->second.size() * 10);
        }
    } else {
        std::printf("  picker step: no date-range picker in the window\n");
    }
    if (const auto ms = figure("content_switch")) {
        benchdata::printRow("date-range switch, end to end", *ms, floorMs, "the floor");
        verdict(*ms <= kContentSwitchTargetMs, "at most 60 ms");
    }
    if (const auto found = all.find("content_switches_lost"); found != all.end()) {
        double lost = 0;
        for (double value : found->second) lost += value;
        if (lost > 0) std::printf("  %-46s %9.0f of %zu switches never completed (5 s)\n", "", lost, found->second.size() * 10);
    }
    if (const auto ms = figure("orientation_toggle")) {
        benchdata::printRow("orientation toggle to the timeline shown again", *ms, floorMs, "the floor");
        verdict(*ms <= kOrientationToggleTargetMs, "at most 100 ms");
    }
    if (const auto found = all.find("orientation_toggles_lost"); found != all.end()) {
        double lost = 0;
        for (double value : found->second) lost += value;
        if (lost > 0) std::printf("  %-46s %9.0f of %zu toggles never showed the timeline (5 s)\n", "", lost, found->second.size() * 6);
    }
    if (const auto ms = figure("window_timeline_paint")) {
        std::printf("  %-46s %9.2f ms   (%.0f px wide)\n", "the window's timeline, one full paint", *ms,
                    figure("window_paint_width").value_or(0));
        verdict(*ms <= kPaintTargetMs, "at most 4 ms");
    }
    if (const auto ms = figure("year_list")) {
        const bool inWindow = figure("year_in_window").value_or(0) > 0;
        benchdata::printRow(inWindow ? "a year selected in the window, to its list" : "a year through the timeline's lists",
                            *ms, 0, "");
        std::printf("  %-46s %9.0f %s\n", "", figure("year_activities").value_or(0),
                    inWindow ? "activities" : "merged runs");
        if (const auto settled = figure("year_settled"))
            benchdata::printRow("  and to the settled window (memory read then)", *settled, 0, "");
    }
    std::printf("\nTimeline on its own (today, %d px wide, the window's lists and data source wired alike)\n", kFullWidth);
    if (const auto ms = figure("timeline_build")) {
        benchdata::printRow("today's timeline from the database", *ms, floorMs, "the floor");
        verdict(*ms <= kTimelineBuildTarget * floorMs, "at most 5x the floor");
        benchdata::printRow("  of which laying it out", figure("timeline_layout").value_or(0), floorMs, "the floor");
        std::printf("  %-46s %9.0f elements\n", "", figure("timeline_elements").value_or(0));
    }
    if (const auto ms = figure("timeline_step")) {
        benchdata::printRow("a day's step to the new complete timeline", *ms, floorMs, "the floor");
        verdict(*ms <= kPickerStepTargetMs, "at most 50 ms");
    } else {
        std::printf("  no complete timeline arrived through the lists\n");
    }
    if (const auto found = all.find("timeline_steps_lost"); found != all.end()) {
        double lost = 0;
        for (double value : found->second) lost += value;
        if (lost > 0)
            std::printf("  %-46s %9.0f of %zu steps never brought a complete timeline (5 s)\n", "", lost,
                        found->second.size() * 10);
    }
    if (const auto ms = figure("timeline_paint")) {
        benchdata::printRow("full-width paint", *ms, 0, "");
        verdict(*ms <= kPaintTargetMs, "at most 4 ms");
    }
    std::printf("\n");
    if (const auto peak = figure("end_peak")) {
        std::printf("  %-46s %9.1f MiB now, %.1f MiB peak\n", "resident memory with a year selected",
                    figure("resident").value_or(0), *peak);
        if (const auto before = figure("resident_before_year"))
            std::printf("  %-46s %9.1f MiB\n", "  of which before the year (today shown)", *before);
        verdict(*peak < kResidentTargetMiB, "under 400 MB");
    }
    return 0;
}
