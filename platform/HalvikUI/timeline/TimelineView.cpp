#include "HalvikUI/timeline/TimelineView.h"

#include "HalvikUI/ActivityListViewModel.h"

#include "HalvikDatabase/values/DurationFormatter.h"

#include "appkit/SystemColors.h"
#include "foundation/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double dragThreshold = 3;

QString timeText(double seconds, const QTimeZone& zone)
{
    return ReferenceDate::dateTime(seconds).toTimeZone(zone).toString(QStringLiteral("HH:mm"));
}

// The axis step (seconds) for a given number of pixels per second.
double axisStep(double pixelsPerSecond, double minimumSpacing)
{
    static const double steps[] = {300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    for (double step : steps)
        if (step * pixelsPerSecond >= minimumSpacing) return step;
    return 86400;
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

}  // namespace

// MARK: - TimelineContainerView

TimelineContainerView::TimelineContainerView(TimelineView* timelineView, QWidget* parent)
    : QWidget(parent), m_timelineView(timelineView)
{
    setFlipped(this, false);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool TimelineContainerView::isHorizontal() const
{
    return m_timelineView->orientation() == NSView::Orientation::horizontal;
}

double TimelineContainerView::primaryLength() const { return isHorizontal() ? width() : height(); }
double TimelineContainerView::secondaryLength() const { return isHorizontal() ? height() : width(); }
double TimelineContainerView::axisThickness() const { return isHorizontal() ? 22 : 34; }

double TimelineContainerView::timelineOffset(int index) const
{
    double offset = axisThickness();
    const auto& timeline = m_timelineView->completeTimeline();
    if (!timeline) return offset;
    for (int i = 0; i < index && i < int(timeline->timelines().size()); ++i)
        offset += timeline->timelines()[size_t(i)].dimension.thickness();
    return offset;
}

double TimelineContainerView::position(double date) const
{
    const auto range = m_timelineView->representedRange();
    if (!range || range->duration() <= 0) return margin;
    const double usable = std::max(1.0, primaryLength() - 2 * margin);
    return margin + (date - range->startSeconds()) / range->duration() * usable;
}

double TimelineContainerView::date(double position) const
{
    const auto range = m_timelineView->representedRange();
    if (!range) return 0;
    const double usable = std::max(1.0, primaryLength() - 2 * margin);
    return range->startSeconds() + (position - margin) / usable * range->duration();
}

double TimelineContainerView::clampedDate(double pos) const
{
    const auto range = m_timelineView->representedRange();
    if (!range) return 0;
    return std::clamp(date(pos), range->startSeconds(), range->endSeconds());
}

double TimelineContainerView::primaryOf(const QPointF& point) const { return isHorizontal() ? point.x() : point.y(); }

QRect TimelineContainerView::visibleRect() const
{
    const TimelineScrollView* scroll = m_timelineView->scrollView();
    const QSize viewport = m_timelineView->viewportSize();
    const int x = scroll->horizontalScrollBar()->value();
    const int y = scroll->verticalScrollBar()->value();
    return QRect(QPoint(x, y), viewport).intersected(rect());
}

void TimelineContainerView::scrollRectToVisible(const QRect& target)
{
    TimelineScrollView* scroll = m_timelineView->scrollView();
    const QRect visible = visibleRect();
    QScrollBar* bar = isHorizontal() ? scroll->horizontalScrollBar() : scroll->verticalScrollBar();
    const int start = isHorizontal() ? target.left() : target.top();
    const int end = isHorizontal() ? target.right() + 1 : target.bottom() + 1;
    const int visibleStart = isHorizontal() ? visible.left() : visible.top();
    const int visibleLength = isHorizontal() ? visible.width() : visible.height();
    int value = bar->value();
    if (end - start >= visibleLength || start < visibleStart) value = start;
    else if (end > visibleStart + visibleLength) value = end - visibleLength;
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

std::optional<DateRangeHolder> TimelineContainerView::currentlyVisibleDateRange() const
{
    const auto range = m_timelineView->representedRange();
    if (!range) return std::nullopt;
    const QRect visible = visibleRect();
    const double from = isHorizontal() ? visible.left() : visible.top();
    const double to = from + (isHorizontal() ? visible.width() : visible.height());
    return DateRangeHolder(clampedDate(from), clampedDate(to));
}

std::optional<QRectF> TimelineContainerView::rect(const DateRange& range, std::optional<int> inTimelineAtIndex) const
{
    const auto represented = m_timelineView->representedRange();
    const auto& timeline = m_timelineView->completeTimeline();
    if (!represented || !timeline || !range.isValid()) return std::nullopt;
    if (range.end() < represented->startSeconds() || range.start() > represented->endSeconds()) return std::nullopt;
    double across = 0;
    double thickness = secondaryLength();
    if (inTimelineAtIndex) {
        const int index = *inTimelineAtIndex;
        if (index < 0 || index >= int(timeline->timelines().size())) return std::nullopt;
        across = timelineOffset(index);
        thickness = timeline->timelines()[size_t(index)].dimension.thickness();
    }
    const double from = position(std::max(range.start(), represented->startSeconds()));
    const double to = position(std::min(range.end(), represented->endSeconds()));
    if (isHorizontal()) return QRectF(from, across, to - from, thickness);
    return QRectF(across, from, thickness, to - from);
}

void TimelineContainerView::setZoom(double zoom, std::optional<double> centre)
{
    zoom = std::clamp(zoom, minimumZoom, maximumZoom);
    const QRect visible = visibleRect();
    const double visibleLength = isHorizontal() ? visible.width() : visible.height();
    const double centreDate =
        centre ? *centre : date((isHorizontal() ? visible.left() : visible.top()) + visibleLength / 2);
    if (zoom == m_zoom) return;
    m_zoom = zoom;
    m_timelineView->layoutContainer();
    // Keep the centre's date in the middle of the visible part.
    const QSize viewport = m_timelineView->viewportSize();
    const double newVisibleLength = isHorizontal() ? viewport.width() : viewport.height();
    QScrollBar* bar = isHorizontal() ? m_timelineView->scrollView()->horizontalScrollBar()
                                     : m_timelineView->scrollView()->verticalScrollBar();
    bar->setValue(std::clamp(int(std::lround(position(centreDate) - newVisibleLength / 2)), bar->minimum(),
                             bar->maximum()));
    update();
    if (m_timelineView->zoomChanged) m_timelineView->zoomChanged();
}

void TimelineContainerView::zoomIn(QObject*) { setZoom(m_zoom * 2); }
void TimelineContainerView::zoomOut(QObject*) { setZoom(m_zoom / 2); }

QRectF TimelineContainerView::elementRect(int timelineIndex, const Timeline& timeline, const TimelineElement& element,
                                          double now) const
{
    const auto& d = timeline.dimension;
    const double across = timelineOffset(timelineIndex) + d.inset + element.row * (d.rowSize + d.spacing);
    const double from = position(element.startDate);
    const double to = position(element.effectiveEnd(now));
    if (isHorizontal()) return QRectF(from, across, to - from, d.rowSize);
    return QRectF(across, from, d.rowSize, to - from);
}

std::optional<std::pair<int, size_t>> TimelineContainerView::elementAt(const QPointF& point) const
{
    const auto& timeline = m_timelineView->completeTimeline();
    if (!timeline) return std::nullopt;
    const double now = m_timelineView->now();
    // A pixel either side, so that short elements can be hit.
    const double pointDate = date(primaryOf(point));
    const double slack = std::abs(date(primaryOf(point) + 2) - pointDate);
    for (int i = 0; i < int(timeline->timelines().size()); ++i) {
        const Timeline& t = timeline->timelines()[size_t(i)];
        const double across = isHorizontal() ? point.y() : point.x();
        if (across < timelineOffset(i) || across >= timelineOffset(i) + t.dimension.thickness()) continue;
        const auto [first, last] = t.indicesOverlapping(pointDate - slack, pointDate + slack, now);
        std::optional<size_t> best;
        for (size_t k = first; k < last; ++k) {
            QRectF r = elementRect(i, t, t.elements[k], now);
            r = isHorizontal() ? r.adjusted(-2, 0, 2, 0) : r.adjusted(0, -2, 0, 2);
            if (r.contains(point)) best = k;  // the latest one painted on top
        }
        if (best) return std::pair{i, *best};
    }
    return std::nullopt;
}

QString TimelineContainerView::toolTipText(const TimelineElement& element) const
{
    const double end = element.effectiveEnd(m_timelineView->now());
    const QTimeZone zone = m_timelineView->timeZone();
    QStringList lines;
    if (!element.title.isEmpty()) lines << element.title;
    if (!element.subtitle.isEmpty()) lines << element.subtitle;
    QString times = QStringLiteral("%1 – %2 (%3)")
                        .arg(timeText(element.startDate, zone), timeText(end, zone),
                             DurationFormatterBridge::shortStringFor(end - element.startDate, 2, true));
    if (element.isRunning) times += QStringLiteral(" ") + L("running", "Timeline: Tooltip note for a running timer.");
    lines << times;
    return lines.join(QLatin1Char('\n'));
}

void TimelineContainerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintTimeline(painter, event->rect());
}

void TimelineContainerView::paintTimeline(QPainter& painter, const QRect& dirty) const
{
    const QPalette& pal = palette();
    painter.fillRect(dirty, pal.color(QPalette::Base));
    const auto range = m_timelineView->representedRange();
    if (!range) return;
    const bool horizontal = isHorizontal();
    const double now = m_timelineView->now();
    const double fromPos = (horizontal ? dirty.left() : dirty.top()) - 1;
    const double toPos = (horizontal ? dirty.right() : dirty.bottom()) + 2;
    const double fromDate = date(fromPos);
    const double toDate = date(toPos);
    const double secondary = secondaryLength();

    auto band = [&](double start, double end) {
        const double a = position(start);
        const double b = position(end);
        return horizontal ? QRectF(a, 0, std::max(1.0, b - a), secondary) : QRectF(0, a, secondary, std::max(1.0, b - a));
    };

    // Timeline backgrounds, alternating.
    const auto& timeline = m_timelineView->completeTimeline();
    const int count = timeline ? int(timeline->timelines().size()) : 0;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) continue;
        const double offset = timelineOffset(i);
        const double thickness = timeline->timelines()[size_t(i)].dimension.thickness();
        const QRectF r = horizontal ? QRectF(dirty.left(), offset, dirty.width(), thickness)
                                    : QRectF(offset, dirty.top(), thickness, dirty.height());
        painter.fillRect(r, pal.color(QPalette::AlternateBase));
    }

    const SelectionLabel selectionLabel = selectionLabelGeometry(painter.font());
    paintAxis(painter, fromDate, toDate, dirty, horizontal ? selectionLabel.rect : QRectF());

    // Highlights below the elements.
    for (const DateRangeHolder& highlight : m_timelineView->highlightRanges()) {
        if (highlight.endSeconds() < fromDate || highlight.startSeconds() > toDate) continue;
        painter.fillRect(band(highlight.startSeconds(), highlight.endSeconds()),
                         withAlpha(SystemColors::controlAccentColor(), 45));
    }

    for (int i = 0; i < count; ++i)
        paintTimelineElements(painter, i, timeline->timelines()[size_t(i)], fromDate, toDate, now);
    paintPreview(painter, fromDate, toDate);

    // The selection band.
    if (const auto& selection = m_timelineView->selectionRange()) {
        if (selection->endSeconds() >= fromDate && selection->startSeconds() <= toDate) {
            const QRectF r = band(selection->startSeconds(), selection->endSeconds());
            const QColor accent = m_timelineView->selectionLabelColor().isValid()
                                      ? m_timelineView->selectionLabelColor()
                                      : SystemColors::controlAccentColor();
            painter.fillRect(r, withAlpha(accent, 60));
            painter.setPen(QPen(accent, 1));
            if (horizontal) {
                painter.drawLine(QPointF(r.left() + 0.5, 0), QPointF(r.left() + 0.5, secondary));
                painter.drawLine(QPointF(r.right() - 0.5, 0), QPointF(r.right() - 0.5, secondary));
            } else {
                painter.drawLine(QPointF(0, r.top() + 0.5), QPointF(secondary, r.top() + 0.5));
                painter.drawLine(QPointF(0, r.bottom() - 0.5), QPointF(secondary, r.bottom() - 0.5));
            }
            painter.setFont(selectionLabel.font);
            painter.fillRect(selectionLabel.rect, withAlpha(pal.color(QPalette::Base), 220));
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(selectionLabel.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             selectionLabel.text);
        }
    }

    // The now line.
    if (now >= range->startSeconds() && now <= range->endSeconds() && now >= fromDate && now <= toDate) {
        const double p = std::floor(position(now)) + 0.5;
        painter.setPen(QPen(SystemColors::systemRedColor(), 1.5));
        if (horizontal) painter.drawLine(QPointF(p, 0), QPointF(p, secondary));
        else painter.drawLine(QPointF(0, p), QPointF(secondary, p));
    }

    // The hover line.
    if (m_hoverDate && m_timelineView->hoverEnabled() && *m_hoverDate >= fromDate && *m_hoverDate <= toDate) {
        const double p = std::floor(position(*m_hoverDate)) + 0.5;
        painter.setPen(QPen(withAlpha(pal.color(QPalette::Text), 110), 1, Qt::DotLine));
        if (horizontal) painter.drawLine(QPointF(p, axisThickness()), QPointF(p, secondary));
        else painter.drawLine(QPointF(axisThickness(), p), QPointF(secondary, p));
    }
}

