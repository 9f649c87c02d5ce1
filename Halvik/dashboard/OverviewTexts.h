#pragma once

// The Overview's small rules: the chart mode of the stored preference, the
// time grouping of a date range and the "Total time" tile's text.

#include "HalvikUI/AttributedString.h"
#include "HalvikUI/graphs/ActivityHourTable.h"

#include "HalvikDatabase/values/DateRange.h"

#include <QTimeZone>

#include <optional>

// What the Overview's first row shows beside its tiles.
enum class OverviewChartMode : int { oneSmallChart = 0, manySmallCharts = 1, oneLargeChart = 2 };

// The stored integer (absent when unset or not an integer) as a chart mode:
// anything but 0, 1 or 2 gives manySmallCharts.
OverviewChartMode overviewChartMode(std::optional<qint64> stored);

// The large chart's time grouping for a range: more than 35 calendar days
// month, 9 to 35 week, 2 to 8 day, else (and for a count that cannot be
// made) hour. Days are counted in `zone` (the system's).
TimeGroupingMode timeGroupingModeForDateRange(const DateRangeHolder& range,
                                              const QTimeZone& zone = QTimeZone::systemTimeZone());

// The total (big), then on a second line the average per unit with
// " per <unit>"; the no-data text when neither is there.
AttributedString totalTimeText(const TimeUnitGraphData& data);
