#include "charts/ChartViews.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace charts {

namespace {

constexpr double legendSquare = 8;
constexpr double legendGap = 4;
constexpr double legendPadding = 6;
constexpr double labelGap = 2;

bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

// A point at `angle` (clockwise degrees from the top) and `r` from `c`.
QPointF polar(QPointF c, double r, double angle)
{
    const double a = radians(angle);
    return {c.x() + r * std::sin(a), c.y() - r * std::cos(a)};
}

}  // namespace

// ---- ChartView ----

ChartView::ChartView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    remeasure();
}

ChartView::~ChartView() = default;

void ChartView::setData(ChartDataPointer data)
{
    m_data = std::move(data);
    notifyDataSetChanged();
}

void ChartView::notifyDataSetChanged()
{
    m_highlighted.reset();
    remeasure();
    update();
}

void ChartView::highlightValue(std::optional<Highlight> highlight)
{
    m_highlighted = highlight;
    update();
}

void ChartView::setExtraOffsets(double left, double top, double right, double bottom)
{
    extraLeftOffset = left;
    extraTopOffset = top;
    extraRightOffset = right;
    extraBottomOffset = bottom;
    remeasure();
    update();
}

std::optional<Highlight> ChartView::highlightAt(QPointF) const
{
    return std::nullopt;
}

std::vector<Legend::Item> ChartView::legendItems() const
{
    std::vector<Legend::Item> items;
    if (!m_data) return items;
    for (const auto& set : m_data->dataSets())
        if (hasText(set->label)) items.push_back({*set->label, set->color(0)});
    return items;
}

QRectF ChartView::legendRect(const QSizeF& size, QRectF* remaining) const
{
    QRectF available(QPointF(0, 0), size);
    if (hasText(descriptionText)) available.setBottom(available.bottom() - QFontMetricsF(descriptionFont).height() - 2);
    if (!m_legend.enabled || !m_data) {
        *remaining = available;
        return {};
    }
    const std::vector<Legend::Item> items = legendItems();
    if (items.empty()) {
        *remaining = available;
        return {};
    }
    const QFontMetricsF metrics(m_legend.font);
    const double lineHeight = std::max(metrics.height(), legendSquare) + 2;
    QRectF rect;
    if (m_legend.orientation == Legend::Orientation::vertical) {
        double width = 0;
        for (const auto& item : items) width = std::max(width, metrics.horizontalAdvance(item.label));
        width = std::min(width + legendSquare + legendGap + 2 * legendPadding, available.width() / 2);
        const double height = std::min(available.height(), lineHeight * double(items.size()) + 2 * legendPadding);
        double top = available.top();
        if (m_legend.verticalAlignment == Legend::VerticalAlignment::center) top += (available.height() - height) / 2;
        else if (m_legend.verticalAlignment == Legend::VerticalAlignment::bottom) top = available.bottom() - height;
        if (m_legend.horizontalAlignment == Legend::HorizontalAlignment::left) {
            rect = QRectF(available.left(), top, width, height);
            available.setLeft(available.left() + width);
        } else {
            rect = QRectF(available.right() - width, top, width, height);
            available.setRight(available.right() - width);
        }
    } else {
        // Items flow in lines across the width.
        int lines = 1;
        double x = legendPadding;
        for (const auto& item : items) {
            const double w = legendSquare + legendGap + metrics.horizontalAdvance(item.label) + 2 * legendGap;
            if (x + w > available.width() - legendPadding && x > legendPadding) {
                ++lines;
                x = legendPadding;
            }
            x += w;
        }
        const double height = lines * lineHeight + 2 * legendPadding;
        if (m_legend.verticalAlignment == Legend::VerticalAlignment::top) {
            rect = QRectF(available.left(), available.top(), available.width(), height);
            available.setTop(available.top() + height);
        } else {
            rect = QRectF(available.left(), available.bottom() - height, available.width(), height);
            available.setBottom(available.bottom() - height);
        }
    }
    *remaining = available;
    return rect;
}

void ChartView::drawLegend(QPainter& painter, const QRectF& rect) const
{
    const std::vector<Legend::Item> items = legendItems();
    const QFontMetricsF metrics(m_legend.font);
    const double lineHeight = std::max(metrics.height(), legendSquare) + 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(m_legend.font);
    painter.setClipRect(rect);
    double x = rect.left() + legendPadding;
    double y = rect.top() + legendPadding;
    for (const auto& item : items) {
        const double textWidth = metrics.horizontalAdvance(item.label);
        if (m_legend.orientation == Legend::Orientation::horizontal) {
            const double w = legendSquare + legendGap + textWidth + 2 * legendGap;
            if (x + w > rect.right() - legendPadding && x > rect.left() + legendPadding) {
                x = rect.left() + legendPadding;
                y += lineHeight;
            }
        }
        const QRectF square(x, y + (lineHeight - legendSquare) / 2, legendSquare, legendSquare);
        painter.fillRect(square, item.color);
        painter.setPen(m_legend.textColor);
        const QRectF textRect(square.right() + legendGap, y, std::max(0.0, rect.right() - square.right() - legendGap),
                              lineHeight);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(item.label, Qt::ElideRight, textRect.width()));
        if (m_legend.orientation == Legend::Orientation::vertical) y += lineHeight;
        else x += legendSquare + legendGap + textWidth + 2 * legendGap;
    }
    painter.restore();
}

