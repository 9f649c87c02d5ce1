#include "HalvikUI/graphs/ChartFormatters.h"

#include "HalvikDatabase/values/DurationFormatter.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// The integer part of a finite value within the range of int; none otherwise.
std::optional<int> truncated(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < double(std::numeric_limits<int>::min()) || t > double(std::numeric_limits<int>::max())) return std::nullopt;
    return int(t);
}

}  // namespace

QString DurationValueFormatter::text(double value, const charts::ChartEntry*, int, const charts::ViewPort* viewPort) const
{
    if (viewPort && value == 0) return {};
    if (!std::isfinite(value)) return {};
    return DurationFormatter(onlyIncludeLargestComponent ? DurationFormatter::Style::largestComponent
                                                         : DurationFormatter::Style::abbreviated)
        .format(value);
}

QString ProductivityScoreValueFormatter::text(double value, const charts::ChartEntry*, int,
                                              const charts::ViewPort* viewPort) const
{
    if (viewPort && value == 0) return {};
    return formatProductivityScore(value);
}

DateComponentValueFormatter::DateComponentValueFormatter(DateComponentGroupingMode mode)
    : dateComponentGroupingMode(mode), shouldUseAMPMHourFormat(DateComponentGroupingModes::localeUsesAMPM(QLocale()))
{
}

QString DateComponentValueFormatter::text(double value, const charts::Axis* axis) const
{
    const std::optional<int> component = truncated(value);
    if (!component) return {};
    return DateComponentGroupingModes::labelForComponent(dateComponentGroupingMode, *component, axis == nullptr,
                                                         shouldUseAMPMHourFormat);
}

QString XAxisDateFormatter::text(double value, const charts::Axis* axis) const
{
    const std::optional<int> index = truncated(value);
    if (!index || *index < 0 || *index >= int(groups.size()) || !groups[size_t(*index)]) return {};
    const auto& group = *groups[size_t(*index)];
    return axis ? group.shortLabel() : group.longLabel();
}
