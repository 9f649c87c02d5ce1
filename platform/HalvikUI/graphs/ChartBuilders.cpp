#include "HalvikUI/graphs/ChartBuilders.h"

#include "HalvikUI/Appearance.h"

#include "HalvikDatabase/Support.h"
#include "foundation/Localization.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

// ---- Per-process state ----

namespace {

struct State {
    std::mutex mutex;
    std::optional<QString> otherLabel;
    // Decoded icons by application object; an entry whose application is
    // gone is dropped on the next sweep.
    struct Icon {
        std::weak_ptr<const Application> application;
        QImage image;
    };
    std::unordered_map<const Application*, Icon> icons;
    size_t sweepAt = 64;
    int decoded = 0;
};

State& state()
{
    static State instance;
    return instance;
}

}  // namespace

QString otherChartLabel()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.otherLabel) s.otherLabel = L("(Other)", "Reporting: Title of the item that aggregates all other times.");
    return *s.otherLabel;
}

namespace ChartBuildersState {

void resetForTesting()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.otherLabel.reset();
    s.icons.clear();
    s.sweepAt = 64;
    s.decoded = 0;
}

int decodedIconCountForTesting()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.decoded;
}

}  // namespace ChartBuildersState

QImage applicationIconImage(const std::shared_ptr<const Application>& application)
{
    if (!application || application->icon.isEmpty()) return {};
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.icons.find(application.get());
    if (it != s.icons.end() && it->second.application.lock() == application) return it->second.image;
    if (s.icons.size() >= s.sweepAt) {
        std::erase_if(s.icons, [](const auto& entry) { return entry.second.application.expired(); });
        s.sweepAt = std::max<size_t>(64, s.icons.size() * 2);
    }
    QImage image = QImage::fromData(application->icon);
    ++s.decoded;
    s.icons[application.get()] = State::Icon{application, image};
    return image;
}

std::shared_ptr<charts::ChartDataSet> BarChartDataSetWithImages::copy() const
{
    auto result = std::make_shared<BarChartDataSetWithImages>();
    copyBarFieldsInto(*result);
    result->images = images;
    return result;
}

// ---- Updates and styling ----

ChartUpdate messageUpdate(const QString& message)
{
    return [message](charts::AxisChartView& view) {
        view.noDataText = message;
        view.setData(nullptr);
        view.notifyDataSetChanged();
    };
}

PieChartUpdate pieMessageUpdate(const QString& message)
{
    return [message](charts::PieChartView& view) {
        view.noDataText = message;
        view.setData(nullptr);
        view.notifyDataSetChanged();
    };
}

void configureDashboardChartView(charts::AxisChartView& view)
{
    view.descriptionText.reset();
    view.legend().enabled = false;
    view.doubleTapToZoomEnabled = false;
    view.highlightPerTapEnabled = false;
    view.highlightPerDragEnabled = false;
    view.noDataFont = Appearance::fonts::smallChartNoData();
    view.noDataTextColor = Appearance::colors::chartNoData();
    view.noDataText = GraphEmptyMessage::noData();
    view.noDataTextAlignment = Qt::AlignCenter;
    view.leftAxis().setAxisMinimum(0);
    for (charts::Axis* axis : {static_cast<charts::Axis*>(&view.xAxis()), static_cast<charts::Axis*>(&view.leftAxis()),
                               static_cast<charts::Axis*>(&view.rightAxis())}) {
        axis->drawLabels = false;
        axis->drawAxisLine = false;
        axis->drawGridLines = false;
        axis->labelFont = Appearance::fonts::smallChartLabel();
        axis->labelTextColor = Appearance::colors::chartLabel();
    }
    view.leftAxis().zeroLineColor = Appearance::colors::chartLabel();
    view.notifyDataSetChanged();
}

