#pragma once

// The chart layer's data model: entries, data sets, chart data, formatters,
// axes, the legend, the view port and highlights.
//
// Entries are held by shared pointer: a highlight's entry is compared by
// identity (the same object), never by value. Main thread only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace charts {

class Axis;
class ViewPort;

// ---- Entries ----

class ChartEntry {
public:
    ChartEntry(double x, double y, QVariant data = {}) : x(x), y(y), data(std::move(data)) {}
    virtual ~ChartEntry() = default;

    double x = 0;
    double y = 0;
    QVariant data;
};
using ChartEntryPointer = std::shared_ptr<ChartEntry>;

// A bar: one value, or stacked values (bottom-up in order) whose sum is y.
class BarEntry : public ChartEntry {
public:
    BarEntry(double x, double y, QVariant data = {}) : ChartEntry(x, y, std::move(data)) {}
    BarEntry(double x, std::vector<double> yValues, QVariant data = {});

    bool isStacked() const { return !m_yValues.empty(); }
    const std::vector<double>& yValues() const { return m_yValues; }
    void setYValues(std::vector<double> values);
    // The sum of the positive and of the negative stacked values (y and 0,
    // or 0 and y, for a plain bar).
    double positiveSum() const { return isStacked() ? m_positiveSum : (y > 0 ? y : 0); }
    double negativeSum() const { return isStacked() ? m_negativeSum : (y < 0 ? y : 0); }

private:
    void recomputeSums();
    std::vector<double> m_yValues;
    double m_positiveSum = 0;
    double m_negativeSum = 0;
};

// A slice: its value is y. The icon is drawn at `iconSize` (points); a size
// of 0 keeps the icon attached without drawing it.
class PieEntry : public ChartEntry {
public:
    explicit PieEntry(double value, std::optional<QString> label = std::nullopt, QVariant data = {})
        : ChartEntry(0, value, std::move(data)), label(std::move(label))
    {
    }
    double value() const { return y; }

    std::optional<QString> label;
    std::optional<QImage> icon;
    QSizeF iconSize;
};

// ---- Formatters ----

// Highlights: the element under a point.
struct Highlight {
    double x = 0;
    double y = 0;
    int dataSetIndex = 0;
    // The segment of a stacked bar; -1 for a plain bar or a slice.
    int stackIndex = -1;
    int entryIndex = 0;
    friend bool operator==(const Highlight&, const Highlight&) = default;
};

// The text of a data value. `viewPort` is the chart's when the chart draws
// the label, and null when someone else (a hover overlay) asks.
class ValueFormatter {
public:
    virtual ~ValueFormatter() = default;
    virtual QString text(double value, const ChartEntry* entry, int dataSetIndex, const ViewPort* viewPort) const = 0;
};

// The text of an axis label. `axis` is null when someone else than the
// chart asks.
class AxisValueFormatter {
public:
    virtual ~AxisValueFormatter() = default;
    virtual QString text(double value, const Axis* axis) const = 0;
};

// Numbers with at most `decimals` decimals ("" for a value that is not finite).
class DefaultValueFormatter final : public ValueFormatter, public AxisValueFormatter {
public:
    explicit DefaultValueFormatter(int decimals = 1) : m_decimals(decimals) {}
    QString text(double value, const ChartEntry*, int, const ViewPort*) const override { return format(value); }
    QString text(double value, const Axis*) const override { return format(value); }
    QString format(double value) const;

private:
    int m_decimals;
};

// ---- Data sets ----

class ChartDataSet {
public:
    explicit ChartDataSet(std::vector<ChartEntryPointer> entries = {}, std::optional<QString> label = std::nullopt);
    virtual ~ChartDataSet() = default;

    const std::vector<ChartEntryPointer>& entries() const { return m_entries; }
    void setEntries(std::vector<ChartEntryPointer> entries) { m_entries = std::move(entries); }
    int entryCount() const { return int(m_entries.size()); }
    ChartEntry* entry(int index) const;
    // The index of `entry` (by identity), or -1.
    int indexOfEntry(const ChartEntry* entry) const;

    std::optional<QString> label;

    // Colours cycle: colour i is colors[i % count] (a grey when none).
    const std::vector<QColor>& colors() const { return m_colors; }
    void setColors(std::vector<QColor> colors) { m_colors = std::move(colors); }
    void setColor(const QColor& color) { m_colors = {color}; }
    QColor color(int index) const;

    std::shared_ptr<const ValueFormatter> valueFormatter() const;
    void setValueFormatter(std::shared_ptr<const ValueFormatter> formatter) { m_valueFormatter = std::move(formatter); }
    bool drawValues = true;
    QFont valueFont;
    QColor valueTextColor = Qt::black;

    double yMin() const;
    double yMax() const;
    double ySum() const;

    // A copy of the set (its entries shared); subclasses copy their own fields.
    virtual std::shared_ptr<ChartDataSet> copy() const;

protected:
    void copyInto(ChartDataSet& other) const;

private:
    std::vector<ChartEntryPointer> m_entries;
    std::vector<QColor> m_colors;
    std::shared_ptr<const ValueFormatter> m_valueFormatter;
};
using ChartDataSetPointer = std::shared_ptr<ChartDataSet>;

class BarChartDataSet : public ChartDataSet {
public:
    using ChartDataSet::ChartDataSet;

    BarEntry* barEntry(int index) const;
    // One label per stack position.
    QStringList stackLabels;
    // Value labels show only each stack's sum (not each segment).
    bool showsOnlyStackSums = true;
    // The most values a stacked entry has (1 for plain bars).
    int stackSize() const;

