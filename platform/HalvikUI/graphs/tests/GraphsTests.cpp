#include "HalvikUI/Appearance.h"
#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/ChartOverlays.h"
#include "HalvikUI/graphs/PieChartViewController.h"

#include "HalvikDatabase/values/DurationFormatter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QLocale>
#include <QMouseEvent>

#include <cmath>

namespace {

using Item = ItemDurations::Item;

// A restored default locale.
struct ScopedLocale {
    explicit ScopedLocale(const QString& name) : previous(QLocale()) { QLocale::setDefault(QLocale(name)); }
    ~ScopedLocale() { QLocale::setDefault(previous); }
    QLocale previous;
};

QByteArray pngIcon(QColor color)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::shared_ptr<const Application> application(qint64 id, std::optional<QString> title, QByteArray icon = {},
                                               QColor color = QColor(0x10, 0x20, 0x30))
{
    auto app = std::make_shared<Application>();
    app->id = Identifier<Application>(id);
    app->title = std::move(title);
    app->icon = std::move(icon);
    app->color = color;
    return app;
}

FlatGroupPointer appGroup(double duration, std::shared_ptr<const Application> app)
{
    auto group = std::make_shared<FlatActivityGroup>();
    group->nodeType.mode = FlatAppActivityGroupingMode::application;
    group->nodeType.application = std::move(app);
    group->totalDuration = duration;
    return group;
}

// The pie set an update puts on a view.
struct AppliedPie {
    charts::PieChartView view;
    charts::PieChartDataSet* set = nullptr;
    explicit AppliedPie(const PieChartUpdate& update)
    {
        update(view);
        if (auto* data = view.pieData()) set = data->pieDataSet();
    }
    std::vector<double> values() const
    {
        std::vector<double> result;
        for (int i = 0; set && i < set->entryCount(); ++i) result.push_back(set->entry(i)->y);
        return result;
    }
    charts::PieEntry& slice(int i) const { return *set->pieEntry(i); }
};

std::optional<FlatActivityHolder::List> listOf(std::vector<FlatGroupPointer> groups)
{
    FlatActivityHolder::List list;
    list.items = std::move(groups);
    return list;
}

// The bar set an update puts on a view.
struct AppliedBars {
    charts::BarChartView view;
    charts::BarChartDataSet* set = nullptr;
    explicit AppliedBars(const ChartUpdate& update)
    {
        configureDashboardChartView(view);
        update(view);
        if (view.data()) set = dynamic_cast<charts::BarChartDataSet*>(view.data()->dataSet(0));
    }
    std::vector<double> yValues(int entry) const { return set->barEntry(entry)->yValues(); }
};

TimeGrouper::Group day(int index)
{
    const QDateTime start(QDate(2026, 3, 2).addDays(index), QTime(0, 0), QTimeZone::utc());
    return TimeGrouper(TimeGroupingMode::day, QTimeZone::utc()).group(start);
}

StackedGraphDataHolder stacked(std::vector<std::pair<std::map<Item, double>, double>> days)
{
    StackedGraphDataHolder holder;
    holder.grouper = TimeGrouper(TimeGroupingMode::day, QTimeZone::utc());
    std::vector<StackedGraphDataHolder::Group> groups;
    for (size_t i = 0; i < days.size(); ++i) groups.push_back({day(int(i)), days[i].first, days[i].second});
    holder.contents = groups;
    return holder;
}

std::shared_ptr<const CombinedProjectsHolder> projectsHolder()
{
    std::vector<Project> projects;
    for (auto [id, title, color] : {std::tuple{1, "Alpha", QColor(Qt::red)}, std::tuple{2, "Beta", QColor(Qt::blue)}}) {
        Project p;
        p.id = Identifier<Project>(id);
        p.title = QString::fromUtf8(title);
        p.color = color;
        projects.push_back(p);
    }
    return CombinedProjectsHolder::make(projects, {});
}

}  // namespace

// MARK: - Formatters and values