TimelineContainerView::SelectionLabel TimelineContainerView::selectionLabelGeometry(const QFont& base) const
{
    SelectionLabel result;
    const auto& selection = m_timelineView->selectionRange();
    if (!selection) return result;
    const bool horizontal = isHorizontal();
    result.text = QStringLiteral("%1 – %2").arg(timeText(selection->startSeconds(), m_timelineView->timeZone()),
                                                timeText(selection->endSeconds(), m_timelineView->timeZone())) +
                  (m_timelineView->selectionLabel().isEmpty() ? QString()
                                                              : QStringLiteral(" · ") + m_timelineView->selectionLabel());
    // A point below the axis labels' size, bold.
    result.font = base;
    result.font.setPointSizeF(std::max(7.0, base.pointSizeF() - 2.5));
    result.font.setBold(true);
    const double a = position(selection->startSeconds());
    const double b = position(selection->endSeconds());
    const QRectF bounds = horizontal ? QRectF(a + 3, 1, std::max(b - a, 160.0), axisThickness() - 2)
                                     : QRectF(1, a + 1, secondaryLength() - 2, 16);
    const QFontMetricsF metrics(result.font);
    result.text = metrics.elidedText(result.text, Qt::ElideRight, bounds.width());
    const double textWidth = std::min(bounds.width(), metrics.horizontalAdvance(result.text));
    const double textHeight = std::min(bounds.height(), metrics.height());
    // The backing reaches 2 points past the text on either side.
    result.rect = QRectF(bounds.left() - 2, bounds.top() + (bounds.height() - textHeight) / 2, textWidth + 4, textHeight);
    return result;
}

