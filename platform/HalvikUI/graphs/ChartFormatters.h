#pragma once

// The dashboard charts' formatters. The chart calls them with its view port
// (value labels) or its axis (axis labels); the hover overlays call them
// without, and get the overlay's text: a zero value is formatted like any
// other, and axis labels come in their long form.

#include "HalvikUI/graphs/GraphValues.h"

#include "charts/ChartModel.h"

#include <memory>
#include <vector>

// Durations in seconds: style 3 (largest component) or style 2.
class DurationValueFormatter final : public charts::ValueFormatter {
public:
    explicit DurationValueFormatter(bool onlyIncludeLargestComponent)
        : onlyIncludeLargestComponent(onlyIncludeLargestComponent)
    {
    }
    QString text(double value, const charts::ChartEntry* entry, int dataSetIndex,
                 const charts::ViewPort* viewPort) const override;
    const bool onlyIncludeLargestComponent;
};

class ProductivityScoreValueFormatter final : public charts::ValueFormatter {
public:
    QString text(double value, const charts::ChartEntry* entry, int dataSetIndex,
                 const charts::ViewPort* viewPort) const override;
};

// Hours of the day or weekdays, from the x value as the component.
class DateComponentValueFormatter final : public charts::AxisValueFormatter {
public:
    // Reads whether the current locale writes hours with AM/PM once, here.
    explicit DateComponentValueFormatter(DateComponentGroupingMode dateComponentGroupingMode);
    QString text(double value, const charts::Axis* axis) const override;

    const DateComponentGroupingMode dateComponentGroupingMode;
    const bool shouldUseAMPMHourFormat;
};

// The label of the group at the x value's index (short under the bars, long
// in the overlays; empty for an index without group).
class XAxisDateFormatter final : public charts::AxisValueFormatter {
public:
    using GroupPointer = std::shared_ptr<const AbstractGroupedDataHolderGroup>;
    explicit XAxisDateFormatter(std::vector<GroupPointer> groups) : groups(std::move(groups)) {}
    QString text(double value, const charts::Axis* axis) const override;

    const std::vector<GroupPointer> groups;
};
