#pragma once

// Hover overlays of the dashboard's charts: while the pointer rests on a bar
// or a slice, a small popover above it tells what the element stands for.
//
// `ChartOverlayHandler` follows the pointer over one chart view (an event
// filter acting only while the view's window is active) and shows, replaces
// or closes the popover: leaving the chart, or hovering nothing, asks for a
// close 0.1 s later (on the scheduler, cancelled by the next hover over an
// element). Overlays never appear while sample data is shown (read when the
// handler is made) or while the main preference
// "ChartOverlayHandler.disableOverlays" is true (read at each tracking
// update: when the view is shown or resized).
//
// `OverlayBarChartView` and `OverlayPieChartView` own a handler; they are
// marked not flipped, so the popover opens above the anchor (below when
// there is no room). Their frame-observing bases re-measure on resize.
//
// Main thread only.

#include "HalvikUI/StackViewController.h"

#include "appkit/Layout.h"
#include "appkit/Popover.h"
#include "charts/Charts.h"
#include "foundation/Scheduler.h"

#include <QEvent>
#include <QImage>
#include <QTransform>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ChartOverlayViewController;

class ChartOverlayHandler : public QObject {
    Q_OBJECT

public:
    static const QString disableOverlaysKey;  // "ChartOverlayHandler.disableOverlays"
    static constexpr double closeDelay = 0.1;

    ChartOverlayHandler();
    ~ChartOverlayHandler() override;

    bool isEnabled() const { return m_isEnabled; }
    // Tests and the gallery: turns the overlays on or off for this handler.
    void setEnabledForTesting(bool enabled) { m_isEnabled = enabled; }

    // Follows `chartView` (replacing any earlier one) when overlays are on.
    void updateTrackingArea(charts::ChartView* chartView);
    bool hasTrackingArea() const { return m_tracking; }
    charts::ChartView* chartView() const { return m_chartView.data(); }

    // The pointer entered or moved to `point` (chart view coordinates).
    void mouseEntered(QPointF point) { showOverlay(point); }
    void mouseMoved(QPointF point) { showOverlay(point); }
    void mouseExited() { closeLater(); }
    void showOverlay(QPointF point);

    // Drops the overlay controller and closes the popover.
    void closePopover();

    Popover* popover() const { return m_popover.get(); }
    const std::shared_ptr<ChartOverlayViewController>& overlayController() const { return m_overlayController; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeLater();
    void cancelPendingCloses();
    void removeTracking();

    bool m_tracking = false;
    std::unique_ptr<Popover> m_popover;
    std::shared_ptr<ChartOverlayViewController> m_overlayController;
    QPointer<charts::ChartView> m_chartView;
    bool m_isEnabled;
    std::vector<ScheduledJobHandle> m_pendingCloses;
};

// Bar and pie chart views that re-measure their drawing area when their
// frame changes (the chart layer does so on every resize).
class FrameObservingBarChartView : public charts::BarChartView {
    Q_OBJECT

public:
    using charts::BarChartView::BarChartView;
};

//
// On screen the pie keeps its last picture (slices, icons and labels at the
// view's size and pixel ratio) and copies it while nothing it shows changed:
// a change of the window's width repaints every card, and filling a ring of
// many antialiased slices costs far more than the copy. New data, another
// highlight, turn, size, content rectangle or look draws it anew; drawing
// into anything but the view itself (a shared picture at another scale)
// never uses the picture.
class FrameObservingPieChartView : public charts::PieChartView {
    Q_OBJECT

public:
    using charts::PieChartView::PieChartView;

    void notifyDataSetChanged() override;
    // How many times the slices were drawn on screen rather than copied.
    int chartDrawCount() const { return m_chartDraws; }

protected:
    void drawChart(QPainter& painter, const charts::ViewPort& viewPort) const override;

private:
    struct PictureKey {
        std::uint64_t dataGeneration = 0;
        QSize pixels;
        double devicePixelRatio = 1;
        QTransform transform;
        QRectF contentRect;
        std::optional<charts::Highlight> highlight;
        double rotationAngle = 0;
        double holeRadiusPercent = 0;
        QRgb holeColor = 0;
        double transparentCircleRadiusPercent = 0;
        QRgb transparentCircleColor = 0;
        bool drawEntryLabels = true;
        QString entryLabelFont;
        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };

    std::uint64_t m_dataGeneration = 0;
    mutable std::optional<PictureKey> m_pictureKey;
    mutable QImage m_picture;
    mutable int m_chartDraws = 0;
};

// A chart view that owns an overlay handler (the bar and pie forms below).
// The handler follows the view when it is shown or resized; hiding the view,
// taking it out of its window or changing its data drops the overlay.
template <class Base>
class OverlayChartView : public Base {
public:
    explicit OverlayChartView(QWidget* parent = nullptr)
        : Base(parent), m_overlayHandler(std::make_unique<ChartOverlayHandler>())
    {
        // The popover's maxY edge is the top of the anchor.
        setFlipped(this, false);
    }
    ChartOverlayHandler& overlayHandler() { return *m_overlayHandler; }
    void notifyDataSetChanged() override
    {
        Base::notifyDataSetChanged();
        if (m_overlayHandler) m_overlayHandler->closePopover();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        Base::showEvent(event);
        m_overlayHandler->updateTrackingArea(this);
    }
    void hideEvent(QHideEvent* event) override
    {
        Base::hideEvent(event);
        m_overlayHandler->closePopover();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        Base::resizeEvent(event);
        m_overlayHandler->updateTrackingArea(this);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange && m_overlayHandler) m_overlayHandler->closePopover();
        return Base::event(event);
    }

private:
    std::unique_ptr<ChartOverlayHandler> m_overlayHandler;
};

class OverlayBarChartView final : public OverlayChartView<FrameObservingBarChartView> {
public:
    using OverlayChartView::OverlayChartView;
};

class OverlayPieChartView final : public OverlayChartView<FrameObservingPieChartView> {
public:
    using OverlayChartView::OverlayChartView;
};

// The popover's content: a title, the value, and for stacked bars one row
// per part with its colour (and icon). Rebuilt only for another entry.
class ChartOverlayViewController : public StackViewController {
    Q_OBJECT

public:
    ChartOverlayViewController();

    const charts::ChartEntryPointer& entry() const { return m_entry; }

    void show(const std::shared_ptr<charts::BarEntry>& barEntry, const charts::BarChartDataSet& dataSet,
              const charts::Highlight& highlight, const charts::XAxis* xAxis);
    void show(const std::shared_ptr<charts::PieEntry>& pieEntry, const charts::PieChartData& data);

    // How many times the content was built (tests).
    int rebuildCount() const { return m_rebuilds; }

private:
    bool startRebuilding(const charts::ChartEntryPointer& entry);
    void showTitle(const QString& title);
    void addValueRow(const QString& title, const QString& value);

    charts::ChartEntryPointer m_entry;
    int m_rebuilds = 0;
};
