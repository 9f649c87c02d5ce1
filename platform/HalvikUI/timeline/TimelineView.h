#pragma once

// The painted timeline: `TimelineView` holds a scroll view whose document is
// the `TimelineContainerView`, which paints the hour axis with the now line,
// the timelines' elements, the highlights and the selection, and turns mouse
// events into selections, reveal requests and tooltips.
//
// Geometry: along the primary axis (x for a horizontal timeline, y for a
// vertical one) the represented date range fills the container's length
// minus a margin at each end; the container is the scroll view's visible
// length times the zoom (1× to 32×). Across it the hour axis comes first,
// then the timelines in order, each as thick as its rows.
//
// Both views are marked not flipped (popovers place their edges as for an
// upward y axis); coordinates are Qt's.
//
// Main thread only.

#include "HalvikUI/timeline/TimelineModel.h"

#include "appkit/Layout.h"

#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QPointer>
#include <QScrollArea>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class TimelineView;

class TimelineContainerView : public QWidget {
    Q_OBJECT

public:
    explicit TimelineContainerView(TimelineView* timelineView, QWidget* parent = nullptr);

    // Zoom: powers of two from 1 to 32; each step keeps the date at the
    // centre of the visible part where it is.
    static constexpr double minimumZoom = 1;
    static constexpr double maximumZoom = 32;
    double zoom() const { return m_zoom; }
    void zoomIn(QObject* sender = nullptr);
    void zoomOut(QObject* sender = nullptr);
    // Sets the zoom (clamped) keeping `centre` (default: the visible centre) in the middle.
    void setZoom(double zoom, std::optional<double> centre = std::nullopt);

    // The dates of the visible part along the primary axis; absent without
    // a complete timeline.
    std::optional<DateRangeHolder> currentlyVisibleDateRange() const;
    // Where `range` lies: along the primary axis from its start to its end
    // (clipped to the represented range), across it the band of timeline
    // `index` (every timeline, and the axis, without an index). Absent
    // without a complete timeline, for an unknown index or for a range
    // outside the represented one.
    std::optional<QRectF> rect(const DateRange& range, std::optional<int> inTimelineAtIndex = std::nullopt) const;
    using QWidget::rect;
    // The part of the container inside the scroll view's viewport.
    QRect visibleRect() const;
    // The visible part not covered by anything floating above it (the whole
    // visible part: nothing floats above the timeline).
    QRect notObscuredArea() const { return visibleRect(); }
    // Scrolls the scroll view so that `rect` (container coordinates) is visible.
    void scrollRectToVisible(const QRect& rect);

    // Geometry along the primary axis.
    double position(double date) const;
    double date(double position) const;
    double primaryLength() const;
    double secondaryLength() const;
    // Where timeline `index` starts across the primary axis.
    double timelineOffset(int index) const;
    static constexpr double margin = 10;      // at each end of the primary axis
    double axisThickness() const;

    // The element under a point, if any: (timeline index, element index).
    std::optional<std::pair<int, size_t>> elementAt(const QPointF& point) const;
    // The tooltip text of an element.
    QString toolTipText(const TimelineElement& element) const;

    // The hour axis: its step (seconds) at the current zoom, and its ticks
    // between two dates (label: the local time in the view's zone).
    struct AxisTick {
        double date = 0;
        QString label;
    };
    double axisStepSeconds() const;
    std::vector<AxisTick> axisTicks(double fromDate, double toDate) const;

    // Paints the part `dirty` of the container (container coordinates).
    void paintTimeline(QPainter& painter, const QRect& dirty) const;

    bool isHorizontal() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    double primaryOf(const QPointF& point) const;
    double clampedDate(double position) const;
    // The selection's time label: its text, font and rectangle (empty without a selection).
    struct SelectionLabel {
        QString text;
        QFont font;
        QRectF rect;
    };
    SelectionLabel selectionLabelGeometry(const QFont& base) const;
    // `covered`: along the axis, the part a label over it hides (no tick label is drawn there).
    void paintAxis(QPainter& painter, double fromDate, double toDate, const QRect& dirty,
                   const QRectF& covered = QRectF()) const;
    void paintTimelineElements(QPainter& painter, int index, const Timeline& timeline, double fromDate, double toDate,
                               double now) const;
    void paintPreview(QPainter& painter, double fromDate, double toDate) const;
    QRectF elementRect(int timelineIndex, const Timeline& timeline, const TimelineElement& element, double now) const;
    void updateHover(const QPointF& point);

    TimelineView* m_timelineView;
    double m_zoom = 1;
    // Mouse tracking.
    std::optional<QPointF> m_pressPoint;
    bool m_dragging = false;
    std::optional<double> m_hoverDate;
};