QRectF ChartView::contentRectFor(const QSizeF&, const QRectF& available) const
{
    return available;
}

ViewPort ChartView::measure(const QSizeF& size) const
{
    QRectF available;
    legendRect(size, &available);
    available.adjust(extraLeftOffset, extraTopOffset, -extraRightOffset, -extraBottomOffset);
    QRectF content = contentRectFor(size, available);
    if (content.width() < 0) content.setWidth(0);
    if (content.height() < 0) content.setHeight(0);
    ViewPort result;
    result.set(size, content);
    return result;
}

void ChartView::remeasure()
{
    m_viewPort = measure(QSizeF(size()));
}

void ChartView::drawAll(QPainter& painter, const QSizeF& size, const ViewPort& viewPort) const
{
    const QRectF bounds(QPointF(0, 0), size);
    if (!m_data) {
        if (noDataText.isEmpty()) return;
        painter.save();
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(noDataFont);
        painter.setPen(noDataTextColor);
        painter.drawText(bounds.adjusted(4, 4, -4, -4), int(noDataTextAlignment) | Qt::TextWordWrap, noDataText);
        painter.restore();
        return;
    }
    painter.save();
    drawChart(painter, viewPort);
    painter.restore();
    QRectF remaining;
    const QRectF legend = legendRect(size, &remaining);
    if (!legend.isEmpty()) drawLegend(painter, legend);
    if (hasText(descriptionText)) {
        painter.save();
        painter.setFont(descriptionFont);
        painter.setPen(descriptionTextColor);
        painter.drawText(bounds.adjusted(2, 2, -2, -2), Qt::AlignRight | Qt::AlignBottom, *descriptionText);
        painter.restore();
    }
}

void ChartView::render(QPainter& painter, const QSizeF& size) const
{
    const ViewPort viewPort = measure(size);
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    drawAll(painter, size, viewPort);
    painter.restore();
}

void ChartView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawAll(painter, QSizeF(size()), m_viewPort);
}

void ChartView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    remeasure();
    update();
}

void ChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !highlightPerTapEnabled) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const std::optional<Highlight> hit = highlightAt(event->position());
    if (!hit || (m_highlighted && *m_highlighted == *hit)) highlightValue(std::nullopt);
    else highlightValue(hit);
}

// ---- AxisChartView ----

AxisChartView::AxisChartView(QWidget* parent) : ChartView(parent) {}

void AxisChartView::notifyDataSetChanged()
{
    m_range = computeRange();
    ChartView::notifyDataSetChanged();
}

AxisChartView::Range AxisChartView::computeRange() const
{
    Range r;
    const ChartData* chartData = data().get();
    if (chartData && chartData->entryCount() > 0) {
        r.minX = chartData->xMin() - 0.5;
        r.maxX = chartData->xMax() + 0.5;
    }
    double lowest = 0;
    double highest = 0;
    if (chartData && chartData->entryCount() > 0) {
        const double low = chartData->yMin();
        const double high = chartData->yMax();
        if (std::isfinite(low)) lowest = std::min(0.0, low);
        if (std::isfinite(high)) highest = std::max(0.0, high);
    }
    r.minY = m_leftAxis.axisMinimum().value_or(lowest < 0 ? lowest * 1.1 : 0.0);
    r.maxY = m_leftAxis.axisMaximum().value_or(highest > 0 ? highest * 1.1 : (lowest < 0 ? 0.0 : 1.0));
    if (!(r.maxY > r.minY)) r.maxY = r.minY + 1;
    return r;
}

QPointF AxisChartView::pixelFor(double x, double y, const ViewPort& viewPort) const
{
    const Range r = range();
    const QRectF c = viewPort.contentRect();
    return {c.left() + (x - r.minX) / (r.maxX - r.minX) * c.width(),
            c.bottom() - (y - r.minY) / (r.maxY - r.minY) * c.height()};
}

QPointF AxisChartView::valueFor(QPointF pixel, const ViewPort& viewPort) const
{
    const Range r = range();
    const QRectF c = viewPort.contentRect();
    if (c.width() <= 0 || c.height() <= 0) return {r.minX, r.minY};
    return {r.minX + (pixel.x() - c.left()) / c.width() * (r.maxX - r.minX),
            r.minY + (c.bottom() - pixel.y()) / c.height() * (r.maxY - r.minY)};
}