namespace {

void applyCommonStyle(charts::AxisChartView& chartView, charts::ChartData& data,
                      const std::shared_ptr<const charts::AxisValueFormatter>& xAxisFormatter, ChartStyle style)
{
    chartView.extraBottomOffset = 2;
    charts::XAxis& x = chartView.xAxis();
    x.setValueFormatter(xAxisFormatter);
    x.drawLabels = true;
    x.labelAlignment = Qt::AlignHCenter;
    x.position = charts::XAxis::Position::bottom;
    x.granularityEnabled = false;
    charts::YAxis& left = chartView.leftAxis();
    if (style.contentType == ChartStyle::ContentType::time) {
        left.setAxisMinimum(0);
        left.resetCustomAxisMax();
        data.setValueFormatter(std::make_shared<DurationValueFormatter>(false));
    } else {
        left.setAxisMinimum(-1);
        left.setAxisMaximum(1);
        data.setValueFormatter(std::make_shared<ProductivityScoreValueFormatter>());
    }
}

void applyLargeStyle(charts::AxisChartView& chartView, charts::ChartData& data, ChartStyle style)
{
    chartView.leftAxis().drawZeroLine = true;
    data.setValueFont(Appearance::fonts::chartValue());
    data.setValueTextColor(Appearance::colors::chartLabel());
    data.setDrawValues(true);
    if (style.contentType == ChartStyle::ContentType::productivityScore) {
        chartView.leftAxis().setAxisMinimum(-1.1);
        chartView.leftAxis().setAxisMaximum(1.1);
    }
}

}  // namespace

void applyChartStyle(charts::AxisChartView& chartView, charts::ChartData& data, const TimeGrouper& grouper,
                     std::shared_ptr<const charts::AxisValueFormatter> xAxisFormatter, ChartStyle style)
{
    applyCommonStyle(chartView, data, xAxisFormatter, style);
    chartView.xAxis().setGranularity(1);
    if (style.size == ChartStyle::Size::small) {
        data.setDrawValues(false);
        chartView.leftAxis().drawZeroLine = dynamic_cast<charts::BarChartView*>(&chartView) != nullptr;
        // Only the first and the last bar are labelled.
        chartView.xAxis().setGranularity(double(data.entryCount() - 1));
        if (grouper.mode == TimeGroupingMode::hour) {
            chartView.xAxis().setValueFormatter(
                std::make_shared<DateComponentValueFormatter>(DateComponentGroupingMode::hourOfDay));
            chartView.xAxis().avoidFirstLastClipping = true;
        }
    } else {
        applyLargeStyle(chartView, data, style);
    }
    chartView.notifyDataSetChanged();
}

void applyChartStyle(charts::AxisChartView& chartView, charts::ChartData& data, const DateComponentGrouper& grouper,
                     std::shared_ptr<const charts::AxisValueFormatter> xAxisFormatter, ChartStyle style)
{
    applyCommonStyle(chartView, data, xAxisFormatter, style);
    chartView.xAxis().setGranularity(grouper.mode == DateComponentGroupingMode::hourOfDay ? 6 : 1);
    chartView.xAxis().setValueFormatter(std::make_shared<DateComponentValueFormatter>(grouper.mode));
    chartView.xAxis().avoidFirstLastClipping = true;
    if (style.size == ChartStyle::Size::small) {
        data.setDrawValues(false);
        chartView.leftAxis().drawZeroLine = dynamic_cast<charts::BarChartView*>(&chartView) != nullptr;
    } else {
        applyLargeStyle(chartView, data, style);
    }
    chartView.notifyDataSetChanged();
}

// ---- Stacked time chart ----

