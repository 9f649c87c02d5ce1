#include "HalvikUI/graphs/ChartProviders.h"

#include "HalvikDatabase/Support.h"
#include "foundation/Localization.h"

// ---- Titles ----

std::vector<TimeGroupingMode> TitleableTraits<TimeGroupingMode>::allCases()
{
    return {TimeGroupingMode::hour, TimeGroupingMode::day, TimeGroupingMode::week, TimeGroupingMode::month,
            TimeGroupingMode::year};
}

QString TitleableTraits<TimeGroupingMode>::title(TimeGroupingMode mode)
{
    switch (int(mode)) {
    case 0:
        return L("Hour", "Charts: Time Grouping: Option to group data by hour");
    case 1:
        return L("Day", "Charts: Time Grouping: Option to group data by day");
    case 2:
        return L("Week", "Charts: Time Grouping: Option to group data by week");
    case 3:
        return L("Month", "Charts: Time Grouping: Option to group data by month");
    default:
        return L("Year", "Charts: Time Grouping: Option to group data by year");
    }
}

QString shortTitle(TimeGroupingMode mode)
{
    switch (int(mode)) {
    case 0:
        return L("hour", "Charts: Time Grouping: The unit hour inside a sentence, as in \"Time per hour\".");
    case 1:
        return L("day", "Charts: Time Grouping: The unit day inside a sentence, as in \"Time per day\".");
    case 2:
        return L("week", "Charts: Time Grouping: The unit week inside a sentence, as in \"Time per week\".");
    case 3:
        return L("month", "Charts: Time Grouping: The unit month inside a sentence, as in \"Time per month\".");
    default:
        return L("year", "Charts: Time Grouping: The unit year inside a sentence, as in \"Time per year\".");
    }
}

std::vector<LargeChartType> TitleableTraits<LargeChartType>::allCases()
{
    return {LargeChartType::timePerProject, LargeChartType::timePerApp, LargeChartType::productivityScore};
}

QString TitleableTraits<LargeChartType>::title(LargeChartType type)
{
    switch (type) {
    case LargeChartType::timePerProject:
        return L("Time per Project", "Charts: Chart Type: Option to show time spent per project in the overview chart");
    case LargeChartType::timePerApp:
        return L("Time per App", "Charts: Chart Type: Option to show time spent per app in the overview chart");
    case LargeChartType::productivityScore:
        break;
    }
    return L("Productivity Score", "Charts: Chart Type: Option to show productivity score in the overview chart");
}

std::vector<AveragePerUnitProvider::ChartType> TitleableTraits<AveragePerUnitProvider::ChartType>::allCases()
{
    return {AveragePerUnitProvider::ChartType::time, AveragePerUnitProvider::ChartType::productivityScore};
}

QString TitleableTraits<AveragePerUnitProvider::ChartType>::title(AveragePerUnitProvider::ChartType type)
{
    if (type == AveragePerUnitProvider::ChartType::time)
        return L("Average Time Spent",
                 "Charts: Average Chart: Option to show average time spent per hour/day in the overview chart");
    return L("Productivity Score",
             "Charts: Average Chart: Option to show average productivity score per hour/day in the overview chart");
}

std::vector<AveragePerUnitProvider::TimeMode> TitleableTraits<AveragePerUnitProvider::TimeMode>::allCases()
{
    return {AveragePerUnitProvider::TimeMode::hourOfDay, AveragePerUnitProvider::TimeMode::dayOfWeek};
}

QString TitleableTraits<AveragePerUnitProvider::TimeMode>::title(AveragePerUnitProvider::TimeMode mode)
{
    if (mode == AveragePerUnitProvider::TimeMode::hourOfDay)
        return L("Hour of Day", "Charts: Average Chart: Option to group data by hour of day");
    return L("Day of Week", "Charts: Average Chart: Option to group data by day of week");
}

// ---- AveragePerUnitProvider ----

rx::Observable<GraphDataHolder<DateComponentGrouper>> AveragePerUnitProvider::source(
    const TimeGroupedActivityList& list, ChartType chartType, TimeMode timeMode)
{
    const bool hours = timeMode == TimeMode::hourOfDay;
    if (chartType == ChartType::time) return hours ? list.timePerHourOfDay() : list.timePerDayOfWeek();
    return hours ? list.productivityScorePerHourOfDay() : list.productivityScorePerDayOfWeek();
}

