#pragma once

// The chart providers of the Overview's customizable cards: what a card's
// two menus choose from (`Titleable` chart types and time modes) and the
// chart updates for each choice.
//
// - `AveragePerUnitProvider`: the average chart, per hour of day or per
//   weekday, of time or of productivity, from the time-grouped list.
// - `LargeChartProvider`: the large chart, time per project, time per
//   application or productivity, per `TimeGroupingMode`, from the
//   time-unit-grouped list.
//
// Chart updates are built where the sources deliver (the main thread).

#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/TimeGroupedActivityList.h"

#include <QString>

#include <concepts>
#include <memory>
#include <optional>
#include <vector>

// ---- Titleable ----

// What a menu of a customizable card shows for an enumeration: its cases in
// menu order (the integer raw value of each is its position) and a title per
// case, looked up in the string table at each call. Specialised per type.
template <class E>
struct TitleableTraits;

template <class E>
concept Titleable = requires(E value) {
    { TitleableTraits<E>::allCases() } -> std::convertible_to<std::vector<E>>;
    { TitleableTraits<E>::title(value) } -> std::convertible_to<QString>;
};

template <Titleable E>
QString titleOf(E value)
{
    return TitleableTraits<E>::title(value);
}
template <Titleable E>
std::vector<E> allCasesOf()
{
    return TitleableTraits<E>::allCases();
}
// The case whose raw value (position) is `rawValue`; none outside.
template <Titleable E>
std::optional<E> caseOf(int rawValue)
{
    const std::vector<E> cases = TitleableTraits<E>::allCases();
    if (rawValue < 0 || size_t(rawValue) >= cases.size()) return std::nullopt;
    return cases[size_t(rawValue)];
}

// ---- CustomizableChartProvider ----

// A provider of a customizable card: its chart type and time mode
// enumerations and its chart updates.
template <class P>
concept CustomizableChartProvider = Titleable<typename P::ChartType> && Titleable<typename P::TimeMode> &&
                                    std::equality_comparable<typename P::ChartType> &&
                                    std::equality_comparable<typename P::TimeMode> && requires(const P& provider) {
                                        { provider.chartData() } -> std::convertible_to<rx::Observable<ChartUpdate>>;
                                    };

// ---- Time grouping modes ----

// "Hour", "Day", "Week", "Month"; "Year" for every raw value above 3.
template <>
struct TitleableTraits<TimeGroupingMode> {
    static std::vector<TimeGroupingMode> allCases();
    static QString title(TimeGroupingMode mode);
};
// The unit's name inside a sentence: "hour", "day", "week", "month",
// "year" ("Time per %@", "2h per %@").
QString shortTitle(TimeGroupingMode mode);

// The large chart's chart types: "Time per Project", "Time per App",
// "Productivity Score".
template <>
struct TitleableTraits<LargeChartType> {
    static std::vector<LargeChartType> allCases();
    static QString title(LargeChartType type);
};

// ---- AveragePerUnitProvider ----

class AveragePerUnitProvider {
public:
    // "Average Time Spent", "Productivity Score".
    enum class ChartType : int { time = 0, productivityScore = 1 };
    // "Hour of Day", "Day of Week".
    enum class TimeMode : int { hourOfDay = 0, dayOfWeek = 1 };

    // The list's holders are taken now (its outputs exist from creation).
    // Combines the latest chart type and time mode (debouncing dependent
    // updates); for each pair, inside the performance event
    // "AveragePerUnitProvider.chartData", chooses the source; follows the
    // latest source, each holder built into a small bar chart update.
    AveragePerUnitProvider(const TimeGroupedActivityList& timeGroupedActivityList, rx::Observable<ChartType> chartType,
                           rx::Observable<TimeMode> timeMode);

    rx::Observable<ChartUpdate> chartData() const { return m_chartData; }

    // The table of sources: (time, hour of day) -> time per hour of day, and
    // so on; the content type follows the chart type.
    static rx::Observable<GraphDataHolder<DateComponentGrouper>> source(const TimeGroupedActivityList& list,
                                                                        ChartType chartType, TimeMode timeMode);
    static ChartStyle::ContentType contentType(ChartType chartType);

private:
    rx::Observable<ChartUpdate> m_chartData;
};

template <>
struct TitleableTraits<AveragePerUnitProvider::ChartType> {
    static std::vector<AveragePerUnitProvider::ChartType> allCases();
    static QString title(AveragePerUnitProvider::ChartType type);
};
template <>
struct TitleableTraits<AveragePerUnitProvider::TimeMode> {
    static std::vector<AveragePerUnitProvider::TimeMode> allCases();
    static QString title(AveragePerUnitProvider::TimeMode mode);
};

// ---- LargeChartProvider ----

class LargeChartProvider {
public:
    using ChartType = LargeChartType;
    using TimeMode = TimeGroupingMode;

    // Absent holders are skipped.
    LargeChartProvider(rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects,
                       rx::Observable<std::shared_ptr<const ApplicationsHolder>> applications);

    rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects() const { return m_projects; }
    rx::Observable<std::shared_ptr<const ApplicationsHolder>> applications() const { return m_applications; }

    // What the card draws; never emits until `prepare` or `setChartData`.
    rx::Observable<ChartUpdate> chartData() const { return m_chartData; }
    void setChartData(rx::Observable<ChartUpdate> chartData) { m_chartData = std::move(chartData); }

    // The chart data of one chart type: the list's stacked holder per
    // project or per application combined with the latest projects and
    // applications (debouncing dependent updates) into a large stacked time
    // chart, or its productivity per period as a large grouped bar chart;
    // each built inside the performance event
    // "CustomizableChartController.combinedChartData.<chart type>".
    rx::Observable<ChartUpdate> chartDataFor(ChartType chartType, const TimeUnitGroupedActivityList& list) const;

    // `chartData` = each chart type (the card's relay, marked as having no
    // dependencies by the caller) mapped through `chartDataFor`, switched to
    // the latest.
    void prepare(rx::Observable<ChartType> chartType, const TimeUnitGroupedActivityList& list);

private:
    rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> m_projects;
    rx::Observable<std::shared_ptr<const ApplicationsHolder>> m_applications;
    rx::Observable<ChartUpdate> m_chartData;
};

static_assert(CustomizableChartProvider<AveragePerUnitProvider>);
static_assert(CustomizableChartProvider<LargeChartProvider>);