double TimelineContainerView::axisStepSeconds() const
{
    const auto range = m_timelineView->representedRange();
    if (!range) return 3600;
    const double usable = std::max(1.0, primaryLength() - 2 * margin);
    return axisStep(usable / std::max(1.0, range->duration()), isHorizontal() ? 44 : 26);
}

std::vector<TimelineContainerView::AxisTick> TimelineContainerView::axisTicks(double fromDate, double toDate) const
{
    std::vector<AxisTick> ticks;
    const auto range = m_timelineView->representedRange();
    if (!range) return ticks;
    // Ticks at whole UTC steps of at most an hour, which are whole local
    // steps wherever the zone's offset is whole hours; longer steps keep
    // the ticks whose local hour is a multiple of them. Days of 23 or 25
    // hours label their hours as the clock shows them.
    const double step = axisStepSeconds();
    const double base = std::min(step, 3600.0);
    const int hoursPerTick = step > 3600 ? int(step / 3600) : 1;
    const double start = std::max(range->startSeconds(), fromDate);
    const double end = std::min(range->endSeconds(), toDate);
    const QTimeZone zone = m_timelineView->timeZone();
    int guard = 0;
    for (double tick = std::ceil(start / base) * base; tick <= end && guard < 4000; tick += base, ++guard) {
        const QDateTime local = ReferenceDate::dateTime(tick).toTimeZone(zone);
        if (hoursPerTick > 1 && (local.time().minute() != 0 || local.time().hour() % hoursPerTick != 0)) continue;
        ticks.push_back({tick, local.toString(QStringLiteral("HH:mm"))});
    }
    return ticks;
}