TEST(ChartFormatters, ZeroLabelsAreEmptyOnlyInsideTheChart)
{
    const charts::ViewPort viewPort;
    const DurationValueFormatter largest(true);
    const DurationValueFormatter full(false);
    EXPECT_EQ(largest.text(0, nullptr, 0, &viewPort), QString());
    EXPECT_EQ(full.text(0, nullptr, 0, nullptr), DurationFormatter(DurationFormatter::Style::abbreviated).format(0));
    EXPECT_EQ(largest.text(5400, nullptr, 0, &viewPort),
              DurationFormatter(DurationFormatter::Style::largestComponent).format(5400));
    EXPECT_EQ(full.text(5400, nullptr, 0, &viewPort), DurationFormatter(DurationFormatter::Style::abbreviated).format(5400));
    EXPECT_EQ(full.text(NAN, nullptr, 0, nullptr), QString());

    const ProductivityScoreValueFormatter score;
    EXPECT_EQ(score.text(0, nullptr, 0, &viewPort), QString());
    EXPECT_EQ(score.text(0, nullptr, 0, nullptr), QStringLiteral("0%"));
    EXPECT_EQ(score.text(0.734, nullptr, 0, &viewPort), QStringLiteral("73%"));
    EXPECT_EQ(formatProductivityScore(INFINITY), QString());
}

TEST(ChartFormatters, XAxisLabelsByTruncatedIndex)
{
    std::vector<XAxisDateFormatter::GroupPointer> groups;
    for (int i = 0; i < 3; ++i) groups.push_back(std::make_shared<TimeGrouper::Group>(day(i)));
    const XAxisDateFormatter formatter(groups);
    const charts::XAxis axis;
    const struct {
        double x;
        int group;  // -1: empty
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {2.9, 2}, {-0.5, 0}, {3, -1}, {-1, -1}, {NAN, -1}, {1e30, -1}};
    for (const auto& c : cases) {
        const QString expected = c.group < 0 ? QString() : groups[size_t(c.group)]->shortLabel();
        EXPECT_EQ(formatter.text(c.x, &axis), expected) << c.x;
    }
    // Without an axis (the overlays): the long label.
    EXPECT_EQ(formatter.text(1, nullptr), groups[1]->longLabel());
    EXPECT_NE(groups[1]->longLabel(), groups[1]->shortLabel());
}

TEST(ChartFormatters, HourLabelsFollowTheLocalesClock)
{
    const charts::XAxis axis;
    {
        ScopedLocale locale(QStringLiteral("en_US"));
        EXPECT_TRUE(DateComponentGroupingModes::localeUsesAMPM(QLocale()));
        const DateComponentValueFormatter hours(DateComponentGroupingMode::hourOfDay);
        EXPECT_TRUE(hours.shouldUseAMPMHourFormat);
        EXPECT_EQ(hours.text(18, &axis), QStringLiteral("6 PM"));
        EXPECT_EQ(hours.text(18.7, nullptr), QStringLiteral("6:00 PM – 7:00 PM"));
    }
    {
        ScopedLocale locale(QStringLiteral("de_DE"));
        const DateComponentValueFormatter hours(DateComponentGroupingMode::hourOfDay);
        EXPECT_FALSE(hours.shouldUseAMPMHourFormat);
        EXPECT_EQ(hours.text(18, &axis), QStringLiteral("18:00"));
        EXPECT_EQ(hours.text(24, &axis), QString());
        const DateComponentValueFormatter weekdays(DateComponentGroupingMode::dayOfWeek);
        // German weeks start on Monday.
        EXPECT_EQ(weekdays.text(0, nullptr), QStringLiteral("Montag"));
        EXPECT_EQ(weekdays.text(7, nullptr), QString());
    }
    // The marker may lead the pattern.
    EXPECT_TRUE(DateComponentGroupingModes::localeUsesAMPM(QLocale(QStringLiteral("ko_KR"))));
}

