#pragma once

// The chart layer's views: painted widgets over QPainter.
//
// `ChartView` is the base: chart data (none allowed), the no-data text
// (drawn exactly when there is no data; empty data draws empty axes), a
// legend that takes room on its side, extra offsets, the view port (the
// content rectangle, re-measured at once on every resize and data change),
// highlight by click and `render` into any painter at any size without
// touching the view's geometry.
//
// `BarChartView` draws plain and stacked bars (pixel-aligned, no
// antialiasing; segments bottom-up in stack order, zero segments skipped,
// negative values downward from 0), x labels at multiples of the
// granularity thinned until they do not overlap, value labels above each
// stack and an optional zero line. `PieChartView` draws an antialiased pie
// with gaps between slices, a hole, a transparent ring, slice icons and
// labels in the middle of the ring, and turns when dragged.
//
// Hit geometry: `highlightAt` finds the element under a point in O(log n)
// (entries of a bar data set must be in increasing x); `barBounds` and
// `markerPosition` give the anchors the overlays point at. No animation,
// zoom or panning. Main thread only.

#include "charts/ChartModel.h"

#include <QPointF>
#include <QWidget>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

class QPainter;

namespace charts {

class ChartView : public QWidget {
    Q_OBJECT

public:
    explicit ChartView(QWidget* parent = nullptr);
    ~ChartView() override;

    const ChartDataPointer& data() const { return m_data; }
    // Sets the data (null: no data) and re-measures.
    void setData(ChartDataPointer data);
    // The data (or its values) changed: re-measures and repaints; drops the
    // highlight.
    virtual void notifyDataSetChanged();

    std::optional<QString> descriptionText;
    QFont descriptionFont;
    QColor descriptionTextColor = QColor(0x80, 0x80, 0x80);

    Legend& legend() { return m_legend; }
    const Legend& legend() const { return m_legend; }

    QString noDataText;
    QFont noDataFont;
    QColor noDataTextColor = QColor(0x80, 0x80, 0x80);
    Qt::Alignment noDataTextAlignment = Qt::AlignCenter;

    // A click highlights the element under it (drawn darker); a click on
    // nothing, or on the highlighted element, clears it.
    bool highlightPerTapEnabled = true;
    const std::optional<Highlight>& highlighted() const { return m_highlighted; }
    void highlightValue(std::optional<Highlight> highlight);

    // Room kept free around the chart, in points.
    double extraLeftOffset = 0;
    double extraTopOffset = 0;
    double extraRightOffset = 0;
    double extraBottomOffset = 0;
    void setExtraOffsets(double left, double top, double right, double bottom);

    // The content rectangle at the view's current size.
    const ViewPort& viewPort() const { return m_viewPort; }
    // The element under a point of the view (none outside the content).
    virtual std::optional<Highlight> highlightAt(QPointF point) const;

    // Draws the chart as it would look at `size` into `painter` (any device,
    // any scale), leaving the view's own geometry and view port alone.
    void render(QPainter& painter, const QSizeF& size) const;

    // The legend's items for the current data.
    virtual std::vector<Legend::Item> legendItems() const;

protected:
    // The view port of the chart at `size`.
    ViewPort measure(const QSizeF& size) const;
    // The content rectangle after the legend, description and extra
    // offsets (subclasses take their axes' room from it).
    virtual QRectF contentRectFor(const QSizeF& size, const QRectF& available) const;
    // Draws the data (called only when there is data).
    virtual void drawChart(QPainter& painter, const ViewPort& viewPort) const = 0;
    void drawAll(QPainter& painter, const QSizeF& size, const ViewPort& viewPort) const;
    void remeasure();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The legend's rectangle at `size` (empty when it is not drawn) and the
    // room left for the chart.
    QRectF legendRect(const QSizeF& size, QRectF* remaining) const;
    void drawLegend(QPainter& painter, const QRectF& rect) const;

    ChartDataPointer m_data;
    Legend m_legend;
    std::optional<Highlight> m_highlighted;
    ViewPort m_viewPort;
};

// A chart with an x axis and two value axes.
class AxisChartView : public ChartView {
    Q_OBJECT

public:
    explicit AxisChartView(QWidget* parent = nullptr);

    XAxis& xAxis() { return m_xAxis; }
    const XAxis& xAxis() const { return m_xAxis; }
    YAxis& leftAxis() { return m_leftAxis; }
    const YAxis& leftAxis() const { return m_leftAxis; }
    YAxis& rightAxis() { return m_rightAxis; }
    const YAxis& rightAxis() const { return m_rightAxis; }