void TimelineContainerView::paintAxis(QPainter& painter, double fromDate, double toDate, const QRect& dirty,
                                      const QRectF& covered) const
{
    const auto range = m_timelineView->representedRange();
    const bool horizontal = isHorizontal();
    const QPalette& pal = palette();
    const double step = axisStepSeconds();
    const double secondary = secondaryLength();

    // From the view's own font: the painter carries whatever the last step set.
    QFont font = this->font();
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
    painter.setFont(font);

    const QColor gridColor = withAlpha(pal.color(QPalette::Text), 28);
    const QColor labelColor = withAlpha(pal.color(QPalette::Text), 170);
    painter.fillRect(horizontal ? QRectF(dirty.left(), 0, dirty.width(), axisThickness())
                                : QRectF(0, dirty.top(), axisThickness(), dirty.height()),
                     pal.color(QPalette::Window));
    // Over opaque row backgrounds a grid line is filled with the colour its
    // faint colour makes over each row: the same pixels, without blending
    // one pixel of each row at a time (many times slower down a column).
    const QColor base = pal.color(QPalette::Base);
    const QColor alternate = pal.color(QPalette::AlternateBase);
    const bool opaqueRows = base.alpha() == 255 && alternate.alpha() == 255;
    const auto over = [&gridColor](const QColor& below) {
        const double a = gridColor.alphaF();
        return QColor::fromRgbF(float(gridColor.redF() * a + below.redF() * (1 - a)),
                                float(gridColor.greenF() * a + below.greenF() * (1 - a)),
                                float(gridColor.blueF() * a + below.blueF() * (1 - a)));
    };
    const QColor gridOverBase = over(base);
    const QColor gridOverAlternate = over(alternate);
    std::vector<std::pair<double, double>> alternateRows;  // along the secondary axis
    if (const auto& timeline = m_timelineView->completeTimeline())
        for (int i = 1; i < int(timeline->timelines().size()); i += 2)
            alternateRows.emplace_back(timelineOffset(i), timeline->timelines()[size_t(i)].dimension.thickness());
    const auto gridRect = [&](double at, double from, double length) {
        return horizontal ? QRectF(at, from, 1, length) : QRectF(from, at, length, 1);
    };
    double lastLabelEnd = -1e9;
    for (const AxisTick& tick : axisTicks(fromDate - step, toDate + step)) {
        const double p = std::floor(position(tick.date)) + 0.5;
        if (opaqueRows) {
            painter.fillRect(gridRect(p - 0.5, axisThickness(), secondary - axisThickness()), gridOverBase);
            for (const auto& [offset, thickness] : alternateRows) {
                const double from = std::max(offset, axisThickness());
                const double to = std::min(offset + thickness, secondary);
                if (to > from) painter.fillRect(gridRect(p - 0.5, from, to - from), gridOverAlternate);
            }
        } else {
            painter.setPen(gridColor);
            if (horizontal) painter.drawLine(QPointF(p, axisThickness()), QPointF(p, secondary));
            else painter.drawLine(QPointF(axisThickness(), p), QPointF(secondary, p));
        }
        painter.setPen(labelColor);
        if (horizontal) {
            // Labels stay inside the container at both ends and never overlap.
            const double labelWidth = painter.fontMetrics().horizontalAdvance(tick.label) + 6;
            const double left = std::clamp(p - labelWidth / 2, 0.0, std::max(0.0, width() - labelWidth));
            if (left < lastLabelEnd) continue;
            // A tick label that the selection's label would partly hide is left out.
            if (!covered.isEmpty() && left < covered.right() + 2 && left + labelWidth > covered.left() - 2) continue;
            painter.drawText(QRectF(left, 0, labelWidth, axisThickness()), Qt::AlignCenter, tick.label);
            lastLabelEnd = left + labelWidth;
        }
        else painter.drawText(QRectF(0, p - 8, axisThickness() - 3, 16), Qt::AlignRight | Qt::AlignVCenter, tick.label);
    }
    painter.setPen(withAlpha(pal.color(QPalette::Text), 60));
    if (horizontal) painter.drawLine(QPointF(dirty.left(), axisThickness() - 0.5), QPointF(dirty.right() + 1, axisThickness() - 0.5));
    else painter.drawLine(QPointF(axisThickness() - 0.5, dirty.top()), QPointF(axisThickness() - 0.5, dirty.bottom() + 1));
}