TEST(GraphValues, ScoreColoursAndPeriods)
{
    EXPECT_EQ(colorForProductivityScore(-1), QColor(0xe0, 0x4f, 0x4a));
    EXPECT_EQ(colorForProductivityScore(-3), QColor(0xe0, 0x4f, 0x4a));
    EXPECT_EQ(colorForProductivityScore(0), QColor(0xa8, 0xad, 0xb4));
    EXPECT_EQ(colorForProductivityScore(NAN), QColor(0xa8, 0xad, 0xb4));
    EXPECT_EQ(colorForProductivityScore(1), QColor(0x3f, 0xb9, 0x5a));

    const TimeGrouper weeks(TimeGroupingMode::week, QTimeZone::utc());
    ScopedLocale locale(QStringLiteral("de_DE"));
    const auto groups = weeks.groups(QDateTime(QDate(2026, 3, 4), QTime(12, 0), QTimeZone::utc()),
                                     QDateTime(QDate(2026, 3, 20), QTime(0, 0), QTimeZone::utc()));
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].start.date(), QDate(2026, 3, 2));
    EXPECT_EQ(groups[2].end.date(), QDate(2026, 3, 23));

    const QImage dot = ColorDrawingHelper::imageWithDotOf(Qt::red, 24, 2);
    EXPECT_EQ(dot.size(), QSize(48, 48));
    EXPECT_EQ(dot.pixelColor(24, 20).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(dot.pixelColor(2, 2).alpha(), 0);
    EXPECT_LT(desaturated(Qt::red, 0.8).hslSaturationF(), 0.81);
    EXPECT_GT(desaturated(Qt::red, 0.8).hslSaturationF(), 0.79);
}

// MARK: - Pies

