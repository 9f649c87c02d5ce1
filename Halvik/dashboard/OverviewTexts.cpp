#include "dashboard/OverviewTexts.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/activitylists/ActivityModel.h"
#include "HalvikUI/graphs/ChartProviders.h"

#include "HalvikDatabase/values/DurationFormatter.h"

#include "foundation/Localization.h"

OverviewChartMode overviewChartMode(std::optional<qint64> stored)
{
    if (stored && *stored >= 0 && *stored <= 2) return OverviewChartMode(int(*stored));
    return OverviewChartMode::manySmallCharts;
}

TimeGroupingMode timeGroupingModeForDateRange(const DateRangeHolder& range, const QTimeZone& zone)
{
    const std::optional<qint64> days = range.numberOfCalendarDays(zone);
    if (!days) return TimeGroupingMode::hour;
    if (*days > 35) return TimeGroupingMode::month;
    if (*days >= 9) return TimeGroupingMode::week;
    if (*days >= 2) return TimeGroupingMode::day;
    return TimeGroupingMode::hour;
}

AttributedString totalTimeText(const TimeUnitGraphData& data)
{
    const DurationFormatter formatter(DurationFormatter::Style::metric);
    AttributedString text;
    text.setAlignment(Qt::AlignHCenter);
    if (data.total)
        text.append(formatter.format(*data.total), Appearance::fonts::overviewBigMetric(),
                    Appearance::colors::overviewBigMetric());
    if (data.average) {
        if (!text.isEmpty())
            text.append(QStringLiteral("\n"), Appearance::fonts::overviewSmallMetric(), Appearance::colors::overviewSmallMetric());
        text.append(formatter.format(*data.average), Appearance::fonts::overviewSmallMetric(),
                    Appearance::colors::overviewSmallMetric());
        text.append(L(" per %1", "Charts: Total Time: Suffix after the average time per time unit.")
                        .arg(shortTitle(data.timeGroupingMode())),
                    Appearance::fonts::overviewSmallMetricExtra(), Appearance::colors::overviewSmallMetricExtra());
    }
    if (text.isEmpty()) {
        text = AttributedString(GraphEmptyMessage::noData(), Appearance::fonts::smallChartNoData(),
                                Appearance::colors::chartNoData());
        text.setAlignment(Qt::AlignHCenter);
    }
    return text;
}