ChartUpdate makeStackedTimeChart(const StackedGraphDataHolder& holder, LargeChartType chartType, bool large,
                                 const std::shared_ptr<const CombinedProjectsHolder>& projects,
                                 const std::shared_ptr<const ApplicationsHolder>& applications)
{
    using Item = ItemDurations::Item;
    if (const QString* message = holder.message()) return messageUpdate(*message);
    const auto& groups = *holder.groups();
    auto shown = [](const Item& item, double duration) {
        return item.kind != Item::Kind::total && std::isfinite(duration);
    };

    // Totals per item over all groups, and the scale of the threshold.
    std::map<Item, double> totals;
    double largestGroupTotal = 0;
    for (const auto& group : groups) {
        if (std::isfinite(group.total)) largestGroupTotal = std::max(largestGroupTotal, group.total);
        for (const auto& [item, duration] : group.durations)
            if (shown(item, duration)) totals[item] += duration;
    }
    std::vector<std::pair<Item, double>> order(totals.begin(), totals.end());
    // Largest first; equal totals keep the items' order (the map's).
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::map<Item, size_t> position;
    for (size_t i = 0; i < order.size(); ++i) position.emplace(order[i].first, i);
    const double threshold = largestGroupTotal * 0.01;
    const size_t stackSize = order.size() + 1;

    std::vector<charts::ChartEntryPointer> entries;
    entries.reserve(groups.size());
    std::vector<std::pair<size_t, double>> pairs;
    for (size_t i = 0; i < groups.size(); ++i) {
        pairs.clear();
        for (const auto& [item, duration] : groups[i].durations)
            if (shown(item, duration)) pairs.emplace_back(position.at(item), duration);
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<double> values(stackSize, 0.0);
        double other = 0;
        for (const auto& [index, duration] : pairs) {
            if (duration >= threshold) values[index] = duration;
            else other += duration;
        }
        values.back() = other;
        entries.push_back(std::make_shared<charts::BarEntry>(double(i), std::move(values)));
    }

    auto set = std::make_shared<BarChartDataSetWithImages>(std::move(entries), QString());
    set->label.reset();
    set->showsOnlyStackSums = true;
    switch (chartType) {
    case LargeChartType::timePerProject: {
        std::vector<QColor> colors;
        for (const auto& [item, total] : order) {
            const ProjectWrapper* wrapper = nullptr;
            if (item.isConcrete() && projects) {
                auto it = projects->projectWrappersByID.find(Identifier<Project>(item.identifier));
                if (it != projects->projectWrappersByID.end()) wrapper = it->second;
            }
            if (wrapper && wrapper->backingEntity) {
                set->stackLabels << wrapper->backingEntity->title;
                colors.push_back(wrapper->backingEntity->color);
            } else {
                set->stackLabels << unassignedProjectTitleWithoutParentheses();
                colors.push_back(Appearance::colors::unassignedProject());
            }
        }
        set->stackLabels << otherChartLabel();
        colors.push_back(Appearance::colors::otherInChart());
        set->setColors(std::move(colors));
        break;
    }
    case LargeChartType::timePerApp: {
        std::vector<QColor> colors;
        for (const auto& [item, total] : order) {
            std::shared_ptr<const Application> application;
            if (item.isConcrete() && applications)
                application = applications->application(Identifier<Application>(item.identifier));
            if (application) {
                set->stackLabels << application->title.value_or(
                    application->executable.value_or(application->bundleIdentifier.value_or(QString())));
                colors.push_back(application->color.isValid() ? application->color : Appearance::colors::unassignedProject());
                const QImage icon = applicationIconImage(application);
                set->images.push_back(icon.isNull() ? std::nullopt : std::optional<QImage>(icon));
            } else {
                set->stackLabels << QString();
                colors.push_back(Appearance::colors::unassignedProject());
                set->images.push_back(std::nullopt);
            }
        }
        set->stackLabels << otherChartLabel();
        colors.push_back(Appearance::colors::otherInChart());
        set->setColors(std::move(colors));
        break;
    }
    case LargeChartType::productivityScore:
        break;
    }

    std::vector<XAxisDateFormatter::GroupPointer> periods;
    periods.reserve(groups.size());
    for (const auto& group : groups) periods.push_back(std::make_shared<TimeGrouper::Group>(group.group));
    auto formatter = std::make_shared<XAxisDateFormatter>(std::move(periods));
    auto data = std::make_shared<charts::BarChartData>(std::vector<charts::ChartDataSetPointer>{set});
    data->barWidth = 0.85;
    const TimeGrouper grouper = holder.grouper;
    return [formatter, large, data, grouper](charts::AxisChartView& view) {
        view.xAxis().setValueFormatter(formatter);
        applyChartStyle(view, *data, grouper, formatter,
                        {ChartStyle::ContentType::time, large ? ChartStyle::Size::large : ChartStyle::Size::small});
        data->setValueFormatter(std::make_shared<DurationValueFormatter>(true));
        view.setData(data);
    };
}

// ---- Grouped bar chart ----

