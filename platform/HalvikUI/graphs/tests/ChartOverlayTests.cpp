#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/ChartOverlays.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>

#include <cstdlib>

namespace {

int rowsOf(ChartOverlayViewController& controller)
{
    int rows = 0;
    for (QWidget* view : controller.stackView()->arrangedSubviews()) rows += dynamic_cast<StackViewRow*>(view) != nullptr;
    return rows;
}

QString valueOfFirstRow(ChartOverlayViewController& controller)
{
    for (QWidget* view : controller.stackView()->arrangedSubviews())
        if (auto* row = dynamic_cast<StackViewRow*>(view)) return row->valueLabel()->text();
    return {};
}

// A shown bar chart of a stacked bar (5, 0, 3 minutes), a plain bar of 4
// minutes and a stacked bar of nothing, with its handler following it on
// virtual time.
struct BarFixture {
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped{scheduler};
    OverlayBarChartView view;
    std::shared_ptr<charts::BarChartData> data;

    BarFixture()
    {
        auto set = std::make_shared<BarChartDataSetWithImages>(std::vector<charts::ChartEntryPointer>{
            std::make_shared<charts::BarEntry>(0, std::vector<double>{300, 0, 180}),
            std::make_shared<charts::BarEntry>(1, 240.0),
            std::make_shared<charts::BarEntry>(2, std::vector<double>{0, 0, 0}),
        });
        set->stackLabels = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("(Other)")};
        set->setColors({Qt::red, Qt::green, Qt::gray});
        set->setValueFormatter(std::make_shared<DurationValueFormatter>(true));
        data = std::make_shared<charts::BarChartData>(std::vector<charts::ChartDataSetPointer>{set});
        configureDashboardChartView(view);
        view.setData(data);
        view.resize(300, 200);
        view.overlayHandler().setEnabledForTesting(true);
        view.show();
        view.overlayHandler().updateTrackingArea(&view);
    }
    ChartOverlayHandler& handler() { return view.overlayHandler(); }
    QPointF overBar(int index) const { return {50.0 + 100 * index, 190}; }
    bool shown() { return handler().popover() && handler().popover()->isShown(); }
};

}  // namespace

TEST(ChartOverlay, FollowsThePointerAndClosesAfterALittleWhile)
{
    BarFixture f;
    ASSERT_TRUE(f.handler().hasTrackingArea());
    f.handler().mouseEntered(f.overBar(0));
    ASSERT_TRUE(f.shown());
    Popover* first = f.handler().popover();
    EXPECT_FALSE(first->animates());
    EXPECT_EQ(first->behavior(), PopoverBehavior::transient);
    EXPECT_TRUE(first->isTransparentForInput());
    // Above the bar: its bounds raised by 24 points.
    const QRectF bounds = f.view.barBounds(static_cast<charts::BarEntry*>(f.data->dataSet(0)->entry(0)));
    EXPECT_EQ(first->positioningRect().top(), int(std::floor(bounds.top() - 24)));
    EXPECT_EQ(first->preferredEdge(), RectEdge::maxY);

    // Bar to bar: a new popover at once, no close in between.
    f.handler().mouseMoved(f.overBar(1));
    EXPECT_TRUE(f.shown());
    EXPECT_EQ(valueOfFirstRow(*f.handler().overlayController()), DurationValueFormatter(false).text(240, nullptr, 0, nullptr));

    // Off the chart: closed 0.1 s later, not before.
    f.handler().mouseExited();
    f.scheduler->advance(0.09);
    EXPECT_TRUE(f.shown());
    f.scheduler->advance(0.02);
    EXPECT_FALSE(f.handler().popover());
    EXPECT_FALSE(f.handler().overlayController());

    // Coming back over an element within the delay keeps a popover.
    f.handler().mouseMoved(f.overBar(0));
    f.handler().mouseExited();
    f.scheduler->advance(0.05);
    f.handler().mouseMoved(f.overBar(1));
    f.scheduler->advance(1);
    EXPECT_TRUE(f.shown());

    // A bar of nothing still is one (a 1-point anchor); a point on no
    // element closes the popover later.
    f.handler().mouseMoved(f.overBar(2));
    EXPECT_TRUE(f.shown());
    EXPECT_EQ(f.handler().popover()->positioningRect().height(), 24);
    f.handler().mouseMoved(QPointF(-5, 100));
    EXPECT_TRUE(f.shown());
    f.scheduler->advance(0.1);
    EXPECT_FALSE(f.handler().popover());
}