void TimelineContainerView::paintTimelineElements(QPainter& painter, int index, const Timeline& timeline,
                                                  double fromDate, double toDate, double now) const
{
    const auto [first, last] = timeline.indicesOverlapping(fromDate, toDate, now);
    if (first >= last) return;
    const bool horizontal = isHorizontal();
    const QPalette& pal = palette();

    if (timeline.kind == Timeline::Kind::appActivities) {
        // Bars of one colour, coalesced per pixel: at most a few rectangles
        // per pixel column however many activities fall there.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const auto range = m_timelineView->representedRange();
        const double origin = margin;
        const double scale = std::max(1.0, primaryLength() - 2 * margin) / std::max(1e-9, range->duration());
        const double rangeStart = range->startSeconds();
        auto position = [&](double d) { return origin + (d - rangeStart) * scale; };
        double runStart = 0, runEnd = -1;
        QColor runColor;
        double paintedUpTo = -1e9;
        QRectF base = elementRect(index, timeline, timeline.elements[first], now);
        auto flush = [&] {
            if (runEnd < runStart) return;
            const double a = std::floor(runStart);
            const double b = std::max(a + 1, std::ceil(runEnd));
            const QRectF r = horizontal ? QRectF(a, base.top(), b - a, base.height()) : QRectF(base.left(), a, base.width(), b - a);
            painter.fillRect(r, runColor);
            paintedUpTo = b;
        };
        for (size_t k = first; k < last; ++k) {
            const TimelineElement& e = timeline.elements[k];
            const double a = position(e.startDate);
            const double b = position(e.effectiveEnd(now));
            if (std::ceil(b) <= paintedUpTo && b - a < 1) continue;  // inside a painted pixel
            const QColor color = e.dimmed ? withAlpha(e.color, 55) : e.color;
            if (runEnd >= runStart && color == runColor && a <= runEnd + 0.5) {
                runEnd = std::max(runEnd, b);
                continue;
            }
            flush();
            runStart = a;
            runEnd = b;
            runColor = color;
        }
        flush();
        return;
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font = this->font();
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const bool isTasks = timeline.kind == Timeline::Kind::taskActivities;
    for (size_t k = first; k < last; ++k) {
        const TimelineElement& e = timeline.elements[k];
        QRectF r = elementRect(index, timeline, e, now);
        if (horizontal) r.setWidth(std::max(2.0, r.width()));
        else r.setHeight(std::max(2.0, r.height()));
        QColor fill = isTasks ? withAlpha(e.color, e.dimmed ? 60 : 215) : withAlpha(e.color, e.dimmed ? 40 : 90);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(r, 3, 3);
        if (!isTasks) {
            // Events: a stripe of their colour along the start edge.
            painter.setBrush(e.color);
            painter.drawRect(horizontal ? QRectF(r.left(), r.top(), 2, r.height()) : QRectF(r.left(), r.top(), r.width(), 2));
        }
        if (e.isRunning) {
            // A running timer: its growing end is marked.
            painter.setBrush(pal.color(QPalette::Base));
            const QPointF tip = horizontal ? QPointF(r.right() - 3, r.center().y()) : QPointF(r.center().x(), r.bottom() - 3);
            painter.drawEllipse(tip, 2, 2);
        }
        const double room = horizontal ? r.width() - 8 : r.width() - 8;
        if (room > 14 && (horizontal || r.height() > metrics.height())) {
            painter.setPen(isTasks ? QColor(Qt::white) : pal.color(QPalette::Text));
            const QString text = metrics.elidedText(e.title, Qt::ElideRight, room);
            const QRectF textRect = horizontal ? r.adjusted(4, 0, -4, 0) : QRectF(r.left() + 4, r.top() + 1, room, metrics.height());
            painter.drawText(textRect, Qt::AlignLeft | (horizontal ? Qt::AlignVCenter : Qt::AlignTop), text);
        }
    }
}

void TimelineContainerView::paintPreview(QPainter& painter, double fromDate, double toDate) const
{
    const auto& preview = m_timelineView->previewElements();
    const auto& timeline = m_timelineView->completeTimeline();
    if (preview.empty() || !timeline) return;
    int index = -1;
    for (int i = 0; i < int(timeline->timelines().size()); ++i)
        if (timeline->timelines()[size_t(i)].kind == Timeline::Kind::taskActivities) index = i;
    if (index < 0) return;
    const Timeline& tasks = timeline->timelines()[size_t(index)];
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const TimelineElement& e : preview) {
        if (e.endDate < fromDate || e.startDate > toDate) continue;
        QRectF r = elementRect(index, tasks, e, 0).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(withAlpha(e.color, 40));
        painter.setPen(QPen(e.color, 1.2, Qt::DashLine));
        painter.drawRoundedRect(r, 3, 3);
    }
}

void TimelineContainerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_timelineView->representedRange()) return QWidget::mousePressEvent(event);
    m_pressPoint = event->position();
    m_dragging = false;
}

void TimelineContainerView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressPoint && (event->buttons() & Qt::LeftButton)) {
        const double from = primaryOf(*m_pressPoint);
        const double to = primaryOf(event->position());
        if (!m_dragging && std::abs(to - from) >= dragThreshold) m_dragging = true;
        if (m_dragging) {
            const double a = clampedDate(std::min(from, to));
            const double b = clampedDate(std::max(from, to));
            m_timelineView->setSelectionRangeByUser(DateRangeHolder(a, b), true);
        }
        return;
    }
    updateHover(event->position());
}

void TimelineContainerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressPoint) return QWidget::mouseReleaseEvent(event);
    const bool dragged = m_dragging;
    m_pressPoint.reset();
    m_dragging = false;
    if (dragged) return;
    // A click: an element's range, or nothing.
    const auto hit = elementAt(event->position());
    const auto& timeline = m_timelineView->completeTimeline();
    if (hit && timeline) {
        const TimelineElement& e = timeline->timelines()[size_t(hit->first)].elements[hit->second];
        m_timelineView->setSelectionRangeByUser(DateRangeHolder(e.startDate, e.effectiveEnd(m_timelineView->now())),
                                                false);
    } else {
        m_timelineView->setSelectionRangeByUser(std::nullopt, false);
    }
}

void TimelineContainerView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_timelineView->representedRange()) return;
    if (m_timelineView->revealRequested) m_timelineView->revealRequested(clampedDate(primaryOf(event->position())));
}