std::vector<double> AxisChartView::yLabelValues(const Range& range) const
{
    std::vector<double> values;
    const double span = range.maxY - range.minY;
    if (!(span > 0) || !std::isfinite(span)) return values;
    const double rough = span / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= rough) break;
    }
    if (m_leftAxis.granularityEnabled) step = std::max(step, m_leftAxis.effectiveGranularity());
    for (double v = std::ceil(range.minY / step) * step; v <= range.maxY + step * 1e-9; v += step) values.push_back(v);
    return values;
}

QRectF AxisChartView::contentRectFor(const QSizeF& size, const QRectF& available) const
{
    QRectF content = available;
    const Range r = range();
    if (m_leftAxis.enabled && m_leftAxis.drawLabels) {
        double widest = 0;
        const QFontMetricsF metrics(m_leftAxis.labelFont);
        const auto formatter = m_leftAxis.valueFormatter();
        for (double v : yLabelValues(r)) widest = std::max(widest, metrics.horizontalAdvance(formatter->text(v, &m_leftAxis)));
        content.setLeft(content.left() + widest + 6);
    }
    if (m_rightAxis.enabled && m_rightAxis.drawLabels) {
        double widest = 0;
        const QFontMetricsF metrics(m_rightAxis.labelFont);
        const auto formatter = m_rightAxis.valueFormatter();
        for (double v : yLabelValues(r)) widest = std::max(widest, metrics.horizontalAdvance(formatter->text(v, &m_rightAxis)));
        content.setRight(content.right() - widest - 6);
    }
    if (m_xAxis.enabled && m_xAxis.drawLabels) {
        const double h = QFontMetricsF(m_xAxis.labelFont).height() + 2 * labelGap;
        if (m_xAxis.position == XAxis::Position::bottom) content.setBottom(content.bottom() - h);
        else content.setTop(content.top() + h);
    }
    // Room above the bars for their value labels (and half a label's height
    // at the y labels' ends).
    double top = 0;
    if (const ChartData* chartData = data().get()) {
        for (const auto& set : chartData->dataSets())
            if (set->drawValues && set->entryCount() > 0)
                top = std::max(top, QFontMetricsF(set->valueFont).height() + labelGap);
    }
    if (m_leftAxis.enabled && m_leftAxis.drawLabels) top = std::max(top, QFontMetricsF(m_leftAxis.labelFont).height() / 2);
    content.setTop(content.top() + top);
    Q_UNUSED(size);
    return content;
}

std::vector<AxisChartView::XLabel> AxisChartView::xAxisLabels(const ViewPort& viewPort) const
{
    std::vector<XLabel> labels;
    const ChartData* chartData = data().get();
    if (!chartData || chartData->entryCount() == 0 || !m_xAxis.enabled || !m_xAxis.drawLabels) return labels;
    const QRectF content = viewPort.contentRect();
    if (content.width() <= 0) return labels;
    const Range r = range();
    const double firstX = chartData->xMin();
    const double lastX = chartData->xMax();
    const double pixelsPerX = content.width() / (r.maxX - r.minX);
    const double granularity = m_xAxis.effectiveGranularity();
    const auto formatter = m_xAxis.valueFormatter();
    const QFontMetricsF metrics(m_xAxis.labelFont);

    auto valuesAt = [&](double step) {
        std::vector<double> values;
        const double start = std::ceil(firstX / step - 1e-9) * step;
        for (double k = 0;; ++k) {
            const double v = start + k * step;
            if (v > lastX + step * 1e-9) break;
            values.push_back(v);
        }
        return values;
    };
    // The smallest multiple of the granularity at which the widest label fits.
    double step = granularity;
    std::vector<double> values = valuesAt(step);
    // The widest label, measured on at most 48 of them spread over the axis
    // (labels that still touch are dropped below).
    double widest = 0;
    std::vector<QString> texts;
    const size_t samples = std::min<size_t>(values.size(), 48);
    for (size_t k = 0; k < samples; ++k) {
        const size_t i = samples > 1 ? k * (values.size() - 1) / (samples - 1) : 0;
        widest = std::max(widest, metrics.horizontalAdvance(formatter->text(values[i], &m_xAxis)));
    }
    const double needed = widest + 6;
    if (step * pixelsPerX < needed && widest > 0) {
        const double multiple = std::ceil(needed / (step * pixelsPerX));
        step *= multiple;
        values = valuesAt(step);
    }
    texts.reserve(values.size());
    for (double v : values) texts.push_back(formatter->text(v, &m_xAxis));
    const double height = metrics.height();
    const double y = m_xAxis.position == XAxis::Position::bottom ? content.bottom() + labelGap
                                                                  : content.top() - labelGap - height;
    const double viewWidth = viewPort.chartSize().width();
    for (size_t i = 0; i < values.size(); ++i) {
        if (texts[i].isEmpty()) continue;
        const double w = metrics.horizontalAdvance(texts[i]);
        const double center = content.left() + (values[i] - r.minX) * pixelsPerX;
        double left = center - w / 2;
        if (m_xAxis.labelAlignment & Qt::AlignLeft) left = center - pixelsPerX / 2;
        else if (m_xAxis.labelAlignment & Qt::AlignRight) left = center + pixelsPerX / 2 - w;
        // Inside the chart's content with avoidFirstLastClipping, else at
        // least inside the view (a label is never cut at its edge).
        const double minLeft = m_xAxis.avoidFirstLastClipping ? content.left() : 0.0;
        const double maxRight = m_xAxis.avoidFirstLastClipping ? content.right() : viewWidth;
        left = std::max(std::min(left, maxRight - w), minLeft);
        const QRectF rect(left, y, w, height);
        // Moved inside the chart, an edge label may now touch its neighbour.
        if (!labels.empty() && labels.back().rect.right() > rect.left()) {
            if (i + 1 == values.size()) labels.pop_back();
            else continue;
        }
        labels.push_back({values[i], texts[i], rect});
    }
    return labels;
}