// The timeline's scroll view, with AppKit's content insets (none here).
class TimelineScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit TimelineScrollView(QWidget* parent = nullptr);
    EdgeInsets contentInsets() const { return m_contentInsets; }
    void setContentInsets(const EdgeInsets& insets) { m_contentInsets = insets; }

signals:
    void resized();
    // The user scrolled with the wheel (or zoomed with it).
    void userScrolled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    EdgeInsets m_contentInsets;
};

class TimelineView : public QWidget {
    Q_OBJECT

public:
    explicit TimelineView(QWidget* parent = nullptr);
    ~TimelineView() override;

    TimelineContainerView* timelineContainer() const { return m_container; }
    TimelineScrollView* scrollView() const { return m_scrollView; }

    NSView::Orientation orientation() const { return m_orientation; }
    void setOrientation(NSView::Orientation orientation);

    // What is shown (absent: nothing; a timeline built for the other
    // orientation is shown once it matches).
    const std::optional<CompleteTimeline>& completeTimeline() const { return m_completeTimeline; }
    void setCompleteTimeline(std::optional<CompleteTimeline> timeline);
    // The dashed entries of the batch preview.
    const std::vector<TimelineElement>& previewElements() const { return m_previewElements; }
    void setPreviewElements(std::vector<TimelineElement> elements);

    // The range the complete timeline shows; absent without one.
    std::optional<DateRangeHolder> representedRange() const;

    // The selected span (a band); setting it reports the change.
    const std::optional<DateRangeHolder>& selectionRange() const { return m_selectionRange; }
    void setSelectionRange(std::optional<DateRangeHolder> range);
    // The selection as the user drags it (continuous) or clicks (single).
    void setSelectionRangeByUser(std::optional<DateRangeHolder> range, bool continuous);
    // Called with every change of the selection: (range, continuous).
    std::function<void(const std::optional<DateRangeHolder>&, bool)> selectionChanged;
    // A text and colour shown in the selection band (the guessed project).
    void setSelectionLabel(const QString& text, const QColor& color);
    const QString& selectionLabel() const { return m_selectionLabel; }
    const QColor& selectionLabelColor() const { return m_selectionLabelColor; }

    // Shaded spans (the activities selected in the lists).
    const std::vector<DateRangeHolder>& highlightRanges() const { return m_highlightRanges; }
    void setHighlightRanges(std::vector<DateRangeHolder> ranges);

    bool zoomInAvailable() const;
    bool zoomOutAvailable() const;
    // A scroll bar along the primary axis is needed (zoomed in).
    bool needsPrimaryScroller() const;
    bool userHasScrolledManually() const { return m_userHasScrolledManually; }
    void setUserHasScrolledManually(bool value) { m_userHasScrolledManually = value; }

    // Hover: tooltips and the hover line.
    bool hoverEnabled() const { return m_hoverEnabled; }
    void setHoverEnabled(bool enabled);

    // A double click asks to reveal what was recorded at a date.
    std::function<void(double date)> revealRequested;
    // The zoom or the need for a scroller changed.
    std::function<void()> zoomChanged;

    // The view was hidden and is shown again: scroll to now (or to the
    // last visible range) unless the user scrolled.
    void hasBecomeVisible();
    // Scrolls so that `range` is visible (when zoomed in).
    void scrollToDateRange(const DateRangeHolder& range);
    // Scrolls the current time (or the range's start) into the middle.
    void scrollToNow();
    // One value whenever the visible length along the primary axis changes.
    rx::Observable<rx::Unit> effectivePrimaryDimensionHasChanged() const { return m_primaryDimensionChanged; }

    // The current time (seconds since the reference date).
    double now() const;
    // The zone the axis and the tooltips show times in (the system's by default).
    QTimeZone timeZone() const { return m_timeZone; }
    void setTimeZone(const QTimeZone& zone);

    // The scroll view's visible area for the current zoom.
    QSize viewportSize() const;
    // Sizes the container for the viewport and the zoom.
    void layoutContainer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TimelineScrollView* m_scrollView;
    TimelineContainerView* m_container;
    NSView::Orientation m_orientation = NSView::Orientation::horizontal;
    std::optional<CompleteTimeline> m_completeTimeline;
    std::vector<TimelineElement> m_previewElements;
    std::optional<DateRangeHolder> m_selectionRange;
    QString m_selectionLabel;
    QColor m_selectionLabelColor;
    std::vector<DateRangeHolder> m_highlightRanges;
    bool m_userHasScrolledManually = false;
    bool m_hoverEnabled = true;
    int m_lastPrimaryLength = -1;
    rx::PublishSubject<rx::Unit> m_primaryDimensionChanged;
    QTimer m_nowTimer;
    QTimeZone m_timeZone = QTimeZone::systemTimeZone();
};