void TimelineContainerView::leaveEvent(QEvent* event)
{
    if (m_hoverDate) {
        m_hoverDate.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

bool TimelineContainerView::event(QEvent* event)
{
    // Tooltips come from the hover handling.
    if (event->type() == QEvent::ToolTip) return true;
    return QWidget::event(event);
}

void TimelineContainerView::updateHover(const QPointF& point)
{
    if (!m_timelineView->hoverEnabled() || !m_timelineView->representedRange()) return;
    const auto previous = m_hoverDate;
    m_hoverDate = clampedDate(primaryOf(point));
    auto strip = [&](double d) {
        const int p = int(position(d));
        return isHorizontal() ? QRect(p - 2, 0, 5, height()) : QRect(0, p - 2, width(), 5);
    };
    if (previous) update(strip(*previous));
    update(strip(*m_hoverDate));
    const auto hit = elementAt(point);
    const auto& timeline = m_timelineView->completeTimeline();
    if (hit && timeline) {
        const TimelineElement& e = timeline->timelines()[size_t(hit->first)].elements[hit->second];
        const QString text = toolTipText(e);
        setToolTip(text);
        QToolTip::showText(mapToGlobal(point.toPoint()), text, this);
    } else {
        setToolTip(QString());
        QToolTip::hideText();
    }
}

// MARK: - TimelineScrollView

TimelineScrollView::TimelineScrollView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
}

void TimelineScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    emit resized();
}