void AxisChartView::drawAxes(QPainter& painter, const ViewPort& viewPort, const Range& r) const
{
    const QRectF content = viewPort.contentRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_leftAxis.enabled && m_leftAxis.drawGridLines) {
        painter.setPen(QPen(m_leftAxis.gridColor, 0));
        for (double v : yLabelValues(r)) {
            const double y = std::round(pixelFor(0, v, viewPort).y());
            painter.drawLine(QPointF(content.left(), y), QPointF(content.right(), y));
        }
    }
    if (m_xAxis.enabled && m_xAxis.drawGridLines) {
        painter.setPen(QPen(m_xAxis.gridColor, 0));
        for (const XLabel& label : xAxisLabels(viewPort)) {
            const double x = std::round(pixelFor(label.x, 0, viewPort).x());
            painter.drawLine(QPointF(x, content.top()), QPointF(x, content.bottom()));
        }
    }
    if (m_xAxis.enabled && m_xAxis.drawAxisLine) {
        painter.setPen(QPen(m_xAxis.axisLineColor, 0));
        const double y = m_xAxis.position == XAxis::Position::bottom ? content.bottom() : content.top();
        painter.drawLine(QPointF(content.left(), y), QPointF(content.right(), y));
    }
    if (m_leftAxis.enabled && m_leftAxis.drawAxisLine) {
        painter.setPen(QPen(m_leftAxis.axisLineColor, 0));
        painter.drawLine(QPointF(content.left(), content.top()), QPointF(content.left(), content.bottom()));
    }
    if (m_rightAxis.enabled && m_rightAxis.drawAxisLine) {
        painter.setPen(QPen(m_rightAxis.axisLineColor, 0));
        painter.drawLine(QPointF(content.right(), content.top()), QPointF(content.right(), content.bottom()));
    }
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const YAxis* axis : {&m_leftAxis, &m_rightAxis}) {
        if (!axis->enabled || !axis->drawLabels) continue;
        painter.setFont(axis->labelFont);
        painter.setPen(axis->labelTextColor);
        const QFontMetricsF metrics(axis->labelFont);
        const auto formatter = axis->valueFormatter();
        for (double v : yLabelValues(r)) {
            const QString text = formatter->text(v, axis);
            const double y = pixelFor(0, v, viewPort).y();
            const QRectF rect = axis->side == YAxis::Side::left
                                    ? QRectF(0, y - metrics.height() / 2, content.left() - 4, metrics.height())
                                    : QRectF(content.right() + 4, y - metrics.height() / 2,
                                             viewPort.chartSize().width() - content.right() - 4, metrics.height());
            painter.drawText(rect, (axis->side == YAxis::Side::left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                             text);
        }
    }
    if (m_xAxis.enabled && m_xAxis.drawLabels) {
        painter.setFont(m_xAxis.labelFont);
        painter.setPen(m_xAxis.labelTextColor);
        for (const XLabel& label : xAxisLabels(viewPort)) painter.drawText(label.rect, Qt::AlignCenter, label.text);
    }
    painter.restore();
}

// ---- BarChartView ----

BarChartView::BarChartView(QWidget* parent) : AxisChartView(parent) {}

double BarChartView::barWidth() const
{
    const BarChartData* bars = barData();
    return bars ? bars->barWidth : 0.85;
}