ChartStyle::ContentType AveragePerUnitProvider::contentType(ChartType chartType)
{
    return chartType == ChartType::time ? ChartStyle::ContentType::time : ChartStyle::ContentType::productivityScore;
}

AveragePerUnitProvider::AveragePerUnitProvider(const TimeGroupedActivityList& timeGroupedActivityList,
                                               rx::Observable<ChartType> chartType, rx::Observable<TimeMode> timeMode)
{
    // The four sources, taken now: the provider does not keep the list.
    struct Sources {
        rx::Observable<GraphDataHolder<DateComponentGrouper>> of[2][2];
    };
    auto sources = std::make_shared<Sources>();
    for (ChartType type : {ChartType::time, ChartType::productivityScore})
        for (TimeMode mode : {TimeMode::hourOfDay, TimeMode::dayOfWeek})
            sources->of[int(type)][int(mode)] = source(timeGroupedActivityList, type, mode);
    m_chartData = rx::combineLatest(rx::debounceDependentUpdates, chartType, timeMode)
                      .map([sources](ChartType type, TimeMode mode) {
                          return PerformanceLogger::logEvent(
                              QStringLiteral("AveragePerUnitProvider.chartData"), {}, nullptr, true, false, false,
                              [&] {
                                  const ChartStyle style{contentType(type), ChartStyle::Size::small};
                                  return sources->of[int(type)][int(mode)].map(
                                      [style](const GraphDataHolder<DateComponentGrouper>& holder) {
                                          return makeGroupedBarChart(holder, style, BarChartFactory::bar());
                                      });
                              });
                      })
                      .switchLatest();
}

// ---- LargeChartProvider ----

LargeChartProvider::LargeChartProvider(rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
                                       rx::Observable<std::shared_ptr<const ApplicationsHolder>> applications)
    : m_projects(projects.filter([](const std::shared_ptr<const CombinedProjectsHolder>& p) { return p != nullptr; })),
      m_applications(
          applications.filter([](const std::shared_ptr<const ApplicationsHolder>& a) { return a != nullptr; }))
{
}

rx::Observable<ChartUpdate> LargeChartProvider::chartDataFor(ChartType chartType,
                                                             const TimeUnitGroupedActivityList& list) const
{
    const auto stacked = [this](rx::Observable<StackedGraphDataHolder> source, LargeChartType type,
                                const QString& event) {
        return rx::combineLatest(rx::debounceDependentUpdates, source, m_projects, m_applications)
            .map([type, event](const StackedGraphDataHolder& holder,
                               const std::shared_ptr<const CombinedProjectsHolder>& projects,
                               const std::shared_ptr<const ApplicationsHolder>& applications) {
                return PerformanceLogger::logEvent(event, {}, nullptr, true, false, false, [&] {
                    return makeStackedTimeChart(holder, type, true, projects, applications);
                });
            });
    };
    switch (chartType) {
    case LargeChartType::timePerProject:
        return stacked(list.timePerProject(), chartType,
                       QStringLiteral("CustomizableChartController.combinedChartData.timePerProject"));
    case LargeChartType::timePerApp:
        return stacked(list.timePerApp(), chartType,
                       QStringLiteral("CustomizableChartController.combinedChartData.timePerApp"));
    case LargeChartType::productivityScore:
        break;
    }
    return list.productivityScorePerTimeUnit().map([](const GraphDataHolder<TimeGrouper>& holder) {
        return PerformanceLogger::logEvent(
            QStringLiteral("CustomizableChartController.combinedChartData.productivityScore"), {}, nullptr, true, false,
            false, [&] {
                return makeGroupedBarChart(holder, ChartStyle{ChartStyle::ContentType::productivityScore,
                                                              ChartStyle::Size::large},
                                           BarChartFactory::bar());
            });
    });
}

void LargeChartProvider::prepare(rx::Observable<ChartType> chartType, const TimeUnitGroupedActivityList& list)
{
    // The three sources, taken now: the provider does not keep the list.
    auto sources = std::make_shared<std::vector<rx::Observable<ChartUpdate>>>();
    for (LargeChartType type : allCasesOf<LargeChartType>()) sources->push_back(chartDataFor(type, list));
    m_chartData = chartType
                      .map([sources](ChartType type) {
                          const size_t index = size_t(type);
                          return index < sources->size() ? (*sources)[index] : rx::Observable<ChartUpdate>::never();
                      })
                      .switchLatest();
}