BarChartFactory BarChartFactory::bar()
{
    BarChartFactory factory;
    factory.makeChartData = [](std::vector<charts::ChartDataSetPointer> sets) -> std::shared_ptr<charts::ChartData> {
        auto data = std::make_shared<charts::BarChartData>(std::move(sets));
        data->barWidth = 0.85;
        return data;
    };
    factory.makeDataSet = [](std::vector<charts::ChartEntryPointer> entries, std::optional<QString> label) {
        auto set = std::make_shared<charts::BarChartDataSet>(std::move(entries), label.value_or(QString()));
        set->label = label;
        return charts::ChartDataSetPointer(set);
    };
    factory.makeEntry = [](double x, double y, QVariant data) -> charts::ChartEntryPointer {
        return std::make_shared<charts::BarEntry>(x, y, std::move(data));
    };
    return factory;
}

namespace {

template <class Grouper>
ChartUpdate makeGroupedBarChartOf(const GraphDataHolder<Grouper>& holder, ChartStyle style, const BarChartFactory& factory)
{
    if (const QString* message = holder.message()) return messageUpdate(*message);
    const auto& groups = *holder.groups();
    std::vector<charts::ChartEntryPointer> entries;
    entries.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) entries.push_back(factory.makeEntry(double(i), groups[i].value.value_or(0), {}));
    auto set = factory.makeDataSet(std::move(entries), std::nullopt);
    if (style.contentType == ChartStyle::ContentType::productivityScore) {
        std::vector<QColor> colors;
        colors.reserve(groups.size());
        for (const auto& group : groups) colors.push_back(colorForProductivityScore(group.value.value_or(0)));
        set->setColors(std::move(colors));
    } else {
        set->setColor(Appearance::colors::chartContents());
    }
    std::vector<XAxisDateFormatter::GroupPointer> labels;
    labels.reserve(groups.size());
    for (const auto& group : groups) labels.push_back(std::make_shared<typename Grouper::Group>(group.group));
    auto formatter = std::make_shared<XAxisDateFormatter>(std::move(labels));
    auto data = factory.makeChartData({set});
    const Grouper grouper = holder.grouper;
    return [formatter, style, data, grouper](charts::AxisChartView& view) {
        view.xAxis().setValueFormatter(formatter);
        applyChartStyle(view, *data, grouper, formatter, style);
        view.setData(data);
    };
}

}  // namespace

ChartUpdate makeGroupedBarChart(const GraphDataHolder<DateComponentGrouper>& holder, ChartStyle style,
                                const BarChartFactory& factory)
{
    return makeGroupedBarChartOf(holder, style, factory);
}

ChartUpdate makeGroupedBarChart(const GraphDataHolder<TimeGrouper>& holder, ChartStyle style, const BarChartFactory& factory)
{
    return makeGroupedBarChartOf(holder, style, factory);
}

// ---- Pies ----