    // These exist only to be switched off: the chart never zooms or pans.
    bool doubleTapToZoomEnabled = false;
    bool highlightPerDragEnabled = false;
    bool scaleEnabled = false;
    bool dragEnabled = false;

    // The value ranges drawn: x from the first entry's x − 0.5 to the last's
    // + 0.5; y from the axis minimum (or the lowest stack, at most 0) to the
    // axis maximum (or the highest stack + 10 %, 1 when all are 0).
    // Measured with the data and the axes' limits at the last
    // notifyDataSetChanged.
    struct Range {
        double minX = -0.5, maxX = 0.5, minY = 0, maxY = 1;
    };
    const Range& range() const { return m_range; }
    void notifyDataSetChanged() override;

    struct XLabel {
        double x = 0;
        QString text;
        QRectF rect;  // in the view
    };
    // The x labels drawn at the view port's size, after thinning.
    std::vector<XLabel> xAxisLabels(const ViewPort& viewPort) const;
    std::vector<XLabel> xAxisLabels() const { return xAxisLabels(viewPort()); }

    // Value to view coordinates and back (for the view port given).
    QPointF pixelFor(double x, double y, const ViewPort& viewPort) const;
    QPointF valueFor(QPointF pixel, const ViewPort& viewPort) const;

protected:
    QRectF contentRectFor(const QSizeF& size, const QRectF& available) const override;
    // Draws the axes' lines, grid and labels around the content.
    void drawAxes(QPainter& painter, const ViewPort& viewPort, const Range& range) const;
    std::vector<double> yLabelValues(const Range& range) const;

private:
    Range computeRange() const;

    Range m_range;
    XAxis m_xAxis;
    YAxis m_leftAxis{YAxis::Side::left};
    YAxis m_rightAxis{YAxis::Side::right};
};

class BarChartView : public AxisChartView {
    Q_OBJECT

public:
    explicit BarChartView(QWidget* parent = nullptr);

    BarChartData* barData() const { return dynamic_cast<BarChartData*>(data().get()); }
    // The rectangle of a bar in the view, from its base to its value
    // (normalised: never a negative height); a null rectangle for an entry
    // that is not in the data.
    QRectF barBounds(const BarEntry* entry) const;

    std::optional<Highlight> highlightAt(QPointF point) const override;
    std::vector<Legend::Item> legendItems() const override;

protected:
    void drawChart(QPainter& painter, const ViewPort& viewPort) const override;

private:
    double barWidth() const;
    QRectF barBounds(const BarEntry& entry, const ViewPort& viewPort, const Range& range) const;
};

class PieChartView : public ChartView {
    Q_OBJECT

public:
    explicit PieChartView(QWidget* parent = nullptr);

    PieChartData* pieData() const { return dynamic_cast<PieChartData*>(data().get()); }

    // Of the pie's radius.
    double holeRadiusPercent = 0.5;
    QColor holeColor = Qt::white;
    double transparentCircleRadiusPercent = 0.55;
    QColor transparentCircleColor = QColor(255, 255, 255, 105);
    // Dragging turns the pie.
    bool rotationEnabled = true;
    // Degrees, clockwise: 0 starts the first slice at the top.
    double rotationAngle = 0;
    bool drawEntryLabelsEnabled = true;
    QFont entryLabelFont;

    // The middle of the ring at the slice's mid-angle (the view's
    // coordinates); the centre when the highlight names no slice.
    QPointF markerPosition(const Highlight& highlight) const;
    std::optional<Highlight> highlightAt(QPointF point) const override;
    std::vector<Legend::Item> legendItems() const override;

    // The pie's centre and radius for a view port.
    QPointF center(const ViewPort& viewPort) const;
    double radius(const ViewPort& viewPort) const;

    void notifyDataSetChanged() override;

protected:
    void drawChart(QPainter& painter, const ViewPort& viewPort) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Clockwise degrees from the top of `point` around the centre.
    double angleOf(QPointF point, const ViewPort& viewPort) const;
    // Cumulative end angles of the slices (without rotation); empty when the
    // sum is not positive.
    std::vector<double> sliceEndAngles() const;

    // A slice icon at a device size, scaled once per data.
    QImage scaledIcon(const QImage& icon, QSize pixels) const;

    mutable std::map<std::tuple<qint64, int, int>, QImage> m_scaledIcons;
    std::optional<double> m_dragStartAngle;
    double m_rotationAtDragStart = 0;
    bool m_dragged = false;
};

}  // namespace charts