    std::shared_ptr<ChartDataSet> copy() const override;

protected:
    void copyBarFieldsInto(BarChartDataSet& other) const;
};

class PieChartDataSet : public ChartDataSet {
public:
    using ChartDataSet::ChartDataSet;

    PieEntry* pieEntry(int index) const;
    // The gap between slices, in points.
    double sliceSpace = 0;
    QColor entryLabelColor = Qt::white;

    std::shared_ptr<ChartDataSet> copy() const override;
};

// ---- Chart data ----

class ChartData {
public:
    explicit ChartData(std::vector<ChartDataSetPointer> dataSets = {}) : m_dataSets(std::move(dataSets)) {}
    virtual ~ChartData() = default;

    const std::vector<ChartDataSetPointer>& dataSets() const { return m_dataSets; }
    void addDataSet(ChartDataSetPointer set) { m_dataSets.push_back(std::move(set)); }
    int dataSetCount() const { return int(m_dataSets.size()); }
    // The set at `index`, or null.
    ChartDataSet* dataSet(int index) const;
    int entryCount() const;
    // The entry a highlight names, or null.
    ChartEntryPointer entryForHighlight(const Highlight& highlight) const;
    // The sum of every entry's y of every set.
    double valueSum() const;
    double yMin() const;
    double yMax() const;
    double xMin() const;
    double xMax() const;

    // Reach every set.
    void setValueFormatter(std::shared_ptr<const ValueFormatter> formatter);
    void setValueFont(const QFont& font);
    void setValueTextColor(const QColor& color);
    void setDrawValues(bool draw);

private:
    std::vector<ChartDataSetPointer> m_dataSets;
};
using ChartDataPointer = std::shared_ptr<ChartData>;

class BarChartData : public ChartData {
public:
    using ChartData::ChartData;
    // Of the spacing between x positions.
    double barWidth = 0.85;
};

class PieChartData : public ChartData {
public:
    using ChartData::ChartData;
    PieChartDataSet* pieDataSet() const { return dynamic_cast<PieChartDataSet*>(dataSet(0)); }
};

// ---- Axes, legend, view port ----

class Axis {
public:
    virtual ~Axis() = default;

    bool enabled = true;
    bool drawLabels = true;
    bool drawAxisLine = true;
    bool drawGridLines = true;
    QFont labelFont;
    QColor labelTextColor = Qt::black;
    QColor axisLineColor = QColor(0x99, 0x99, 0x99);
    QColor gridColor = QColor(0xdd, 0xdd, 0xdd);

    std::optional<double> axisMinimum() const { return m_min; }
    std::optional<double> axisMaximum() const { return m_max; }
    void setAxisMinimum(double value) { m_min = value; }
    void setAxisMaximum(double value) { m_max = value; }
    void resetCustomAxisMin() { m_min.reset(); }
    void resetCustomAxisMax() { m_max.reset(); }

    // Setting the granularity turns it on.
    double granularity() const { return m_granularity; }
    void setGranularity(double granularity)
    {
        m_granularity = granularity;
        granularityEnabled = true;
    }
    bool granularityEnabled = false;
    // The step labels are placed at: the granularity when it is on and a
    // positive finite number, else 1.
    double effectiveGranularity() const;

    std::shared_ptr<const AxisValueFormatter> valueFormatter() const;
    void setValueFormatter(std::shared_ptr<const AxisValueFormatter> formatter) { m_formatter = std::move(formatter); }
    bool hasCustomValueFormatter() const { return m_formatter != nullptr; }

private:
    std::optional<double> m_min;
    std::optional<double> m_max;
    double m_granularity = 1;
    std::shared_ptr<const AxisValueFormatter> m_formatter;
};

class XAxis : public Axis {
public:
    enum class Position { bottom, top };
    Position position = Position::bottom;
    // The first and last labels are moved inside the chart instead of being
    // cut at its edges.
    bool avoidFirstLastClipping = false;
    // The alignment of a label's text in its slot.
    Qt::Alignment labelAlignment = Qt::AlignHCenter;
};

class YAxis : public Axis {
public:
    enum class Side { left, right };
    explicit YAxis(Side side = Side::left) : side(side) {}
    Side side;
    bool drawZeroLine = false;
    QColor zeroLineColor = QColor(0x99, 0x99, 0x99);
};

class Legend {
public:
    enum class HorizontalAlignment { left, center, right };
    enum class VerticalAlignment { top, center, bottom };
    enum class Orientation { horizontal, vertical };

    bool enabled = true;
    HorizontalAlignment horizontalAlignment = HorizontalAlignment::left;
    VerticalAlignment verticalAlignment = VerticalAlignment::bottom;
    Orientation orientation = Orientation::horizontal;
    QFont font;
    QColor textColor = Qt::black;

    struct Item {
        QString label;
        QColor color;
    };
};

// Where the chart's content (bars, the pie) is drawn inside the view.
class ViewPort {
public:
    QRectF contentRect() const { return m_contentRect; }
    double offsetLeft() const { return m_contentRect.left(); }
    double offsetTop() const { return m_contentRect.top(); }
    double offsetRight() const { return m_size.width() - m_contentRect.right(); }
    double offsetBottom() const { return m_size.height() - m_contentRect.bottom(); }
    QSizeF chartSize() const { return m_size; }

    void set(const QSizeF& size, const QRectF& contentRect)
    {
        m_size = size;
        m_contentRect = contentRect;
    }

private:
    QSizeF m_size;
    QRectF m_contentRect;
};

}  // namespace charts