QRectF BarChartView::barBounds(const BarEntry& entry, const ViewPort& viewPort, const Range& r) const
{
    const QRectF c = viewPort.contentRect();
    const double sx = c.width() / (r.maxX - r.minX);
    const double sy = c.height() / (r.maxY - r.minY);
    const double half = barWidth() / 2;
    const double left = c.left() + (entry.x - half - r.minX) * sx;
    const double right = c.left() + (entry.x + half - r.minX) * sx;
    const double top = c.bottom() - (entry.positiveSum() - r.minY) * sy;
    const double bottom = c.bottom() - (entry.negativeSum() - r.minY) * sy;
    return QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

QRectF BarChartView::barBounds(const BarEntry* entry) const
{
    const ChartData* chartData = data().get();
    if (!entry || !chartData) return {};
    for (const auto& set : chartData->dataSets())
        if (set->indexOfEntry(entry) >= 0) return barBounds(*entry, viewPort(), range());
    return {};
}

std::optional<Highlight> BarChartView::highlightAt(QPointF point) const
{
    const ChartData* chartData = data().get();
    const QRectF content = viewPort().contentRect();
    if (!chartData || !content.contains(point)) return std::nullopt;
    const QPointF value = valueFor(point, viewPort());
    for (int s = 0; s < chartData->dataSetCount(); ++s) {
        const auto& entries = chartData->dataSet(s)->entries();
        // The first entry whose slot ends beyond the point.
        auto it = std::lower_bound(entries.begin(), entries.end(), value.x(),
                                   [](const ChartEntryPointer& e, double x) { return e->x + 0.5 <= x; });
        if (it == entries.end() || (*it)->x - 0.5 > value.x()) continue;
        Highlight h;
        h.x = (*it)->x;
        h.y = (*it)->y;
        h.dataSetIndex = s;
        h.entryIndex = int(it - entries.begin());
        if (auto* bar = dynamic_cast<const BarEntry*>(it->get()); bar && bar->isStacked()) {
            // The segment holding the value, else the nearest one.
            double positive = 0;
            double negative = 0;
            double bestDistance = INFINITY;
            const auto& values = bar->yValues();
            for (size_t i = 0; i < values.size(); ++i) {
                const double v = values[i];
                if (!(v != 0) || !std::isfinite(v)) continue;
                double from;
                double to;
                if (v > 0) {
                    from = positive;
                    to = positive += v;
                } else {
                    to = negative;
                    from = negative += v;
                }
                const double distance = value.y() < from ? from - value.y() : value.y() > to ? value.y() - to : 0;
                if (distance < bestDistance) {
                    bestDistance = distance;
                    h.stackIndex = int(i);
                }
            }
        }
        return h;
    }
    return std::nullopt;
}

std::vector<Legend::Item> BarChartView::legendItems() const
{
    const ChartData* chartData = data().get();
    if (chartData && chartData->dataSetCount() == 1) {
        if (auto* set = dynamic_cast<const BarChartDataSet*>(chartData->dataSet(0)); set && !set->stackLabels.isEmpty()) {
            std::vector<Legend::Item> items;
            for (int i = 0; i < set->stackLabels.size(); ++i) items.push_back({set->stackLabels[i], set->color(i)});
            return items;
        }
    }
    return ChartView::legendItems();
}

void BarChartView::drawChart(QPainter& painter, const ViewPort& viewPort) const
{
    const Range r = range();
    drawAxes(painter, viewPort, r);
    const ChartData* chartData = data().get();
    const QRectF c = viewPort.contentRect();
    if (c.width() <= 0 || c.height() <= 0) return;
    const double sx = c.width() / (r.maxX - r.minX);
    const double sy = c.height() / (r.maxY - r.minY);
    const double half = barWidth() / 2;
    auto py = [&](double y) { return int(std::lround(c.bottom() - (y - r.minY) * sy)); };
    const std::optional<Highlight>& highlight = highlighted();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(c.adjusted(0, -c.top(), 0, 0));
    for (int s = 0; s < chartData->dataSetCount(); ++s) {
        const ChartDataSet* set = chartData->dataSet(s);
        const std::vector<QColor>& colors = set->colors();
        const int colorCount = int(colors.size());
        const auto& entries = set->entries();
        for (size_t e = 0; e < entries.size(); ++e) {
            const auto* bar = dynamic_cast<const BarEntry*>(entries[e].get());
            if (!bar) continue;
            const int left = int(std::lround(c.left() + (bar->x - half - r.minX) * sx));
            const int right = int(std::lround(c.left() + (bar->x + half - r.minX) * sx));
            if (right <= left) continue;
            const bool highlightedBar = highlight && highlight->dataSetIndex == s && highlight->entryIndex == int(e);
            if (!bar->isStacked()) {
                if (!(bar->y != 0) || !std::isfinite(bar->y)) continue;
                const int top = py(std::max(bar->y, 0.0));
                const int bottom = py(std::min(bar->y, 0.0));
                QColor color = colorCount ? colors[e % size_t(colorCount)] : set->color(int(e));
                if (highlightedBar) color = color.darker(130);
                if (bottom > top) painter.fillRect(QRect(left, top, right - left, bottom - top), color);
                continue;
            }
            double positive = 0;
            double negative = 0;
            const auto& values = bar->yValues();
            for (size_t i = 0; i < values.size(); ++i) {
                const double v = values[i];
                if (!(v != 0) || !std::isfinite(v)) continue;
                int top;
                int bottom;
                if (v > 0) {
                    bottom = py(positive);
                    positive += v;
                    top = py(positive);
                } else {
                    top = py(negative);
                    negative += v;
                    bottom = py(negative);
                }
                if (bottom <= top) continue;
                QColor color = colorCount ? colors[i % size_t(colorCount)] : set->color(int(i));
                if (highlightedBar && (highlight->stackIndex < 0 || highlight->stackIndex == int(i)))
                    color = color.darker(130);
                painter.fillRect(QRect(left, top, right - left, bottom - top), color);
            }
        }
    }
    painter.restore();

    if (leftAxis().enabled && leftAxis().drawZeroLine && r.minY <= 0 && r.maxY >= 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        const int y = std::min(py(0), int(std::floor(c.bottom())) - 1);
        painter.fillRect(QRect(int(std::floor(c.left())), y, int(std::ceil(c.width())), 1), leftAxis().zeroLineColor);
        painter.restore();
    }

    // Value labels above each stack (below for negative sums); a label that
    // would reach into the last one drawn (across) is left out.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double viewWidth = viewPort.chartSize().width();
    for (int s = 0; s < chartData->dataSetCount(); ++s) {
        const ChartDataSet* set = chartData->dataSet(s);
        if (!set->drawValues) continue;
        const auto formatter = set->valueFormatter();
        const QFontMetricsF metrics(set->valueFont);
        painter.setFont(set->valueFont);
        painter.setPen(set->valueTextColor);
        const auto* barSet = dynamic_cast<const BarChartDataSet*>(set);
        const bool sumsOnly = !barSet || barSet->showsOnlyStackSums;
        QRectF last;
        for (const auto& entry : set->entries()) {
            const auto* bar = dynamic_cast<const BarEntry*>(entry.get());
            if (!bar) continue;
            const double center = c.left() + (bar->x - r.minX) * sx;
            if (bar->isStacked() && !sumsOnly) {
                double positive = 0;
                double negative = 0;
                for (double v : bar->yValues()) {
                    if (!(v != 0) || !std::isfinite(v)) continue;
                    const double from = v > 0 ? positive : negative;
                    (v > 0 ? positive : negative) += v;
                    const QString text = formatter->text(v, bar, s, &viewPort);
                    if (text.isEmpty()) continue;
                    const double w = metrics.horizontalAdvance(text);
                    const double mid = (py(from) + py(from + v)) / 2.0;
                    painter.drawText(QRectF(center - w / 2, mid - metrics.height() / 2, w, metrics.height()),
                                     Qt::AlignCenter, text);
                }
                continue;
            }
            // A label centred left of the last one's end cannot fit.
            if (!last.isNull() && center < last.right() + labelGap) continue;
            const QString text = formatter->text(bar->y, bar, s, &viewPort);
            if (text.isEmpty()) continue;
            const double w = metrics.horizontalAdvance(text);
            double left = std::clamp(center - w / 2, 0.0, std::max(0.0, viewWidth - w));
            const double top = bar->y < 0 ? py(bar->negativeSum()) + labelGap
                                          : std::max(0.0, py(bar->positiveSum()) - labelGap - metrics.height());
            const QRectF rect(left, top, w, metrics.height());
            // Labels side by side need room across, whatever their heights.
            if (!last.isNull() && rect.left() < last.right() + labelGap) continue;
            painter.drawText(rect, Qt::AlignCenter, text);
            last = rect;
        }
    }
    painter.restore();
}

// ---- PieChartView ----

PieChartView::PieChartView(QWidget* parent) : ChartView(parent) {}

QPointF PieChartView::center(const ViewPort& viewPort) const
{
    return viewPort.contentRect().center();
}

double PieChartView::radius(const ViewPort& viewPort) const
{
    const QRectF c = viewPort.contentRect();
    return std::max(0.0, std::min(c.width(), c.height()) / 2 - 1);
}

std::vector<double> PieChartView::sliceEndAngles() const
{
    std::vector<double> ends;
    const PieChartData* pie = pieData();
    const ChartDataSet* set = pie ? pie->dataSet(0) : nullptr;
    if (!set) return ends;
    double sum = 0;
    for (const auto& e : set->entries())
        if (std::isfinite(e->y) && e->y > 0) sum += e->y;
    if (!(sum > 0)) return ends;
    double cumulative = 0;
    for (const auto& e : set->entries()) {
        if (std::isfinite(e->y) && e->y > 0) cumulative += e->y;
        ends.push_back(cumulative / sum * 360);
    }
    return ends;
}

double PieChartView::angleOf(QPointF point, const ViewPort& viewPort) const
{
    const QPointF c = center(viewPort);
    double angle = degrees(std::atan2(point.x() - c.x(), c.y() - point.y())) - rotationAngle;
    angle = std::fmod(angle, 360);
    if (angle < 0) angle += 360;
    return angle;
}

std::optional<Highlight> PieChartView::highlightAt(QPointF point) const
{
    const std::vector<double> ends = sliceEndAngles();
    if (ends.empty()) return std::nullopt;
    const ViewPort& vp = viewPort();
    const QPointF c = center(vp);
    const double r = radius(vp);
    const double distance = std::hypot(point.x() - c.x(), point.y() - c.y());
    if (distance > r || distance < r * holeRadiusPercent) return std::nullopt;
    const double angle = angleOf(point, vp);
    auto it = std::upper_bound(ends.begin(), ends.end(), angle);
    if (it == ends.end()) --it;
    // Slices of no value take no angle: the first one ending past the angle.
    const int index = int(it - ends.begin());
    const ChartEntry* entry = pieData()->dataSet(0)->entry(index);
    Highlight h;
    h.x = index;
    h.y = entry ? entry->y : 0;
    h.entryIndex = index;
    return h;
}

QPointF PieChartView::markerPosition(const Highlight& highlight) const
{
    const ViewPort& vp = viewPort();
    const QPointF c = center(vp);
    const std::vector<double> ends = sliceEndAngles();
    if (highlight.entryIndex < 0 || highlight.entryIndex >= int(ends.size())) return c;
    const double start = highlight.entryIndex == 0 ? 0 : ends[size_t(highlight.entryIndex - 1)];
    const double mid = (start + ends[size_t(highlight.entryIndex)]) / 2 + rotationAngle;
    const double r = radius(vp);
    return polar(c, (r + r * holeRadiusPercent) / 2, mid);
}

std::vector<Legend::Item> PieChartView::legendItems() const
{
    std::vector<Legend::Item> items;
    const PieChartData* pie = pieData();
    const ChartDataSet* set = pie ? pie->dataSet(0) : nullptr;
    if (!set) return ChartView::legendItems();
    for (int i = 0; i < set->entryCount(); ++i)
        if (auto* entry = dynamic_cast<const PieEntry*>(set->entry(i)); entry && hasText(entry->label))
            items.push_back({*entry->label, set->color(i)});
    return items;
}

void PieChartView::drawChart(QPainter& painter, const ViewPort& viewPort) const
{
    const PieChartData* pie = pieData();
    const auto* set = pie ? dynamic_cast<const PieChartDataSet*>(pie->dataSet(0)) : nullptr;
    if (!set) return;
    const QPointF c = center(viewPort);
    const double outer = radius(viewPort);
    if (outer <= 0) return;
    const double inner = outer * std::clamp(holeRadiusPercent, 0.0, 1.0);
    // Ends, computed here for the given data (the same for any size).
    double sum = 0;
    for (const auto& e : set->entries())
        if (std::isfinite(e->y) && e->y > 0) sum += e->y;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QRectF outerRect(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerRect(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
    int visible = 0;
    for (const auto& e : set->entries())
        if (std::isfinite(e->y) && e->y > 0) ++visible;
    const double space = visible > 1 ? std::max(0.0, set->sliceSpace) : 0;
    const std::optional<Highlight>& highlight = highlighted();
    struct Middle {
        int index;
        double angle;
    };
    std::vector<Middle> middles;
    if (sum > 0) {
        double start = rotationAngle;
        for (int i = 0; i < set->entryCount(); ++i) {
            const ChartEntry* e = set->entry(i);
            if (!(std::isfinite(e->y) && e->y > 0)) continue;
            const double sweep = e->y / sum * 360;
            const double outerInset = space > 0 ? std::min(degrees(space / outer), sweep) : 0;
            QPainterPath path;
            const double a0 = start + outerInset / 2;
            const double a1 = start + sweep - outerInset / 2;
            path.moveTo(polar(c, outer, a0));
            path.arcTo(outerRect, 90 - a0, -(a1 - a0));
            if (inner > 0) {
                const double innerInset = space > 0 ? degrees(space / inner) : 0;
                if (innerInset < sweep) {
                    const double b1 = start + sweep - innerInset / 2;
                    const double b0 = start + innerInset / 2;
                    path.lineTo(polar(c, inner, b1));
                    path.arcTo(innerRect, 90 - b1, b1 - b0);
                } else {
                    path.lineTo(polar(c, inner, start + sweep / 2));
                }
            } else {
                path.lineTo(space > 0 ? polar(c, std::min(outer, space / 2 / std::sin(radians(std::min(sweep, 179.0)) / 2)),
                                              start + sweep / 2)
                                      : c);
            }
            path.closeSubpath();
            QColor color = set->color(i);
            if (highlight && highlight->entryIndex == i) color = color.darker(130);
            painter.fillPath(path, color);
            middles.push_back({i, start + sweep / 2});
            start += sweep;
        }
    }
    if (transparentCircleRadiusPercent > holeRadiusPercent && transparentCircleColor.alpha() > 0) {
        const double t = outer * std::min(transparentCircleRadiusPercent, 1.0);
        QPainterPath ring;
        ring.addEllipse(c, t, t);
        ring.addEllipse(c, inner, inner);
        painter.fillPath(ring, transparentCircleColor);
    }
    if (inner > 0 && holeColor.alpha() > 0) {
        painter.setBrush(holeColor);
        painter.drawEllipse(c, inner, inner);
    }

    // Icons, labels and values in the middle of the ring.
    const double ringMiddle = (outer + inner) / 2;
    const auto formatter = set->valueFormatter();
    const QFontMetricsF labelMetrics(entryLabelFont);
    const QFontMetricsF valueMetrics(set->valueFont);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Device pixels per point (the device transform holds the device's
    // pixel ratio and the painter's own scale).
    const double scale = std::max(1.0, std::abs(painter.deviceTransform().m11()));
    for (const Middle& m : middles) {
        const auto* entry = dynamic_cast<const PieEntry*>(set->entry(m.index));
        if (!entry) continue;
        QPointF at = polar(c, ringMiddle, m.angle);
        if (entry->icon && !entry->icon->isNull() && entry->iconSize.width() > 0 && entry->iconSize.height() > 0) {
            const QSizeF s = entry->iconSize;
            // On whole device pixels at its device size: a plain copy.
            const QRectF rect(std::round((at.x() - s.width() / 2) * scale) / scale,
                              std::round((at.y() - s.height() / 2) * scale) / scale, s.width(), s.height());
            painter.drawImage(rect, scaledIcon(*entry->icon, (QSizeF(s) * scale).toSize()));
            at.ry() += s.height() / 2 + 1;
        }
        if (drawEntryLabelsEnabled && hasText(entry->label)) {
            painter.setFont(entryLabelFont);
            painter.setPen(set->entryLabelColor);
            const double w = labelMetrics.horizontalAdvance(*entry->label);
            painter.drawText(QRectF(at.x() - w / 2, at.y(), w, labelMetrics.height()), Qt::AlignCenter, *entry->label);
            at.ry() += labelMetrics.height();
        }
        if (set->drawValues) {
            const QString text = formatter->text(entry->y, entry, 0, &viewPort);
            if (!text.isEmpty()) {
                painter.setFont(set->valueFont);
                painter.setPen(set->valueTextColor);
                const double w = valueMetrics.horizontalAdvance(text);
                painter.drawText(QRectF(at.x() - w / 2, at.y(), w, valueMetrics.height()), Qt::AlignCenter, text);
            }
        }
    }
    painter.restore();
}

QImage PieChartView::scaledIcon(const QImage& icon, QSize pixels) const
{
    if (pixels.isEmpty() || icon.size() == pixels) return icon;
    const auto key = std::make_tuple(icon.cacheKey(), pixels.width(), pixels.height());
    auto it = m_scaledIcons.find(key);
    if (it != m_scaledIcons.end()) return it->second;
    if (m_scaledIcons.size() > 512) m_scaledIcons.clear();
    QImage scaled = icon.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_scaledIcons.emplace(key, scaled);
    return scaled;
}

void PieChartView::notifyDataSetChanged()
{
    m_scaledIcons.clear();
    ChartView::notifyDataSetChanged();
}

void PieChartView::mousePressEvent(QMouseEvent* event)
{
    m_dragged = false;
    if (event->button() == Qt::LeftButton && rotationEnabled && data()) {
        m_dragStartAngle = angleOf(event->position(), viewPort()) + rotationAngle;
        m_rotationAtDragStart = rotationAngle;
    }
    ChartView::mousePressEvent(event);
}

void PieChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragStartAngle && (event->buttons() & Qt::LeftButton)) {
        // The angle of the point as drawn now, from the unrotated top.
        const double now = angleOf(event->position(), viewPort()) + rotationAngle;
        rotationAngle = std::fmod(m_rotationAtDragStart + (now - *m_dragStartAngle) + 720, 360);
        m_dragged = true;
        update();
        return;
    }
    ChartView::mouseMoveEvent(event);
}

void PieChartView::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragStartAngle.reset();
    if (m_dragged) {
        m_dragged = false;
        return;
    }
    ChartView::mouseReleaseEvent(event);
}

}  // namespace charts
