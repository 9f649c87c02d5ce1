#include "charts/ChartModel.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace charts {

// ---- Entries ----

BarEntry::BarEntry(double x, std::vector<double> yValues, QVariant data) : ChartEntry(x, 0, std::move(data))
{
    setYValues(std::move(yValues));
}

void BarEntry::setYValues(std::vector<double> values)
{
    m_yValues = std::move(values);
    recomputeSums();
}

void BarEntry::recomputeSums()
{
    if (m_yValues.empty()) {
        m_positiveSum = std::max(0.0, y);
        m_negativeSum = std::min(0.0, y);
        return;
    }
    double positive = 0;
    double negative = 0;
    for (double v : m_yValues) {
        if (!std::isfinite(v)) continue;
        if (v > 0) positive += v;
        else negative += v;
    }
    m_positiveSum = positive;
    m_negativeSum = negative;
    y = positive + negative;
}

QString DefaultValueFormatter::format(double value) const
{
    if (!std::isfinite(value)) return {};
    return QLocale().toString(value, 'f', std::rint(value) == value ? 0 : m_decimals);
}

// ---- Data sets ----

ChartDataSet::ChartDataSet(std::vector<ChartEntryPointer> entries, std::optional<QString> label)
    : label(std::move(label)), m_entries(std::move(entries))
{
}

ChartEntry* ChartDataSet::entry(int index) const
{
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].get() : nullptr;
}

int ChartDataSet::indexOfEntry(const ChartEntry* entry) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].get() == entry) return int(i);
    return -1;
}

QColor ChartDataSet::color(int index) const
{
    if (m_colors.empty()) return QColor(0x8c, 0xa0, 0xb3);
    const int count = int(m_colors.size());
    return m_colors[size_t(((index % count) + count) % count)];
}

std::shared_ptr<const ValueFormatter> ChartDataSet::valueFormatter() const
{
    if (m_valueFormatter) return m_valueFormatter;
    return std::make_shared<const DefaultValueFormatter>();
}

double ChartDataSet::yMin() const
{
    double result = std::numeric_limits<double>::infinity();
    for (const auto& e : m_entries) {
        if (auto* bar = dynamic_cast<const BarEntry*>(e.get())) result = std::min(result, bar->negativeSum());
        else if (std::isfinite(e->y)) result = std::min(result, e->y);
    }
    return result;
}

double ChartDataSet::yMax() const
{
    double result = -std::numeric_limits<double>::infinity();
    for (const auto& e : m_entries) {
        if (auto* bar = dynamic_cast<const BarEntry*>(e.get())) result = std::max(result, bar->positiveSum());
        else if (std::isfinite(e->y)) result = std::max(result, e->y);
    }
    return result;
}

double ChartDataSet::ySum() const
{
    double sum = 0;
    for (const auto& e : m_entries)
        if (std::isfinite(e->y)) sum += e->y;
    return sum;
}

void ChartDataSet::copyInto(ChartDataSet& other) const
{
    other.m_entries = m_entries;
    other.label = label;
    other.m_colors = m_colors;
    other.m_valueFormatter = m_valueFormatter;
    other.drawValues = drawValues;
    other.valueFont = valueFont;
    other.valueTextColor = valueTextColor;
}

std::shared_ptr<ChartDataSet> ChartDataSet::copy() const
{
    auto result = std::make_shared<ChartDataSet>();
    copyInto(*result);
    return result;
}

BarEntry* BarChartDataSet::barEntry(int index) const
{
    return dynamic_cast<BarEntry*>(entry(index));
}

int BarChartDataSet::stackSize() const
{
    size_t most = 1;
    for (const auto& e : entries())
        if (auto* bar = dynamic_cast<const BarEntry*>(e.get())) most = std::max(most, bar->yValues().size());
    return int(most);
}

void BarChartDataSet::copyBarFieldsInto(BarChartDataSet& other) const
{
    copyInto(other);
    other.stackLabels = stackLabels;
    other.showsOnlyStackSums = showsOnlyStackSums;
}

std::shared_ptr<ChartDataSet> BarChartDataSet::copy() const
{
    auto result = std::make_shared<BarChartDataSet>();
    copyBarFieldsInto(*result);
    return result;
}

PieEntry* PieChartDataSet::pieEntry(int index) const
{
    return dynamic_cast<PieEntry*>(entry(index));
}

std::shared_ptr<ChartDataSet> PieChartDataSet::copy() const
{
    auto result = std::make_shared<PieChartDataSet>();
    copyInto(*result);
    result->sliceSpace = sliceSpace;
    result->entryLabelColor = entryLabelColor;
    return result;
}

// ---- Chart data ----

ChartDataSet* ChartData::dataSet(int index) const
{
    return index >= 0 && index < int(m_dataSets.size()) ? m_dataSets[size_t(index)].get() : nullptr;
}

int ChartData::entryCount() const
{
    int count = 0;
    for (const auto& set : m_dataSets) count += set->entryCount();
    return count;
}

ChartEntryPointer ChartData::entryForHighlight(const Highlight& highlight) const
{
    const ChartDataSet* set = dataSet(highlight.dataSetIndex);
    if (!set || highlight.entryIndex < 0 || highlight.entryIndex >= set->entryCount()) return nullptr;
    return set->entries()[size_t(highlight.entryIndex)];
}

double ChartData::valueSum() const
{
    double sum = 0;
    for (const auto& set : m_dataSets) sum += set->ySum();
    return sum;
}

double ChartData::yMin() const
{
    double result = std::numeric_limits<double>::infinity();
    for (const auto& set : m_dataSets) result = std::min(result, set->yMin());
    return result;
}

double ChartData::yMax() const
{
    double result = -std::numeric_limits<double>::infinity();
    for (const auto& set : m_dataSets) result = std::max(result, set->yMax());
    return result;
}

double ChartData::xMin() const
{
    double result = std::numeric_limits<double>::infinity();
    for (const auto& set : m_dataSets)
        for (const auto& e : set->entries()) result = std::min(result, e->x);
    return result;
}

double ChartData::xMax() const
{
    double result = -std::numeric_limits<double>::infinity();
    for (const auto& set : m_dataSets)
        for (const auto& e : set->entries()) result = std::max(result, e->x);
    return result;
}

void ChartData::setValueFormatter(std::shared_ptr<const ValueFormatter> formatter)
{
    for (const auto& set : m_dataSets) set->setValueFormatter(formatter);
}

void ChartData::setValueFont(const QFont& font)
{
    for (const auto& set : m_dataSets) set->valueFont = font;
}

void ChartData::setValueTextColor(const QColor& color)
{
    for (const auto& set : m_dataSets) set->valueTextColor = color;
}

void ChartData::setDrawValues(bool draw)
{
    for (const auto& set : m_dataSets) set->drawValues = draw;
}

// ---- Axes ----

double Axis::effectiveGranularity() const
{
    if (!granularityEnabled) return 1;
    return std::isfinite(m_granularity) && m_granularity > 0 ? m_granularity : 1;
}

std::shared_ptr<const AxisValueFormatter> Axis::valueFormatter() const
{
    if (m_formatter) return m_formatter;
    return std::make_shared<const DefaultValueFormatter>();
}

}  // namespace charts