void TimelineScrollView::wheelEvent(QWheelEvent* event)
{
    emit userScrolled();
    auto* container = qobject_cast<TimelineContainerView*>(widget());
    if (container && (event->modifiers() & Qt::ControlModifier)) {
        const QPoint angle = event->angleDelta();
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        const QPointF inContainer = container->mapFrom(this, event->position());
        const double at = container->date(container->isHorizontal() ? inContainer.x() : inContainer.y());
        if (delta > 0) container->setZoom(container->zoom() * 2, at);
        else if (delta < 0) container->setZoom(container->zoom() / 2, at);
        event->accept();
        return;
    }
    if (container && container->isHorizontal()) {
        // A plain wheel moves a horizontal timeline along its time axis.
        const QPoint angle = event->angleDelta();
        const int delta = std::abs(angle.y()) > std::abs(angle.x()) ? angle.y() : angle.x();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

// MARK: - TimelineView

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    setFlipped(this, false);
    setMinimumSize(60, 40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new TimelineScrollView(this);
    m_container = new TimelineContainerView(this);
    m_scrollView->setWidget(m_container);
    layout->addWidget(m_scrollView);
    connect(m_scrollView, &TimelineScrollView::resized, this, [this] { layoutContainer(); });
    // Only the user's own scrolling counts (the scroll bars' actions and the wheel).
    for (QScrollBar* bar : {m_scrollView->horizontalScrollBar(), m_scrollView->verticalScrollBar()})
        connect(bar, &QScrollBar::actionTriggered, this, [this] { m_userHasScrolledManually = true; });
    connect(m_scrollView, &TimelineScrollView::userScrolled, this, [this] { m_userHasScrolledManually = true; });
    // The now line and a running timer move on.
    m_nowTimer.setInterval(30 * 1000);
    connect(&m_nowTimer, &QTimer::timeout, m_container, qOverload<>(&QWidget::update));
    m_nowTimer.start();
    layoutContainer();
}

TimelineView::~TimelineView() = default;

double TimelineView::now() const { return activityListNow(); }

void TimelineView::setTimeZone(const QTimeZone& zone)
{
    m_timeZone = zone;
    m_container->update();
}

void TimelineView::setOrientation(NSView::Orientation orientation)
{
    if (orientation == m_orientation) return;
    m_orientation = orientation;
    layoutContainer();
    m_container->update();
}

std::optional<DateRangeHolder> TimelineView::representedRange() const
{
    if (!m_completeTimeline) return std::nullopt;
    return m_completeTimeline->dateRange();
}

void TimelineView::setCompleteTimeline(std::optional<CompleteTimeline> timeline)
{
    const bool rangeChanged = representedRange() != (timeline ? std::optional(timeline->dateRange()) : std::nullopt);
    m_completeTimeline = std::move(timeline);
    layoutContainer();
    if (rangeChanged && m_completeTimeline) {
        // A new range starts at now (today) or at its start.
        m_userHasScrolledManually = false;
        scrollToNow();
    }
    m_container->update();
}

void TimelineView::setPreviewElements(std::vector<TimelineElement> elements)
{
    m_previewElements = std::move(elements);
    m_container->update();
}

void TimelineView::setSelectionRange(std::optional<DateRangeHolder> range)
{
    if (range == m_selectionRange) return;
    m_selectionRange = range;
    m_container->update();
    if (selectionChanged) selectionChanged(m_selectionRange, false);
}

void TimelineView::setSelectionRangeByUser(std::optional<DateRangeHolder> range, bool continuous)
{
    if (range == m_selectionRange) return;
    m_selectionRange = range;
    m_container->update();
    if (selectionChanged) selectionChanged(m_selectionRange, continuous);
}

void TimelineView::setSelectionLabel(const QString& text, const QColor& color)
{
    if (text == m_selectionLabel && color == m_selectionLabelColor) return;
    m_selectionLabel = text;
    m_selectionLabelColor = color;
    m_container->update();
}

void TimelineView::setHighlightRanges(std::vector<DateRangeHolder> ranges)
{
    if (ranges == m_highlightRanges) return;
    m_highlightRanges = std::move(ranges);
    m_container->update();
}

bool TimelineView::zoomInAvailable() const { return m_container->zoom() < TimelineContainerView::maximumZoom; }
bool TimelineView::zoomOutAvailable() const { return m_container->zoom() > TimelineContainerView::minimumZoom; }
bool TimelineView::needsPrimaryScroller() const { return m_container->zoom() > TimelineContainerView::minimumZoom; }

void TimelineView::setHoverEnabled(bool enabled)
{
    m_hoverEnabled = enabled;
    if (!enabled) QToolTip::hideText();
    m_container->update();
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContainer();
}

QSize TimelineView::viewportSize() const
{
    // From the scroll view's own size (valid before it is shown).
    const bool horizontal = m_orientation == NSView::Orientation::horizontal;
    const int extent =
        needsPrimaryScroller() ? m_scrollView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollView) : 0;
    // The scroll view fills this view.
    const QSize outer = size();
    return horizontal ? QSize(outer.width(), std::max(1, outer.height() - extent))
                      : QSize(std::max(1, outer.width() - extent), outer.height());
}

void TimelineView::layoutContainer()
{
    const bool horizontal = m_orientation == NSView::Orientation::horizontal;
    const bool scroller = needsPrimaryScroller();
    m_scrollView->setHorizontalScrollBarPolicy(horizontal && scroller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(!horizontal && scroller ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const QSize viewport = viewportSize();
    const int primary = horizontal ? viewport.width() : viewport.height();
    const int length = std::max(1, int(std::lround(primary * m_container->zoom())));
    const QSize size = horizontal ? QSize(length, viewport.height()) : QSize(viewport.width(), length);
    QScrollBar* bar = horizontal ? m_scrollView->horizontalScrollBar() : m_scrollView->verticalScrollBar();
    // A new length keeps the date at the centre of the visible part.
    const int oldLength = horizontal ? m_container->width() : m_container->height();
    std::optional<double> centre;
    if (oldLength != length && m_lastPrimaryLength > 0 && representedRange())
        centre = m_container->date(bar->value() + std::min(m_lastPrimaryLength, oldLength) / 2.0);
    if (m_container->size() != size) m_container->resize(size);
    bar->setRange(0, std::max(0, length - primary));
    bar->setPageStep(primary);
    if (centre) bar->setValue(std::clamp(int(std::lround(m_container->position(*centre) - primary / 2.0)), 0, bar->maximum()));
    QScrollBar* other = horizontal ? m_scrollView->verticalScrollBar() : m_scrollView->horizontalScrollBar();
    other->setRange(0, 0);
    if (primary != m_lastPrimaryLength) {
        m_lastPrimaryLength = primary;
        m_primaryDimensionChanged.onNext(rx::unit);
    }
}

void TimelineView::scrollToDateRange(const DateRangeHolder& range)
{
    const auto rect = m_container->rect(range);
    if (!rect) return;
    m_container->scrollRectToVisible(rect->toAlignedRect());
}

void TimelineView::scrollToNow()
{
    const auto range = representedRange();
    if (!range) return;
    const double t = now();
    const double at = range->contains(t) ? t : range->startSeconds();
    const QRect visible = m_container->visibleRect();
    const bool horizontal = m_orientation == NSView::Orientation::horizontal;
    const double half = (horizontal ? visible.width() : visible.height()) / 2.0;
    QScrollBar* bar = horizontal ? m_scrollView->horizontalScrollBar() : m_scrollView->verticalScrollBar();
    bar->setValue(std::clamp(int(std::lround(m_container->position(at) - half)), bar->minimum(), bar->maximum()));
}

void TimelineView::hasBecomeVisible()
{
    layoutContainer();
    if (!m_userHasScrolledManually) scrollToNow();
    m_container->update();
}