TEST(PieFromActivityHolder, SlicesOtherAndMessages)
{
    // No list, or no groups: the message.
    for (const auto& list : {std::optional<FlatActivityHolder::List>(), listOf({})}) {
        AppliedPie pie(PieChartDataSetBuilder::fromActivityHolder(list, nullptr, 50, 0.005));
        EXPECT_EQ(pie.view.data(), nullptr);
        EXPECT_EQ(pie.view.noDataText, GraphEmptyMessage::noData());
    }

    struct Case {
        const char* name;
        std::vector<double> durations;
        int maxSlices;
        std::vector<double> values;  // the last one is "(Other)" when there are more groups
    };
    const Case cases[] = {
        {"sixty equal", std::vector<double>(60, 100), 50, [] {
             std::vector<double> v(50, 100);
             v.push_back(1000);
             return v;
         }()},
        {"one big, ten tiny", {99900, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 50, {99900, 100}},
        {"no slices allowed", {30, 20, 10}, 0, {60}},
        {"all zero", {0, 0, 0}, 50, {0, 0, 0}},
        // A duration that is not a number is never kept and counts 0; the
        // groups not kept are summed once each (the list need not be sorted).
        {"not a number, unsorted", {500, NAN, 2, 400}, 3, {500, 402}},
    };
    for (const Case& c : cases) {
        std::vector<FlatGroupPointer> groups;
        for (size_t i = 0; i < c.durations.size(); ++i)
            groups.push_back(appGroup(c.durations[i], application(qint64(i + 1), QStringLiteral("App %1").arg(i))));
        AppliedPie pie(PieChartDataSetBuilder::fromActivityHolder(listOf(groups), nullptr, c.maxSlices, 0.005));
        ASSERT_TRUE(pie.set) << c.name;
        EXPECT_EQ(pie.values(), c.values) << c.name;
        const bool hasOther = c.values.size() < c.durations.size() || c.maxSlices == 0;
        if (hasOther) {
            EXPECT_EQ(pie.slice(pie.set->entryCount() - 1).label, otherChartLabel()) << c.name;
            EXPECT_EQ(pie.set->color(pie.set->entryCount() - 1), Appearance::colors::otherInChart()) << c.name;
        }
        EXPECT_FALSE(pie.set->label) << c.name;
        EXPECT_FALSE(pie.set->drawValues);
        EXPECT_EQ(pie.set->sliceSpace, 1);
        EXPECT_FALSE(pie.view.drawEntryLabelsEnabled);
    }
}

TEST(PieFromActivityHolder, IconsBySharedAndDecodedOnce)
{
    ChartBuildersState::resetForTesting();
    const QByteArray icon = pngIcon(Qt::green);
    // Shares: 0.06 exactly, 0.03 exactly, just above 0.06, the rest.
    const double total = 10000;
    const std::vector<double> durations{600, 300, 601, total - 1501};
    std::vector<FlatGroupPointer> groups;
    std::vector<std::shared_ptr<const Application>> apps;
    for (size_t i = 0; i < durations.size(); ++i) {
        apps.push_back(application(qint64(i + 1), QStringLiteral("App"), icon, QColor(10, 20, int(i))));
        groups.push_back(appGroup(durations[i], apps.back()));
    }
    auto broken = application(9, QStringLiteral("Broken"), QByteArray("not an image"));
    groups.push_back(appGroup(0, broken));
    for (int round = 0; round < 2; ++round) {
        AppliedPie pie(PieChartDataSetBuilder::fromActivityHolder(listOf(groups), nullptr, 50, 0));
        ASSERT_EQ(pie.set->entryCount(), 5);
        EXPECT_EQ(pie.slice(0).iconSize, QSizeF(12, 12));
        EXPECT_EQ(pie.slice(1).iconSize, QSizeF(0, 0));
        EXPECT_TRUE(pie.slice(1).icon);  // kept, not drawn
        EXPECT_EQ(pie.slice(2).iconSize, QSizeF(16, 16));
        EXPECT_FALSE(pie.slice(4).icon);
        EXPECT_EQ(pie.set->color(2), QColor(10, 20, 2));
        EXPECT_EQ(pie.slice(0).label, QStringLiteral("App"));
    }
    // Each application's data is decoded once, whatever the number of pies.
    EXPECT_EQ(ChartBuildersState::decodedIconCountForTesting(), 5);
}

TEST(PieFromProjects, LabelsColoursAndFilters)
{
    const auto projects = projectsHolder();
    for (const auto& [p, d] : {std::pair{projects, std::optional<ItemDurations>()},
                               std::pair{std::shared_ptr<const CombinedProjectsHolder>(), std::optional(ItemDurations({{1, 5}}, 5))},
                               std::pair{projects, std::optional(ItemDurations({{1, 0}}, 0, 0.0))}}) {
        AppliedPie pie(PieChartDataSetBuilder::fromProjects(p, d, 50, 0.005));
        EXPECT_EQ(pie.view.data(), nullptr);
    }

    AppliedPie unassigned(PieChartDataSetBuilder::fromProjects(projects, ItemDurations({}, 50, 50.0), 50, 0.005));
    ASSERT_EQ(unassigned.values(), std::vector<double>{50});
    EXPECT_EQ(unassigned.slice(0).label, unassignedProjectTitle());
    EXPECT_EQ(unassigned.set->color(0), Appearance::colors::unassignedProject());

    // Unknown project 7: label "" and the unassigned colour; zero durations
    // never count; ties keep the order of the keys.
    AppliedPie mixed(PieChartDataSetBuilder::fromProjects(
        projects, ItemDurations({{2, 30}, {1, 30}, {7, 10}, {3, 0}}, 80, 10.0), 2, 0.005));
    EXPECT_EQ(mixed.values(), (std::vector<double>{30, 30, 20}));
    EXPECT_EQ(mixed.slice(0).label, QStringLiteral("Alpha"));
    EXPECT_EQ(mixed.set->color(0), QColor(Qt::red));
    EXPECT_EQ(mixed.slice(2).label, otherChartLabel());

    AppliedPie unknown(PieChartDataSetBuilder::fromProjects(projects, ItemDurations({{7, 10}}, 10), 50, 0.005));
    EXPECT_EQ(unknown.slice(0).label, QString());
    EXPECT_EQ(unknown.set->color(0), Appearance::colors::unassignedProject());
}

// MARK: - Stacked bars

TEST(StackedTimeChart, SegmentsByTotalWithOtherBelowOnePercentOfTheLargestGroup)
{
    const Item a = Item::concrete(1);
    const Item b = Item::concrete(2);
    const double h = 3600;
    // Day 1: A 10 h, B 3 min (below 1 % of 10 h 3 min); day 2: A 2 h. The
    // total kind never shows.
    AppliedBars bars(makeStackedTimeChart(
        stacked({{{{a, 10 * h}, {b, 180}, {Item::total(), 99 * h}}, 10 * h + 180}, {{{a, 2 * h}}, 2 * h}}),
        LargeChartType::timePerProject, true, projectsHolder(), nullptr));
    ASSERT_TRUE(bars.set);
    EXPECT_EQ(bars.yValues(0), (std::vector<double>{10 * h, 0, 180}));
    EXPECT_EQ(bars.yValues(1), (std::vector<double>{2 * h, 0, 0}));
    EXPECT_EQ(bars.set->stackLabels, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta"), otherChartLabel()}));
    EXPECT_EQ(bars.set->colors(), (std::vector<QColor>{Qt::red, Qt::blue, Appearance::colors::otherInChart()}));
    EXPECT_TRUE(bars.set->showsOnlyStackSums);
    EXPECT_FALSE(bars.set->label);
    // Styled large: values drawn with the largest component, axis from 0.
    EXPECT_TRUE(bars.set->drawValues);
    EXPECT_TRUE(bars.view.leftAxis().drawZeroLine);
    EXPECT_EQ(bars.view.leftAxis().axisMinimum(), 0);
    EXPECT_FALSE(bars.view.leftAxis().axisMaximum());
    auto* formatter = dynamic_cast<const DurationValueFormatter*>(bars.set->valueFormatter().get());
    ASSERT_TRUE(formatter);
    EXPECT_TRUE(formatter->onlyIncludeLargestComponent);
    ASSERT_TRUE(dynamic_cast<const XAxisDateFormatter*>(bars.view.xAxis().valueFormatter().get()));
    EXPECT_EQ(bars.view.xAxis().valueFormatter()->text(1, &bars.view.xAxis()), day(1).shortLabel());
    EXPECT_DOUBLE_EQ(static_cast<charts::BarChartData*>(bars.view.data().get())->barWidth, 0.85);

    // Exactly 1 % stays a segment; unassigned time gets its title and colour.
    AppliedBars edge(makeStackedTimeChart(stacked({{{{a, 9900}, {Item::unassigned(), 100}}, 10000}}),
                                          LargeChartType::timePerProject, false, projectsHolder(), nullptr));
    EXPECT_EQ(edge.yValues(0), (std::vector<double>{9900, 100, 0}));
    EXPECT_EQ(edge.set->stackLabels[1], unassignedProjectTitleWithoutParentheses());
    EXPECT_EQ(edge.set->color(1), Appearance::colors::unassignedProject());
    EXPECT_FALSE(edge.set->drawValues);
}

TEST(StackedTimeChart, ApplicationsMessagesAndEmptyData)
{
    ChartBuildersState::resetForTesting();
    auto apps = std::make_shared<ApplicationsHolder>();
    auto named = application(1, QStringLiteral("Editor"), pngIcon(Qt::blue));
    auto bundleOnly = application(2, std::nullopt);
    std::const_pointer_cast<Application>(bundleOnly)->bundleIdentifier = QStringLiteral("org.example.tool");
    auto nothing = application(3, std::nullopt);
    for (const auto& app : {named, bundleOnly, nothing}) apps->applicationsByID[app->id] = app;
    AppliedBars bars(makeStackedTimeChart(
        stacked({{{{Item::concrete(1), 30}, {Item::concrete(2), 20}, {Item::concrete(3), 10}, {Item::concrete(4), 5}}, 65}}),
        LargeChartType::timePerApp, true, nullptr, apps));
    EXPECT_EQ(bars.set->stackLabels, (QStringList{QStringLiteral("Editor"), QStringLiteral("org.example.tool"), QString(),
                                                  QString(), otherChartLabel()}));
    auto* withImages = dynamic_cast<BarChartDataSetWithImages*>(bars.set);
    ASSERT_TRUE(withImages);
    ASSERT_EQ(withImages->images.size(), 4u);
    EXPECT_TRUE(withImages->images[0]);
    EXPECT_FALSE(withImages->images[1]);
    auto copy = std::dynamic_pointer_cast<BarChartDataSetWithImages>(withImages->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->images.size(), 4u);

    // A message: the no-data text and no data.
    StackedGraphDataHolder message;
    message.contents = QStringLiteral("Nothing tracked");
    AppliedBars none(makeStackedTimeChart(message, LargeChartType::timePerApp, true, nullptr, apps));
    EXPECT_EQ(none.view.data(), nullptr);
    EXPECT_EQ(none.view.noDataText, QStringLiteral("Nothing tracked"));

    // Data without groups: a chart with no entries, not the message.
    AppliedBars empty(makeStackedTimeChart(stacked({}), LargeChartType::productivityScore, true, nullptr, nullptr));
    ASSERT_TRUE(empty.view.data());
    EXPECT_EQ(empty.view.data()->dataSetCount(), 1);
    EXPECT_EQ(empty.view.data()->entryCount(), 0);
    EXPECT_TRUE(empty.set->stackLabels.isEmpty());
}

// MARK: - Grouped bars

TEST(GroupedBarChart, ValuesColoursAndStyles)
{
    GraphDataHolder<DateComponentGrouper> hours;
    hours.grouper = DateComponentGrouper(DateComponentGroupingMode::hourOfDay);
    std::vector<GraphDataHolder<DateComponentGrouper>::Group> groups;
    for (const auto& group : hours.grouper.allGroups())
        groups.push_back({group, group.component == 3 ? std::nullopt : std::optional(double(group.component) / 24)});
    hours.contents = groups;

    AppliedBars time(makeGroupedBarChart(hours, {ChartStyle::ContentType::time, ChartStyle::Size::small},
                                         BarChartFactory::bar()));
    ASSERT_EQ(time.set->entryCount(), 24);
    EXPECT_EQ(time.set->entry(3)->y, 0);
    EXPECT_EQ(time.set->colors(), std::vector<QColor>{Appearance::colors::chartContents()});
    EXPECT_EQ(time.view.xAxis().granularity(), 6);
    EXPECT_TRUE(time.view.xAxis().granularityEnabled);
    EXPECT_TRUE(dynamic_cast<const DateComponentValueFormatter*>(time.view.xAxis().valueFormatter().get()));
    EXPECT_FALSE(time.set->drawValues);
    EXPECT_TRUE(time.view.leftAxis().drawZeroLine);
    std::vector<double> labelled;
    time.view.resize(400, 120);
    for (const auto& label : time.view.xAxisLabels()) labelled.push_back(label.x);
    EXPECT_EQ(labelled, (std::vector<double>{0, 6, 12, 18}));

    AppliedBars scores(makeGroupedBarChart(hours, {ChartStyle::ContentType::productivityScore, ChartStyle::Size::small},
                                           BarChartFactory::bar()));
    EXPECT_EQ(scores.set->color(3), colorForProductivityScore(0));
    EXPECT_EQ(scores.set->color(12), colorForProductivityScore(0.5));
    EXPECT_EQ(scores.view.leftAxis().axisMinimum(), -1);
    EXPECT_EQ(scores.view.leftAxis().axisMaximum(), 1);

    // The large productivity chart per period: −1.1 to 1.1, values drawn.
    GraphDataHolder<TimeGrouper> days;
    days.grouper = TimeGrouper(TimeGroupingMode::day, QTimeZone::utc());
    days.contents = std::vector<GraphDataHolder<TimeGrouper>::Group>{{day(0), 0.5}, {day(1), -0.25}, {day(2), {}}};
    AppliedBars large(makeGroupedBarChart(days, {ChartStyle::ContentType::productivityScore, ChartStyle::Size::large},
                                          BarChartFactory::bar()));
    EXPECT_EQ(large.view.leftAxis().axisMinimum(), -1.1);
    EXPECT_EQ(large.view.leftAxis().axisMaximum(), 1.1);
    EXPECT_TRUE(large.set->drawValues);
    EXPECT_TRUE(dynamic_cast<const ProductivityScoreValueFormatter*>(large.set->valueFormatter().get()));

    // Small time-grouped: only the first and the last bars are labelled;
    // hourly grouping labels hours of the day.
    days.grouper = TimeGrouper(TimeGroupingMode::hour, QTimeZone::utc());
    AppliedBars small(makeGroupedBarChart(days, {ChartStyle::ContentType::time, ChartStyle::Size::small},
                                          BarChartFactory::bar()));
    EXPECT_EQ(small.view.xAxis().granularity(), 2);
    EXPECT_TRUE(dynamic_cast<const DateComponentValueFormatter*>(small.view.xAxis().valueFormatter().get()));
    EXPECT_TRUE(small.view.xAxis().avoidFirstLastClipping);

    // No groups: no entries, not the message.
    days.contents = std::vector<GraphDataHolder<TimeGrouper>::Group>{};
    AppliedBars empty(makeGroupedBarChart(days, {ChartStyle::ContentType::time, ChartStyle::Size::small},
                                          BarChartFactory::bar()));
    ASSERT_TRUE(empty.view.data());
    EXPECT_EQ(empty.view.data()->entryCount(), 0);
}

// MARK: - Controllers

TEST(ChartControllers, LoadedChartsShowTheNoDataMessageAndIgnoreClicks)
{
    ChartController<OverlayBarChartView> bars;
    bars.loadViewIfNeeded();
    OverlayBarChartView& barView = *bars.chartView();
    EXPECT_EQ(bars.view(), &barView);
    EXPECT_EQ(barView.noDataText, GraphEmptyMessage::noData());
    EXPECT_EQ(barView.noDataFont, Appearance::fonts::smallChartNoData());
    EXPECT_EQ(barView.noDataTextAlignment, Qt::AlignCenter);
    EXPECT_FALSE(barView.legend().enabled);
    EXPECT_FALSE(barView.xAxis().drawLabels);
    EXPECT_EQ(barView.leftAxis().axisMinimum(), 0);

    auto pie = std::make_unique<PieChartViewController>();
    pie->loadViewIfNeeded();
    OverlayPieChartView& pieView = *pie->pieChartView();
    EXPECT_EQ(pieView.noDataText, GraphEmptyMessage::noData());
    EXPECT_DOUBLE_EQ(pieView.holeRadiusPercent, 0.42);
    pie->applier()(PieChartDataSetBuilder::fromProjects(projectsHolder(), ItemDurations({{1, 10}, {2, 30}}, 40), 50, 0));
    ASSERT_TRUE(pieView.data());
    pieView.resize(200, 200);
    const QPointF inSlice = pieView.markerPosition({0, 0, 0, -1, 0});
    QMouseEvent press(QEvent::MouseButtonPress, inSlice, inSlice, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, inSlice + QPointF(30, 30), inSlice, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inSlice, inSlice, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pieView, &press);
    QCoreApplication::sendEvent(&pieView, &move);
    QCoreApplication::sendEvent(&pieView, &release);
    EXPECT_FALSE(pieView.highlighted());
    EXPECT_EQ(pieView.rotationAngle, 0);

    // An update after the controller is gone does nothing.
    auto apply = pie->applier();
    pie.reset();
    apply(pieMessageUpdate(QStringLiteral("late")));
}
