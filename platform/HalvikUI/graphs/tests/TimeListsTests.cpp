#include "HalvikUI/graphs/ChartProviders.h"
#include "HalvikUI/graphs/TimeGroupedActivityList.h"

#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/activitylists/GroupingModes.h"
#include "HalvikUI/tests/ViewModelTestSupport.h"

#include "HalvikDatabase/Support.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>

namespace {

using Layer = ActivityHourTable::Layer;
using Item = ItemDurations::Item;

const QTimeZone berlin(QByteArray("Europe/Berlin"));

double at(int y, int m, int d, int h, int min = 0, const QTimeZone& zone = berlin)
{
    return ReferenceDate::secondsSinceReferenceDate(QDateTime(QDate(y, m, d), QTime(h, min), zone));
}

struct ScopedLocale {
    explicit ScopedLocale(const QLocale& locale) : previous(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};

AppActivityWithStrings app(double start, double end, std::optional<qint64> project, qint64 application = 1)
{
    AppActivityWithStrings a;
    a.startDate = start;
    a.endDate = end;
    a.applicationID = Identifier<Application>(application);
    if (project) a.projectID = Identifier<Project>(*project);
    return a;
}

TaskActivity entry(double start, std::optional<double> end, std::optional<qint64> project)
{
    TaskActivity t;
    t.startDate = start;
    t.endDate = end;
    if (project) t.projectID = Identifier<Project>(*project);
    return t;
}

Project project(qint64 id, double score, std::optional<qint64> parent = {})
{
    Project p;
    p.id = Identifier<Project>(id);
    p.title = QStringLiteral("P%1").arg(id);
    p.productivityScore = score;
    if (parent) p.parentID = Identifier<Project>(*parent);
    return p;
}

std::shared_ptr<const CombinedProjectsHolder> projects(std::vector<Project> list)
{
    return CombinedProjectsHolder::make(std::move(list), {});
}

template <class T>
FilteredTimelineHolder<T> filtered(std::vector<T> items, DateRangeHolder range)
{
    return FilteredTimelineHolder<T>{TimelineHolder<T>(std::move(items), range), std::nullopt};
}

ActivityHourTable::Input input(DateRangeHolder range, std::vector<AppActivityWithStrings> apps,
                               std::vector<TaskActivity> tasks = {}, bool allows = true, bool include = true)
{
    ActivityHourTable::Input in;
    in.range = range;
    in.appActivities = AppActivitiesHolder(std::move(apps), range);
    in.taskActivities = TaskActivitiesHolder(std::move(tasks), range);
    in.filterAllowsTaskActivities = allows;
    in.includeTaskActivitiesInProductivityScore = include;
    in.now = range.endSeconds() + 86400;
    in.timeZone = berlin;
    return in;
}

template <class Holder>
std::vector<std::optional<double>> valuesOf(const Holder& holder)
{
    std::vector<std::optional<double>> values;
    if (const auto* groups = holder.groups())
        for (const auto& g : *groups) values.push_back(g.value);
    return values;
}

// ---- Local hours and days ----

TEST(ActivityHourTableTest, LocalHoursFollowBothClockChangesInBerlin)
{
    struct Case {
        const char* name;
        DateRangeHolder range;
        size_t hours;
        std::vector<int> firstHoursOfDay;
    };
    const std::vector<Case> cases{
        // 2026-03-29: 02:00 CET becomes 03:00 CEST.
        {"spring day from 04:00", {at(2026, 3, 29, 4) - 86400 + 3600, at(2026, 3, 29, 4)}, 23, {4, 5, 6}},
        {"spring night", {at(2026, 3, 29, 0), at(2026, 3, 29, 5)}, 4, {0, 1, 3, 4}},
        // 2026-10-25: 03:00 CEST becomes 02:00 CET; 02:00 comes twice.
        {"autumn night", {at(2026, 10, 25, 0), at(2026, 10, 25, 5)}, 6, {0, 1, 2, 2, 3, 4}},
        {"invalid", {10, 5}, 0, {}},
        {"empty", {10, 10}, 0, {}},
        {"not finite", {0, INFINITY}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hours = ActivityHourTable::hoursOf(c.range, berlin);
        EXPECT_EQ(hours.size(), c.hours);
        for (size_t i = 0; i < c.firstHoursOfDay.size() && i < hours.size(); ++i)
            EXPECT_EQ(hours[i].hourOfDay, c.firstHoursOfDay[i]) << i;
        for (size_t i = 0; i < hours.size(); ++i) {
            EXPECT_LT(hours[i].start, hours[i].end);
            if (i) {
                EXPECT_EQ(hours[i].start, hours[i - 1].end);
            }
        }
        if (!hours.empty()) {
            EXPECT_EQ(hours.front().start, c.range.startSeconds());
            EXPECT_EQ(hours.back().end, c.range.endSeconds());
        }
    }
}

TEST(ActivityHourTableTest, DaysStartAtTheHourShiftAcrossBothClockChanges)
{
    // Hour shift 4: a day runs from 04:00 to 04:00; the days holding a clock
    // change (the night of Saturday to Sunday) last 23 and 25 hours. With
    // shift 2 the Sunday of spring starts when the clocks resume, at 03:00.
    struct Case {
        const char* name;
        QDate firstDay;
        int hourShift;
        std::vector<double> hoursPerDay;
    };
    const std::vector<Case> cases{
        {"spring", QDate(2026, 3, 27), 4, {24, 23, 24, 24}},
        {"autumn", QDate(2026, 10, 23), 4, {24, 25, 24, 24}},
        {"spring, day start skipped", QDate(2026, 3, 27), 2, {24, 24, 23, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDate d = c.firstDay;
        const QDate last = d.addDays(4);
        const DateRangeHolder range(at(d.year(), d.month(), d.day(), c.hourShift),
                                    at(last.year(), last.month(), last.day(), c.hourShift));
        // Busy the whole range in one app activity.
        const auto table = ActivityHourTable::build(input(range, {app(range.startSeconds(), range.endSeconds(), 1)}));
        const TimeUnitOutputs out =
            table->foldTimeUnits(TimeGroupingMode::day, c.hourShift, {}, projects({project(1, 0)}));
        std::vector<double> hours;
        for (const auto& v : valuesOf(out.timePerTimeUnit.holder)) hours.push_back(v.value_or(-1) / 3600);
        EXPECT_EQ(hours, c.hoursPerDay);
        const auto* groups = out.timePerTimeUnit.holder.groups();
        ASSERT_TRUE(groups);
        for (size_t i = 0; i < groups->size(); ++i) {
            const QDateTime start = (*groups)[i].group.start.toTimeZone(berlin);
            EXPECT_EQ(start.date(), d.addDays(qint64(i)));
            if (c.hourShift == 4) {
                EXPECT_EQ(start.time(), QTime(4, 0));
            }
        }
        EXPECT_EQ(out.timePerTimeUnit.total, range.duration());
        EXPECT_EQ(out.timePerTimeUnit.average, range.duration() / 4);
    }
}

TEST(ActivityHourTableTest, RowsAreClippedAndSplitAtHoursAndDays)
{
    const DateRangeHolder twoDays(at(2026, 5, 4, 0), at(2026, 5, 6, 0));
    struct Case {
        const char* name;
        std::vector<AppActivityWithStrings> apps;
        int hourShift;
        std::vector<double> minutesPerDay;
        double minutesInHour23;  // of the first day, local 23:00
    };
    const std::vector<Case> cases{
        {"over midnight", {app(at(2026, 5, 4, 23, 30), at(2026, 5, 5, 0, 30), 1)}, 0, {30, 30}, 30},
        // Days from 04:00: the range begins in the day of May 3.
        {"over midnight, shifted", {app(at(2026, 5, 4, 23, 30), at(2026, 5, 5, 0, 30), 1)}, 4, {0, 60, 0}, 30},
        {"over an hour", {app(at(2026, 5, 4, 22, 50), at(2026, 5, 5, 0, 10), 1)}, 0, {70, 10}, 60},
        {"before the range", {app(at(2026, 5, 3, 23, 0), at(2026, 5, 4, 0, 15), 1)}, 0, {15, 0}, 0},
        {"negative, NaN and infinite lengths",
         {app(at(2026, 5, 4, 10), at(2026, 5, 4, 9), 1), app(NAN, at(2026, 5, 4, 9), 1),
          app(at(2026, 5, 4, 11), INFINITY, 1), app(at(2026, 5, 4, 12), at(2026, 5, 4, 12, 20), 1)},
         0,
         {20, 0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = ActivityHourTable::build(input(twoDays, c.apps));
        const TimeUnitOutputs out = table->foldTimeUnits(TimeGroupingMode::day, c.hourShift, {}, projects({project(1, 0)}));
        std::vector<double> minutes;
        for (const auto& v : valuesOf(out.timePerTimeUnit.holder)) minutes.push_back(std::round(v.value_or(0) / 60));
        EXPECT_EQ(minutes, c.minutesPerDay);
        double hour23 = 0;
        for (size_t h = 0; h < table->hours().size(); ++h)
            if (table->hours()[h].hourOfDay == 23 && h < 24) {
                auto [b, e] = table->cells(Layer::time, h);
                for (auto* cell = b; cell != e; ++cell) hour23 += cell->seconds;
            }
        EXPECT_DOUBLE_EQ(hour23 / 60, c.minutesInHour23);
    }
}

// ---- Time entries, flags and the project card's total ----

TEST(ActivityHourTableTest, TimeEntriesCountByTheFlagsAndTheTotalsRule)
{
    // App 09:00-10:00 on project 1 (rating 1), entry 09:30-10:30 on
    // project 2 (rating -1): with the entry, 09:30-10:00 is the entry's.
    const DateRangeHolder day(at(2026, 6, 1, 0), at(2026, 6, 2, 0));
    const auto holder = projects({project(1, 1), project(2, -1)});
    struct Case {
        bool allows;
        bool include;
        double timeHours;
        double productivityHours;
        double score;
    };
    const std::vector<Case> cases{
        {true, true, 1.5, 1.5, (0.5 - 1.0) / 1.5},
        {true, false, 1.5, 1.0, 1.0},
        {false, true, 1.0, 1.0, 1.0},
        {false, false, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "allows " << c.allows << " include " << c.include);
        const auto table = ActivityHourTable::build(input(day, {app(at(2026, 6, 1, 9), at(2026, 6, 1, 10), 1)},
                                                          {entry(at(2026, 6, 1, 9, 30), at(2026, 6, 1, 10, 30), 2)},
                                                          c.allows, c.include));
        EXPECT_DOUBLE_EQ(table->totalSeconds(Layer::time) / 3600, c.timeHours);
        EXPECT_DOUBLE_EQ(table->totalSeconds(Layer::productivity) / 3600, c.productivityHours);
        EXPECT_DOUBLE_EQ(table->totalSeconds(Layer::applications) / 3600, 1.0) << "applications: app activities only";
        const DateComponentOutputs out = table->foldDateComponents(holder, 0);
        ASSERT_TRUE(out.productivityScoreData.score);
        EXPECT_NEAR(*out.productivityScoreData.score, c.score, 1e-12);
        EXPECT_DOUBLE_EQ(out.productivityScoreData.itemDurations.totalTime() / 3600, c.productivityHours);
        // The hour of 09:00 holds both the app and the entry.
        const auto scores = valuesOf(out.productivityScorePerHourOfDay);
        ASSERT_EQ(scores.size(), 24u);
        EXPECT_TRUE(scores[9].has_value());
        EXPECT_FALSE(scores[8].has_value());
        const auto stacked = table->foldTimeUnits(TimeGroupingMode::day, 0, {}, holder).timePerProject;
        ASSERT_TRUE(stacked.groups());
        double sum = 0;
        for (const auto& [item, seconds] : stacked.groups()->front().durations) sum += seconds;
        EXPECT_DOUBLE_EQ(sum / 3600, c.timeHours);
    }
}

TEST(ActivityHourTableTest, TotalTimeEqualsTheProjectCardsVisibleTotal)
{
    const DateRangeHolder range(at(2026, 2, 2, 0), at(2026, 2, 9, 0));
    const auto holder = projects({project(1, 0.5), project(2, 0, 1), project(3, -0.5)});
    std::vector<AppActivityWithStrings> apps;
    std::vector<TaskActivity> tasks;
    // Overlapping apps, entries over apps of other projects, an unknown
    // project, a running entry and rows outside the range.
    for (int i = 0; i < 300; ++i) {
        const double start = range.startSeconds() - 3000 + i * 2017.0;
        std::optional<qint64> p = i % 5 == 0 ? std::nullopt : std::optional<qint64>(1 + i % 4);
        apps.push_back(app(start, start + 1500 + (i % 7) * 400, p, 1 + i % 3));
        if (i % 9 == 0) tasks.push_back(entry(start + 300, start + 4000, 1 + i % 3));
    }
    tasks.push_back(entry(range.endSeconds() - 1800, std::nullopt, 3));
    ActivityHourTable::Input in = input(range, apps, tasks);
    in.now = range.endSeconds() - 600;
    const auto table = ActivityHourTable::build(in);

    GroupingInput grouping;
    grouping.appActivities = in.appActivities;
    grouping.taskActivities = in.taskActivities;
    grouping.unfilteredTaskActivities = in.taskActivities;
    grouping.projects = holder;
    grouping.dateRange = range;
    grouping.now = in.now;
    const auto root = HierarchicalActivityHolder::makeTree(*OverviewActivityGroupingByProject::sharedInstance(), grouping,
                                                           0, ActivitySortDescriptor::durationPrototype(), nullptr);
    ASSERT_TRUE(root);
    const double cardTotal = root->visibleDuration;
    EXPECT_GT(cardTotal, 0);
    EXPECT_NEAR(table->totalSeconds(Layer::time), cardTotal, 1e-6);
    for (TimeGroupingMode mode : {TimeGroupingMode::hour, TimeGroupingMode::day, TimeGroupingMode::week}) {
        const TimeUnitOutputs out = table->foldTimeUnits(mode, 3, {}, holder);
        ASSERT_TRUE(out.timePerTimeUnit.total);
        EXPECT_NEAR(*out.timePerTimeUnit.total, cardTotal, 1e-6) << int(mode);
    }
}

// ---- Folds ----

TEST(ActivityHourTableTest, AveragesCountBegunDaysOnly)
{
    // Two days; an hour of work at 10:00 on the first.
    const DateRangeHolder twoDays(at(2026, 5, 4, 0), at(2026, 5, 6, 0));
    struct Case {
        const char* name;
        double now;
        std::optional<double> averageAt10;
        int weekdaysWithValue;
        std::optional<double> averagePerDay;
    };
    const std::vector<Case> cases{
        {"second day begun", at(2026, 5, 5, 12), 1800, 2, 1800},
        {"second day not begun", at(2026, 5, 4, 12), 3600, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActivityHourTable::Input in = input(twoDays, {app(at(2026, 5, 4, 10), at(2026, 5, 4, 11), 1)});
        in.now = c.now;
        const auto table = ActivityHourTable::build(in);
        const DateComponentOutputs out = table->foldDateComponents(projects({project(1, 0.25)}), 0);
        const auto hours = valuesOf(out.timePerHourOfDay);
        ASSERT_EQ(hours.size(), 24u);
        EXPECT_EQ(hours[10], c.averageAt10);
        EXPECT_EQ(hours[11].value_or(-1), 0);
        int withValue = 0;
        for (const auto& v : valuesOf(out.timePerDayOfWeek)) withValue += v.has_value();
        EXPECT_EQ(withValue, c.weekdaysWithValue);
        EXPECT_EQ(valuesOf(out.productivityScorePerHourOfDay)[10], 0.25);
        EXPECT_EQ(table->foldTimeUnits(TimeGroupingMode::day, 0, {}, nullptr).timePerTimeUnit.average, c.averagePerDay);
    }
}

TEST(ActivityHourTableTest, NoTimeAndTooManyPeriodsGiveMessages)
{
    const DateRangeHolder tenYears(at(2016, 1, 1, 0), at(2026, 1, 1, 0));
    const auto table = ActivityHourTable::build(input(tenYears, {app(at(2020, 6, 1, 9), at(2020, 6, 1, 10), 1)}));
    EXPECT_EQ(table->hours().size(), size_t(std::llround(tenYears.duration() / 3600)));
    const auto byHour = table->foldTimeUnits(TimeGroupingMode::hour, 0, {}, nullptr);
    ASSERT_TRUE(byHour.timePerTimeUnit.message());
    EXPECT_EQ(*byHour.timePerTimeUnit.message(), ActivityHourTable::tooManyPeriodsMessage());
    EXPECT_FALSE(byHour.timePerTimeUnit.total);
    EXPECT_TRUE(byHour.timePerProject.message());
    const auto byMonth = table->foldTimeUnits(TimeGroupingMode::month, 0, {}, nullptr);
    ASSERT_TRUE(byMonth.timePerTimeUnit.holder.groups());
    EXPECT_EQ(byMonth.timePerTimeUnit.holder.groups()->size(), 120u);
    EXPECT_EQ(byMonth.timePerTimeUnit.total, 3600);
    EXPECT_EQ(table->foldTimeUnits(TimeGroupingMode::day, 0, {}, nullptr).timePerTimeUnit.holder.groups()->size(), 3653u);

    const auto empty = ActivityHourTable::build(input(DateRangeHolder(at(2026, 1, 1, 0), at(2026, 1, 2, 0)), {}));
    const auto none = empty->foldTimeUnits(TimeGroupingMode::hour, 0, {}, nullptr);
    ASSERT_TRUE(none.timePerTimeUnit.message());
    EXPECT_EQ(*none.timePerTimeUnit.message(), GraphEmptyMessage::noData());
    // A range of centuries has no hours to count: the no-data message.
    const auto centuries = ActivityHourTable::build(
        input(DateRangeHolder(at(1900, 1, 1, 0), at(2100, 1, 1, 0)), {app(at(2020, 6, 1, 9), at(2020, 6, 1, 10), 1)}));
    EXPECT_TRUE(centuries->hours().empty());
    EXPECT_EQ(*centuries->foldTimeUnits(TimeGroupingMode::year, 0, {}, nullptr).timePerTimeUnit.message(),
              GraphEmptyMessage::noData());
    const auto components = empty->foldDateComponents(nullptr, 0);
    EXPECT_TRUE(components.timePerHourOfDay.message());
    EXPECT_TRUE(components.productivityScorePerDayOfWeek.message());
    EXPECT_FALSE(components.productivityScoreData.score);
}

TEST(ActivityHourTableTest, StackedHoldersFoldCollapsedProjectsAndKeepApplicationsApart)
{
    const DateRangeHolder day(at(2026, 6, 1, 0), at(2026, 6, 2, 0));
    // 1 > 2 > 3; 4 unknown to the holder.
    const auto holder = projects({project(1, 0), project(2, 0, 1), project(3, 0, 2)});
    const auto table = ActivityHourTable::build(input(day,
                                                      {app(at(2026, 6, 1, 9), at(2026, 6, 1, 10), 1, 7),
                                                       app(at(2026, 6, 1, 10), at(2026, 6, 1, 11), 2, 7),
                                                       app(at(2026, 6, 1, 11), at(2026, 6, 1, 12), 3, 8),
                                                       app(at(2026, 6, 1, 12), at(2026, 6, 1, 13), 4, 8),
                                                       app(at(2026, 6, 1, 13), at(2026, 6, 1, 14), std::nullopt, 9)},
                                                      {entry(at(2026, 6, 1, 15), at(2026, 6, 1, 16), 1)}));
    struct Case {
        const char* name;
        CollapsedProjectsMap collapsed;
        std::map<Item, double> hours;
    };
    const std::vector<Case> cases{
        {"nothing collapsed",
         {},
         {{Item::concrete(1), 2}, {Item::concrete(2), 1}, {Item::concrete(3), 1}, {Item::unassigned(), 2}}},
        {"1 collapsed", {{2, 1}, {3, 1}}, {{Item::concrete(1), 4}, {Item::unassigned(), 2}}},
        {"2 collapsed", {{3, 2}}, {{Item::concrete(1), 2}, {Item::concrete(2), 2}, {Item::unassigned(), 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeUnitOutputs out = table->foldTimeUnits(TimeGroupingMode::day, 0, c.collapsed, holder);
        ASSERT_TRUE(out.timePerProject.groups());
        std::map<Item, double> hours;
        for (const auto& [item, seconds] : out.timePerProject.groups()->front().durations) hours[item] = seconds / 3600;
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(out.timePerProject.groups()->front().total, 6 * 3600);
        std::map<Item, double> apps;
        for (const auto& [item, seconds] : out.timePerApp.groups()->front().durations) apps[item] = seconds / 3600;
        EXPECT_EQ(apps, (std::map<Item, double>{{Item::concrete(7), 2}, {Item::concrete(8), 2}, {Item::concrete(9), 1}}));
    }
}

TEST(ActivityHourTableTest, WeeksStartOnTheLocalesFirstWeekday)
{
    // 2026-06-03 is a Wednesday.
    const DateRangeHolder range(at(2026, 6, 3, 0), at(2026, 6, 10, 0));
    const auto table = ActivityHourTable::build(input(range, {app(at(2026, 6, 3, 9), at(2026, 6, 3, 10), 1)}));
    struct Case {
        QLocale locale;
        QDate firstWeekStart;
        int firstWeekday;  // the locale's first day: Sunday 7, Monday 1
    };
    const std::vector<Case> cases{{QLocale(QLocale::English, QLocale::UnitedStates), QDate(2026, 5, 31), 7},
                                  {QLocale(QLocale::German, QLocale::Germany), QDate(2026, 6, 1), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        ScopedLocale scoped(c.locale);
        const auto out = table->foldTimeUnits(TimeGroupingMode::week, 0, {}, nullptr);
        ASSERT_TRUE(out.timePerTimeUnit.holder.groups());
        EXPECT_EQ(out.timePerTimeUnit.holder.groups()->size(), 2u);
        EXPECT_EQ(out.timePerTimeUnit.holder.groups()->front().group.start.toTimeZone(berlin).date(), c.firstWeekStart);
        // Wednesday's hour lands on the weekday counted from the first day.
        const auto weekdays = valuesOf(table->foldDateComponents(nullptr, 0).timePerDayOfWeek);
        ASSERT_EQ(weekdays.size(), 7u);
        const int wednesday = (3 - c.firstWeekday + 7) % 7;
        EXPECT_EQ(weekdays[size_t(wednesday)], 3600) << "one of the two Wednesdays holds the hour";
    }
}

// ---- The lists on their queue ----

class TimeListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>(double(ReferenceDate::unixSecondsOfReferenceDate) + now);
        Scheduler::install(scheduler);
        queue = std::make_unique<OperationQueue>(QStringLiteral("Data processing queue"), QualityOfService::UserInitiated);
    }
    void TearDown() override
    {
        unitList.reset();
        timeList.reset();
        queue->cancelAllOperations();
        scheduler->drain(60);
        queue.reset();
        Scheduler::reset();
    }
    void makeLists()
    {
        timeList = std::make_unique<TimeGroupedActivityList>();
        timeList->setTimeZone(berlin);
        timeList->prepare(range.asObservable(), projectsRelay.asObservable(), apps.asObservable(), tasks.asObservable(),
                          allows.asObservable(), shift.asObservable(), include.asObservable(), *queue);
        unitList = std::make_unique<TimeUnitGroupedActivityList>();
        unitList->prepare(*timeList, range.asObservable(), mode.asObservable(), projectsRelay.asObservable(),
                          allows.asObservable(), shift.asObservable(), include.asObservable(), collapsed.asObservable(),
                          *queue);
    }
    void settle() { scheduler->drain(60); }
    void setRows(std::vector<AppActivityWithStrings> rows)
    {
        apps.accept(filtered(std::move(rows), range.value()));
    }

    double now = at(2026, 6, 2, 12);
    std::shared_ptr<VirtualScheduler> scheduler;
    std::unique_ptr<OperationQueue> queue;
    rx::BehaviorRelay<DateRangeHolder> range{DateRangeHolder(at(2026, 6, 1, 0), at(2026, 6, 3, 0))};
    rx::BehaviorRelay<std::shared_ptr<const CombinedProjectsHolder>> projectsRelay{projects({project(1, 1)})};
    rx::BehaviorRelay<FilteredTimelineHolder<AppActivityWithStrings>> apps{
        filtered(std::vector<AppActivityWithStrings>{app(at(2026, 6, 1, 9), at(2026, 6, 1, 10), 1)},
                 DateRangeHolder(at(2026, 6, 1, 0), at(2026, 6, 3, 0)))};
    rx::BehaviorRelay<FilteredTimelineHolder<TaskActivity>> tasks{
        filtered(std::vector<TaskActivity>{}, DateRangeHolder(at(2026, 6, 1, 0), at(2026, 6, 3, 0)))};
    rx::BehaviorRelay<bool> allows{true};
    rx::BehaviorRelay<qint64> shift{0};
    rx::BehaviorRelay<bool> include{true};
    rx::BehaviorRelay<TimeGroupingMode> mode{TimeGroupingMode::day};
    rx::BehaviorRelay<CollapsedProjectsMap> collapsed{CollapsedProjectsMap()};
    std::unique_ptr<TimeGroupedActivityList> timeList;
    std::unique_ptr<TimeUnitGroupedActivityList> unitList;
};

TEST_F(TimeListsTest, OnlyTheLatestInputsReachTheMainThreadAndCancelledRunsComeBack)
{
    makeLists();
    Recorder<TimeUnitGraphData> totals(unitList->timePerTimeUnit());
    Recorder<ProductivityScoreData> scores(timeList->productivityScoreData());
    // Three changes before the queue runs: only the last shows.
    setRows({app(at(2026, 6, 1, 9), at(2026, 6, 1, 11), 1)});
    setRows({app(at(2026, 6, 1, 9), at(2026, 6, 1, 12), 1)});
    EXPECT_TRUE(totals.values.empty()) << "nothing is computed on the main thread";
    settle();
    ASSERT_EQ(totals.values.size(), 1u);
    EXPECT_EQ(totals.values.back().total, 3 * 3600);
    ASSERT_EQ(scores.values.size(), 1u);
    EXPECT_EQ(scores.values.back().score, 1.0);

    // The window cancels its queue (a new date range): the latest run is
    // still wanted and comes back.
    setRows({app(at(2026, 6, 1, 9), at(2026, 6, 1, 13), 1)});
    queue->cancelAllOperations();
    settle();
    ASSERT_EQ(totals.values.size(), 2u);
    EXPECT_EQ(totals.values.back().total, 4 * 3600);

    // A new time mode folds again without reading the rows.
    const auto builds = timeList->tableBuilds();
    mode.accept(TimeGroupingMode::hour);
    settle();
    EXPECT_EQ(timeList->tableBuilds(), builds);
    ASSERT_EQ(totals.values.size(), 3u);
    EXPECT_EQ(totals.values.back().timeGroupingMode(), TimeGroupingMode::hour);
    EXPECT_EQ(totals.values.back().holder.groups()->size(), 48u);
}

TEST_F(TimeListsTest, UnchangedOutputsAreNotResentButAProjectsChangeResendsTheScore)
{
    makeLists();
    settle();
    Recorder<GraphDataHolder<DateComponentGrouper>> hours(timeList->timePerHourOfDay());
    Recorder<GraphDataHolder<DateComponentGrouper>> productivity(timeList->productivityScorePerHourOfDay());
    Recorder<ProductivityScoreData> scores(timeList->productivityScoreData());
    Recorder<StackedGraphDataHolder> stacked(unitList->timePerProject());
    ASSERT_EQ(hours.values.size(), 1u) << "the latest value is replayed";

    // The same rows again (a new snapshot): nothing differs, nothing is sent.
    setRows({app(at(2026, 6, 1, 9), at(2026, 6, 1, 10), 1)});
    settle();
    EXPECT_EQ(hours.values.size(), 1u);
    EXPECT_EQ(scores.values.size(), 1u);
    EXPECT_EQ(stacked.values.size(), 1u);

    // New ratings: the score data goes out again (the tile rates the time
    // with them), the per-hour productivity changes, the time charts do not.
    const auto builds = timeList->tableBuilds();
    projectsRelay.accept(projects({project(1, -1)}));
    settle();
    EXPECT_EQ(timeList->tableBuilds(), builds) << "a projects change folds the table again";
    EXPECT_EQ(hours.values.size(), 1u);
    ASSERT_EQ(scores.values.size(), 2u);
    EXPECT_EQ(scores.values.back().score, -1.0);
    ASSERT_EQ(productivity.values.size(), 2u);
    EXPECT_EQ(valuesOf(productivity.values.back())[9], -1.0);
    EXPECT_EQ(stacked.values.size(), 1u);

    // The same ratings in a new holder still resend the score data.
    projectsRelay.accept(projects({project(1, -1)}));
    settle();
    EXPECT_EQ(scores.values.size(), 3u);
    EXPECT_EQ(productivity.values.size(), 2u);
}

TEST_F(TimeListsTest, TheTimeEntryFlagAndTheHourShiftReachTheOutputs)
{
    tasks.accept(filtered(std::vector<TaskActivity>{entry(at(2026, 6, 2, 2), at(2026, 6, 2, 3), std::nullopt)},
                          range.value()));
    makeLists();
    Recorder<TimeUnitGraphData> totals(unitList->timePerTimeUnit());
    settle();
    ASSERT_FALSE(totals.values.empty());
    EXPECT_EQ(totals.values.back().total, 2 * 3600);
    EXPECT_EQ(valuesOf(totals.values.back().holder), (std::vector<std::optional<double>>{3600, 3600}));

    shift.accept(4);  // the entry at 02:00 belongs to the first day now
    settle();
    EXPECT_EQ(valuesOf(totals.values.back().holder), (std::vector<std::optional<double>>{0, 7200, 0}));

    allows.accept(false);
    settle();
    EXPECT_EQ(totals.values.back().total, 3600);
}

// ---- Providers ----

TEST_F(TimeListsTest, AveragePerUnitProviderSwitchesToTheChosenSource)
{
    makeLists();
    rx::BehaviorRelay<AveragePerUnitProvider::ChartType> chartType{AveragePerUnitProvider::ChartType::time};
    rx::BehaviorRelay<AveragePerUnitProvider::TimeMode> timeMode{AveragePerUnitProvider::TimeMode::hourOfDay};
    AveragePerUnitProvider provider(*timeList, chartType.asObservable(), timeMode.asObservable());
    PerformanceLogger::resetForTesting();
    charts::BarChartView view;
    int updates = 0;
    rx::DisposeBag bag;
    provider.chartData()
        .subscribe([&](const ChartUpdate& update) {
            ++updates;
            update(view);
        })
        .disposed(bag);
    settle();
    const auto entries = [&] {
        return view.barData() && !view.barData()->dataSets().empty() ? view.barData()->dataSets().front()->entryCount() : 0;
    };
    ASSERT_GE(updates, 1);
    EXPECT_EQ(entries(), 24);
    EXPECT_EQ(view.leftAxis().axisMinimum(), 0);
    EXPECT_TRUE(PerformanceLogger::loggedEventNamesForTesting().contains(QStringLiteral("AveragePerUnitProvider.chartData")));

    const int before = updates;
    chartType.accept(AveragePerUnitProvider::ChartType::productivityScore);
    EXPECT_EQ(updates, before + 1) << "the new source replays its holder at once";
    EXPECT_EQ(view.leftAxis().axisMinimum(), -1);
    timeMode.accept(AveragePerUnitProvider::TimeMode::dayOfWeek);
    EXPECT_EQ(entries(), 7);

    // The dropped sources no longer reach the chart.
    const int afterSwitch = updates;
    projectsRelay.accept(projects({project(1, 0.5)}));
    settle();
    EXPECT_EQ(updates, afterSwitch + 1) << "only the weekday productivity source changed";
    setRows({app(at(2026, 6, 1, 9), at(2026, 6, 1, 10), 1), app(at(2026, 6, 1, 15), at(2026, 6, 1, 16), 1)});
    settle();
    EXPECT_EQ(updates, afterSwitch + 1) << "the hour-of-day time source is no longer followed";

    // The title tables of the menus.
    EXPECT_EQ(titleOf(AveragePerUnitProvider::ChartType::time), QStringLiteral("Average Time Spent"));
    EXPECT_EQ(titleOf(AveragePerUnitProvider::TimeMode::dayOfWeek), QStringLiteral("Day of Week"));
    EXPECT_EQ(titleOf(TimeGroupingMode(7)), QStringLiteral("Year"));
    EXPECT_EQ(caseOf<LargeChartType>(2), LargeChartType::productivityScore);
    EXPECT_EQ(caseOf<LargeChartType>(3), std::nullopt);
}

TEST_F(TimeListsTest, LargeChartProviderFollowsTheLatestChartType)
{
    makeLists();
    rx::BehaviorRelay<std::shared_ptr<const ApplicationsHolder>> applications{std::make_shared<ApplicationsHolder>()};
    rx::BehaviorRelay<LargeChartType> chartType{LargeChartType::timePerProject};
    LargeChartProvider provider(projectsRelay.asObservable(), applications.asObservable());
    provider.prepare(chartType.asObservable(), *unitList);
    charts::BarChartView view;
    rx::DisposeBag bag;
    int updates = 0;
    provider.chartData()
        .subscribe([&](const ChartUpdate& update) {
            ++updates;
            update(view);
        })
        .disposed(bag);
    PerformanceLogger::resetForTesting();
    settle();
    ASSERT_TRUE(view.barData());
    EXPECT_EQ(view.leftAxis().axisMinimum(), 0);
    const QStringList events = PerformanceLogger::loggedEventNamesForTesting();
    EXPECT_TRUE(events.contains(QStringLiteral("CustomizableChartController.combinedChartData.timePerProject")));
    EXPECT_FALSE(events.contains(QStringLiteral("CustomizableChartController.combinedChartData.timePerApp")))
        << "only the chosen chart type is built";
    chartType.accept(LargeChartType::productivityScore);
    EXPECT_EQ(view.leftAxis().axisMinimum(), -1.1);
    // New applications reach only the stacked charts: the productivity
    // chart is not rebuilt.
    const int before = updates;
    applications.accept(std::make_shared<ApplicationsHolder>());
    EXPECT_EQ(updates, before);
    chartType.accept(LargeChartType::timePerApp);
    EXPECT_EQ(updates, before + 1);
    EXPECT_EQ(view.leftAxis().axisMinimum(), 0);
    ASSERT_TRUE(view.barData());
    EXPECT_EQ(view.barData()->dataSets().front()->entryCount(), 2) << "one bar per day";
}

}  // namespace