namespace {

std::shared_ptr<charts::PieChartDataSet> pieDataSet(std::vector<charts::ChartEntryPointer> slices, std::vector<QColor> colors)
{
    auto set = std::make_shared<charts::PieChartDataSet>(std::move(slices), QString());
    set->label.reset();
    set->setColors(std::move(colors));
    set->setValueFormatter(std::make_shared<DurationValueFormatter>(false));
    set->drawValues = false;
    set->sliceSpace = 1;
    set->entryLabelColor = Appearance::colors::brightLabel();
    set->valueTextColor = Appearance::colors::brightLabel();
    return set;
}

PieChartUpdate pieDataUpdate(std::shared_ptr<charts::PieChartDataSet> set)
{
    auto data = std::make_shared<charts::PieChartData>(std::vector<charts::ChartDataSetPointer>{std::move(set)});
    return [data](charts::PieChartView& view) {
        view.drawEntryLabelsEnabled = false;
        view.setData(data);
    };
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

}  // namespace

PieChartUpdate PieChartDataSetBuilder::fromActivityHolder(const std::optional<FlatActivityHolder::List>& list,
                                                          const void* context, int maxSlices, double minShare)
{
    if (!list || list->items.empty()) return pieMessageUpdate(GraphEmptyMessage::noData());
    PerformanceLogger::logEvent(QStringLiteral("PieChartDataSet.fromActivityHolder"), std::nullopt, {}, context, true,
                                false, false);
    const auto& groups = list->items;
    double total = 0;
    for (const auto& group : groups)
        if (group) total += finiteOrZero(group->duration());
    const double threshold = total * minShare;
    const size_t considered = std::min(groups.size(), size_t(std::max(0, maxSlices)));

    std::vector<charts::ChartEntryPointer> slices;
    std::vector<QColor> colors;
    std::vector<bool> kept(groups.size(), false);
    for (size_t i = 0; i < considered; ++i) {
        const FlatActivityGroup* group = groups[i].get();
        if (!group) continue;
        const double duration = group->duration();
        if (!(duration >= threshold)) continue;
        kept[i] = true;
        auto slice = std::make_shared<charts::PieEntry>(duration, group->text());
        const std::shared_ptr<const Application>& application = group->nodeType.application;
        const bool isApplication = group->nodeType.mode == FlatAppActivityGroupingMode::application && application;
        if (isApplication) {
            // A copy of the decoded icon, sized by the slice's share.
            const QImage icon = applicationIconImage(application);
            if (!icon.isNull()) {
                const double share = duration / total;
                const double side = share > 0.06 ? 16 : share > 0.03 ? 12 : 0;
                slice->icon = icon;
                slice->iconSize = QSizeF(side, side);
            }
        }
        colors.push_back(isApplication ? application->color : Appearance::colors::otherInChart());
        slices.push_back(std::move(slice));
    }
    if (slices.size() < groups.size()) {
        double other = 0;
        for (size_t i = 0; i < groups.size(); ++i)
            if (!kept[i] && groups[i]) other += finiteOrZero(groups[i]->duration());
        slices.push_back(std::make_shared<charts::PieEntry>(other, otherChartLabel()));
        colors.push_back(Appearance::colors::otherInChart());
    }
    return pieDataUpdate(pieDataSet(std::move(slices), std::move(colors)));
}

PieChartUpdate PieChartDataSetBuilder::fromProjects(const std::shared_ptr<const CombinedProjectsHolder>& projects,
                                                    const std::optional<ItemDurations>& durations, int maxSlices,
                                                    double minShare)
{
    using Item = ItemDurations::Item;
    if (!projects || !durations) return pieMessageUpdate(GraphEmptyMessage::noData());
    PerformanceLogger::logEvent(QStringLiteral("PieChartDataSet.fromProjects"), std::nullopt, {}, nullptr, true, false,
                                false);
    std::vector<std::pair<Item, double>> list;
    for (const auto& [item, duration] : durations->times())
        if ((item.isConcrete() || item.kind == Item::Kind::unassigned) && duration > 0 && std::isfinite(duration))
            list.emplace_back(item, duration);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (list.empty()) return pieMessageUpdate(GraphEmptyMessage::noData());
    double total = 0;
    for (const auto& entry : list) total += entry.second;
    const double threshold = total * minShare;
    const size_t considered = std::min(list.size(), size_t(std::max(0, maxSlices)));

    std::vector<charts::ChartEntryPointer> slices;
    std::vector<QColor> colors;
    size_t kept = 0;
    for (size_t i = 0; i < considered; ++i) {
        const auto& [item, duration] = list[i];
        // Sorted: once one falls below the share, so do the rest.
        if (!(duration >= threshold)) break;
        ++kept;
        QString label;
        QColor color = Appearance::colors::unassignedProject();
        if (item.kind == Item::Kind::unassigned) {
            label = unassignedProjectTitle();
        } else {
            auto it = projects->projectWrappersByID.find(Identifier<Project>(item.identifier));
            if (it != projects->projectWrappersByID.end() && it->second) {
                label = it->second->joinedTitleChain;
                if (it->second->backingEntity) color = it->second->backingEntity->color;
            }
        }
        slices.push_back(std::make_shared<charts::PieEntry>(duration, label));
        colors.push_back(color);
    }
    if (kept < list.size()) {
        double other = 0;
        for (size_t i = kept; i < list.size(); ++i) other += list[i].second;
        slices.push_back(std::make_shared<charts::PieEntry>(other, otherChartLabel()));
        colors.push_back(Appearance::colors::otherInChart());
    }
    return pieDataUpdate(pieDataSet(std::move(slices), std::move(colors)));
}