TEST(ChartOverlay, StackedContentAndRebuildsOnlyForAnotherEntry)
{
    BarFixture f;
    f.handler().showOverlay(f.overBar(0));
    auto controller = f.handler().overlayController();
    ASSERT_TRUE(controller);
    // "Total:" and the two parts that are not 0.
    EXPECT_EQ(rowsOf(*controller), 3);
    EXPECT_EQ(valueOfFirstRow(*controller), DurationValueFormatter(false).text(480, nullptr, 0, nullptr));
    EXPECT_EQ(controller->rebuildCount(), 1);

    f.handler().showOverlay(f.overBar(0) + QPointF(5, 0));
    EXPECT_EQ(f.handler().overlayController(), controller);
    EXPECT_EQ(controller->rebuildCount(), 1);
    f.handler().showOverlay(f.overBar(1));
    EXPECT_EQ(controller->rebuildCount(), 2);
    EXPECT_EQ(rowsOf(*controller), 1);

    // New data drops the overlay.
    f.view.notifyDataSetChanged();
    EXPECT_FALSE(f.handler().overlayController());
    EXPECT_FALSE(f.handler().popover());
}

TEST(ChartOverlay, ZeroWidthBarsStillGetAnAnchor)
{
    BarFixture f;
    f.data->barWidth = 0;
    f.handler().showOverlay(f.overBar(1));
    ASSERT_TRUE(f.shown());
    EXPECT_EQ(f.handler().popover()->positioningRect().width(), 1);
}

TEST(ChartOverlay, OffWhenDisabledByPreference)
{
    BarFixture f;
    MainAppPreferences::sharedInstance().setBool(true, ChartOverlayHandler::disableOverlaysKey);
    f.handler().updateTrackingArea(&f.view);
    EXPECT_FALSE(f.handler().hasTrackingArea());
    MainAppPreferences::sharedInstance().setBool(false, ChartOverlayHandler::disableOverlaysKey);
    f.view.resize(320, 200);
    EXPECT_TRUE(f.handler().hasTrackingArea());
    f.handler().setEnabledForTesting(false);
    f.handler().updateTrackingArea(&f.view);
    EXPECT_FALSE(f.handler().hasTrackingArea());
}

TEST(ChartOverlay, PieSharesAndAZeroSum)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    OverlayPieChartView view;
    view.resize(200, 200);
    auto quarter = std::make_shared<charts::PieEntry>(1, QStringLiteral("Mail"));
    auto rest = std::make_shared<charts::PieEntry>(3, QStringLiteral("Editor"));
    auto set = std::make_shared<charts::PieChartDataSet>(std::vector<charts::ChartEntryPointer>{quarter, rest});
    auto data = std::make_shared<charts::PieChartData>(std::vector<charts::ChartDataSetPointer>{set});
    view.setData(data);
    view.overlayHandler().setEnabledForTesting(true);
    view.show();
    ChartOverlayHandler& handler = view.overlayHandler();
    handler.updateTrackingArea(&view);
    const QPointF marker = view.markerPosition({0, 0, 0, -1, 0});
    handler.showOverlay(marker);
    ASSERT_TRUE(handler.overlayController());
    EXPECT_EQ(handler.overlayController()->titleLabel()->text(), QStringLiteral("Mail"));
    EXPECT_EQ(valueOfFirstRow(*handler.overlayController()), QStringLiteral("25 %"));
    EXPECT_EQ(handler.popover()->positioningRect().size(), QSize(1, 1));

    // A sum of 0: no value row.
    ChartOverlayViewController controller;
    auto zero = std::make_shared<charts::PieEntry>(0, QStringLiteral("Nothing"));
    charts::PieChartData zeroData({std::make_shared<charts::PieChartDataSet>(std::vector<charts::ChartEntryPointer>{zero})});
    controller.show(zero, zeroData);
    EXPECT_EQ(rowsOf(controller), 0);

    // Leaving its window (hidden) drops the overlay.
    view.hide();
    EXPECT_FALSE(handler.popover());
}

