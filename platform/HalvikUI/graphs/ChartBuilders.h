#pragma once

// From graph holders and durations to charts: the chart updates the
// dashboard's cards apply to their chart views, the styling every bar chart
// goes through, the stacked time chart, the grouped bar chart and the two
// pie builders, and `ChartController`, the view controller that owns one bar
// chart view in the dashboard's compact look.
//
// Main thread only.

#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/graphs/ChartFormatters.h"
#include "HalvikUI/graphs/GraphValues.h"

#include "HalvikDatabase/Holders.h"

#include "appkit/ViewController.h"
#include "charts/Charts.h"
#include "rx/Disposable.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

// What a card does to its chart view: set data (a data update) or show a
// message in place of the chart (a message update).
using ChartUpdate = std::function<void(charts::AxisChartView&)>;
using PieChartUpdate = std::function<void(charts::PieChartView&)>;

struct ChartStyle {
    enum class ContentType { time, productivityScore };
    enum class Size { small, large };
    ContentType contentType = ContentType::time;
    Size size = Size::small;
    friend bool operator==(const ChartStyle&, const ChartStyle&) = default;
};

// A bar data set with one image per stack position (the overlays show image
// i beside segment i); copies keep the images.
class BarChartDataSetWithImages : public charts::BarChartDataSet {
public:
    using charts::BarChartDataSet::BarChartDataSet;
    std::vector<std::optional<QImage>> images;
    std::shared_ptr<charts::ChartDataSet> copy() const override;
};

// The "(Other)" label of slices and segments, looked up once per process.
QString otherChartLabel();

namespace ChartBuildersState {
// Tests: forgets the "(Other)" label and the decoded application icons.
void resetForTesting();
// The number of application icons decoded so far.
int decodedIconCountForTesting();
}  // namespace ChartBuildersState

// An application's icon, decoded from its PNG data once per application
// object (a null image for none or undecodable data).
QImage applicationIconImage(const std::shared_ptr<const Application>& application);

// ---- Updates and styling ----

// Shows `message` in place of the chart.
ChartUpdate messageUpdate(const QString& message);
PieChartUpdate pieMessageUpdate(const QString& message);

// The dashboard's compact look, once, when a chart controller loads.
void configureDashboardChartView(charts::AxisChartView& view);

// The styling every bar chart goes through after its data is built.
void applyChartStyle(charts::AxisChartView& chartView, charts::ChartData& data, const TimeGrouper& grouper,
                     std::shared_ptr<const charts::AxisValueFormatter> xAxisFormatter, ChartStyle style);
void applyChartStyle(charts::AxisChartView& chartView, charts::ChartData& data, const DateComponentGrouper& grouper,
                     std::shared_ptr<const charts::AxisValueFormatter> xAxisFormatter, ChartStyle style);

// ---- Stacked time chart ----

// One stacked bar per period, one segment per project or application (by
// total over all periods, largest first; ties by item), a final "(Other)"
// segment holding what falls below 1 % of the largest period total.
ChartUpdate makeStackedTimeChart(const StackedGraphDataHolder& holder, LargeChartType chartType, bool large,
                                 const std::shared_ptr<const CombinedProjectsHolder>& projects,
                                 const std::shared_ptr<const ApplicationsHolder>& applications);

// ---- Grouped bar chart ----

// How a builder makes chart objects.
struct BarChartFactory {
    std::function<std::shared_ptr<charts::ChartData>(std::vector<charts::ChartDataSetPointer>)> makeChartData;
    std::function<charts::ChartDataSetPointer(std::vector<charts::ChartEntryPointer>, std::optional<QString>)> makeDataSet;
    std::function<charts::ChartEntryPointer(double x, double y, QVariant data)> makeEntry;

    // Bar chart data (bar width 0.85), bar data sets and bar entries.
    static BarChartFactory bar();
};

// One bar per group (a group without value: 0), coloured per score or in
// the chart colour.
ChartUpdate makeGroupedBarChart(const GraphDataHolder<DateComponentGrouper>& holder, ChartStyle style,
                                const BarChartFactory& factory);
ChartUpdate makeGroupedBarChart(const GraphDataHolder<TimeGrouper>& holder, ChartStyle style,
                                const BarChartFactory& factory);

// ---- Pies ----

struct PieChartDataSetBuilder {
    // Time per application: the first `maxSlices` groups of at least
    // `minShare` of the total, then "(Other)" for the rest. `context` is the
    // holder (for the performance event).
    static PieChartUpdate fromActivityHolder(const std::optional<FlatActivityHolder::List>& list, const void* context,
                                             int maxSlices, double minShare);
    // Time per project (and unassigned time), largest first.
    static PieChartUpdate fromProjects(const std::shared_ptr<const CombinedProjectsHolder>& projects,
                                       const std::optional<ItemDurations>& durations, int maxSlices, double minShare);
};

// ---- The chart controller ----

// Owns one chart view (made with the controller; the controller's view
// once loaded) in the dashboard's compact look.
template <class ChartViewType>
class ChartController : public ViewController {
public:
    ChartController() : m_chartView(new ChartViewType) {}
    ~ChartController() override
    {
        if (!isViewLoaded()) delete m_chartView.data();
    }

    ChartViewType* chartView() const { return m_chartView.data(); }

    void loadView() override
    {
        configureDashboardChartView(*m_chartView);
        setView(m_chartView.data());
    }

    // Applies an update to the chart view, as long as both exist.
    std::function<void(const ChartUpdate&)> applier()
    {
        QPointer<ChartViewType> view = m_chartView;
        return [view](const ChartUpdate& update) {
            if (view && update) update(*view);
        };
    }

    rx::DisposeBag disposeBag;

private:
    QPointer<ChartViewType> m_chartView;
};