// The pie's picture is copied while it shows the same thing, and drawn anew
// (with what changed) for new values, a highlight, a turn or a new size.
TEST(ChartOverlay, PieKeepsItsPictureOnlyWhileNothingItShowsChanged)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    OverlayPieChartView view;
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.resize(200, 200);
    auto quarter = std::make_shared<charts::PieEntry>(1, QStringLiteral("Mail"));
    auto rest = std::make_shared<charts::PieEntry>(3, QStringLiteral("Editor"));
    auto set = std::make_shared<charts::PieChartDataSet>(std::vector<charts::ChartEntryPointer>{quarter, rest});
    set->setColors({QColor(200, 0, 0), QColor(0, 0, 200)});
    view.setData(std::make_shared<charts::PieChartData>(std::vector<charts::ChartDataSetPointer>{set}));
    view.show();
    // A point of the quarter's ring as the pie first lies (away from its
    // label).
    const auto colourOfQuarter = [&] {
        const QImage image = view.grab().toImage();
        return image.pixelColor(view.markerPosition({0, 0, 0, -1, 0}).toPoint() + QPoint(0, -12)).rgb();
    };
    const QPoint inQuarter = view.markerPosition({0, 0, 0, -1, 0}).toPoint() + QPoint(0, -12);

    const QImage first = view.grab().toImage();
    const int draws = view.chartDrawCount();
    EXPECT_EQ(view.grab().toImage(), first);
    EXPECT_EQ(view.chartDrawCount(), draws);
    // The copy looks like the pie drawn straight into a picture.
    QImage direct(view.size(), QImage::Format_ARGB32_Premultiplied);
    direct.fill(view.palette().color(QPalette::Window));
    {
        QPainter painter(&direct);
        view.render(painter, QSizeF(view.size()));
    }
    const QImage grabbed = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x) {
            const QColor a = direct.pixelColor(x, y), b = grabbed.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2 || std::abs(a.blue() - b.blue()) > 2)
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(colourOfQuarter(), QColor(200, 0, 0).rgb());

    // New colours in place, announced.
    set->setColors({QColor(0, 160, 0), QColor(0, 0, 200)});
    view.notifyDataSetChanged();
    EXPECT_EQ(colourOfQuarter(), QColor(0, 160, 0).rgb());

    // A highlight darkens its slice; clearing it brings the colour back.
    view.highlightValue(charts::Highlight{0, 0, 0, -1, 0});
    EXPECT_EQ(colourOfQuarter(), QColor(0, 160, 0).darker(130).rgb());
    view.highlightValue(std::nullopt);
    EXPECT_EQ(colourOfQuarter(), QColor(0, 160, 0).rgb());

    // Turned by half a circle, the quarter is on the other side.
    view.rotationAngle = 180;
    view.update();
    EXPECT_EQ(view.grab().toImage().pixelColor(inQuarter).rgb(), QColor(0, 0, 200).rgb());
    view.rotationAngle = 0;

    // Another size draws anew, at that size.
    const int beforeResize = view.chartDrawCount();
    view.resize(160, 160);
    EXPECT_EQ(colourOfQuarter(), QColor(0, 160, 0).rgb());
    EXPECT_GT(view.chartDrawCount(), beforeResize);
}
