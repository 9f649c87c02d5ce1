#include "charts/Charts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <memory>

using namespace charts;

namespace {

// A bar chart of `values` (one entry per value; a vector of several values
// makes a stacked entry) with every decoration off, so the content fills
// the view.
std::shared_ptr<BarChartData> barData(const std::vector<std::vector<double>>& values)
{
    std::vector<ChartEntryPointer> entries;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].size() == 1) entries.push_back(std::make_shared<BarEntry>(double(i), values[i][0]));
        else entries.push_back(std::make_shared<BarEntry>(double(i), values[i]));
    }
    auto set = std::make_shared<BarChartDataSet>(entries);
    set->drawValues = false;
    set->setColors({Qt::red, Qt::green, Qt::blue});
    return std::make_shared<BarChartData>(std::vector<ChartDataSetPointer>{set});
}

void plain(AxisChartView& view)
{
    for (Axis* axis : {static_cast<Axis*>(&view.xAxis()), static_cast<Axis*>(&view.leftAxis()),
                       static_cast<Axis*>(&view.rightAxis())}) {
        axis->drawLabels = false;
        axis->drawAxisLine = false;
        axis->drawGridLines = false;
    }
    view.legend().enabled = false;
}

QImage rendered(const ChartView& view, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(painter, QSizeF(size));
    return image;
}

int pixelsOf(const QImage& image, QColor color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) ++count;
    return count;
}

}  // namespace

TEST(BarChartGeometry, HighlightFindsTheEntryAndSegmentUnderAPoint)
{
    BarChartView view;
    plain(view);
    view.resize(400, 200);
    // Four slots of 100 points; y from -5.5 (lowest stack + 10 %) to 11.
    view.setData(barData({{4}, {5, 0, 3}, {-5}, {10}}));
    ASSERT_EQ(view.viewPort().contentRect(), QRectF(0, 0, 400, 200));
    const auto range = view.range();
    auto yAt = [&](double value) { return view.pixelFor(0, value, view.viewPort()).y(); };
    struct Case {
        QPointF point;
        std::optional<int> entry;
        int stack;
    };
    const Case cases[] = {
        {{50, yAt(2)}, 0, -1},     // inside the first bar
        {{96, yAt(2)}, 0, -1},     // in the gap after it: still its slot
        {{104, yAt(2)}, 1, 0},     // the stacked bar's first segment
        {{150, yAt(6)}, 1, 2},     // its third (the second is 0 and skipped)
        {{150, yAt(10.5)}, 1, 2},  // above the stack: the nearest segment
        {{250, yAt(-2)}, 2, -1},   // a negative bar
        {{399, yAt(1)}, 3, -1},
        {{-1, yAt(1)}, std::nullopt, -1},  // outside the content
        {{200, 201}, std::nullopt, -1},
    };
    EXPECT_DOUBLE_EQ(range.maxY, 11);
    for (const Case& c : cases) {
        const auto hit = view.highlightAt(c.point);
        ASSERT_EQ(hit.has_value(), c.entry.has_value()) << c.point.x() << "," << c.point.y();
        if (!hit) continue;
        EXPECT_EQ(hit->entryIndex, *c.entry) << c.point.x();
        EXPECT_EQ(hit->stackIndex, c.stack) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(view.data()->entryForHighlight(*hit).get(), view.data()->dataSet(0)->entry(*c.entry));
    }
}

TEST(BarChartGeometry, BarBoundsRunFromTheBaseAndAreNullForStrangers)
{
    BarChartView view;
    plain(view);
    view.resize(400, 200);
    auto data = barData({{4}, {-5}, {0}});
    view.setData(data);
    auto* set = static_cast<BarChartDataSet*>(data->dataSet(0));
    const double zero = view.pixelFor(0, 0, view.viewPort()).y();

    const QRectF negative = view.barBounds(set->barEntry(1));
    EXPECT_GT(negative.height(), 0);
    EXPECT_DOUBLE_EQ(negative.top(), zero);
    const QRectF positive = view.barBounds(set->barEntry(0));
    EXPECT_DOUBLE_EQ(positive.bottom(), zero);
    EXPECT_NEAR(positive.width(), 0.85 * 400 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(view.barBounds(set->barEntry(2)).height(), 0);

    BarEntry stranger(0, 4);
    EXPECT_TRUE(view.barBounds(&stranger).isNull());
    EXPECT_TRUE(view.barBounds(nullptr).isNull());

    data->barWidth = 0;
    EXPECT_DOUBLE_EQ(view.barBounds(set->barEntry(0)).width(), 0);
}

TEST(PieChartGeometry, HighlightBySliceAngleBetweenHoleAndRim)
{
    PieChartView view;
    view.legend().enabled = false;
    view.resize(202, 202);
    std::vector<ChartEntryPointer> slices;
    for (double v : {1.0, 1.0, 0.0, 1.0, 1.0}) slices.push_back(std::make_shared<PieEntry>(v));
    auto set = std::make_shared<PieChartDataSet>(slices);
    view.setData(std::make_shared<PieChartData>(std::vector<ChartDataSetPointer>{set}));
    view.holeRadiusPercent = 0.5;
    const QPointF c = view.center(view.viewPort());
    const double r = view.radius(view.viewPort());
    ASSERT_DOUBLE_EQ(r, 100);
    auto at = [&](double dx, double dy) { return QPointF(c.x() + dx, c.y() + dy); };
    struct Case {
        QPointF point;
        std::optional<int> slice;
    };
    // Slices start at the top and go clockwise; the empty third slice takes
    // no angle.
    const Case cases[] = {
        {at(50, -50), 0}, {at(50, 50), 1}, {at(-50, 50), 3}, {at(-50, -50), 4},
        {at(10, -10), std::nullopt},  // in the hole
        {at(90, -90), std::nullopt},  // beyond the rim
    };
    for (const Case& cs : cases) {
        const auto hit = view.highlightAt(cs.point);
        ASSERT_EQ(hit.has_value(), cs.slice.has_value()) << cs.point.x() << "," << cs.point.y();
        if (hit) {
            EXPECT_EQ(hit->entryIndex, *cs.slice);
        }
    }
    view.rotationAngle = 90;
    EXPECT_EQ(view.highlightAt(at(50, 50))->entryIndex, 0);

    // The marker: mid-angle, middle of the ring.
    view.rotationAngle = 0;
    const QPointF marker = view.markerPosition(*view.highlightAt(at(50, -50)));
    EXPECT_NEAR(marker.x() - c.x(), 75 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(marker.y() - c.y(), -75 * std::sqrt(0.5), 1e-9);

    // A pie whose values sum to 0 has no slices to hit.
    auto zero = std::make_shared<PieChartDataSet>(std::vector<ChartEntryPointer>{std::make_shared<PieEntry>(0)});
    view.setData(std::make_shared<PieChartData>(std::vector<ChartDataSetPointer>{zero}));
    EXPECT_FALSE(view.highlightAt(at(50, -50)));
}

TEST(BarChartAxis, XLabelsSitAtMultiplesOfTheGranularity)
{
    struct Case {
        int entries;
        double granularity;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {5, 1, {0, 1, 2, 3, 4}},
        {24, 6, {0, 6, 12, 18}},
        {7, 6, {0, 6}},  // entries − 1: the first and the last
        {1, 0, {0}},     // one entry: entries − 1 is 0, taken as 1
        {3, -1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        BarChartView view;
        plain(view);
        view.xAxis().drawLabels = true;
        view.resize(1200, 200);
        std::vector<std::vector<double>> values(size_t(c.entries), std::vector<double>{1});
        view.setData(barData(values));
        view.xAxis().setGranularity(c.granularity);
        std::vector<double> xs;
        for (const auto& label : view.xAxisLabels()) xs.push_back(label.x);
        EXPECT_EQ(xs, c.expected) << c.entries << " entries, granularity " << c.granularity;
    }
}

TEST(BarChartAxis, CrowdedLabelsThinToAMultipleThatDoesNotOverlap)
{
    BarChartView view;
    plain(view);
    view.xAxis().drawLabels = true;
    view.xAxis().avoidFirstLastClipping = true;
    view.resize(300, 200);
    view.setData(barData(std::vector<std::vector<double>>(366, std::vector<double>{1})));
    const auto labels = view.xAxisLabels();
    ASSERT_GE(labels.size(), 2u);
    const double step = labels[1].x - labels[0].x;
    EXPECT_GT(step, 1);
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(std::fmod(labels[i].x, step), 0);
        EXPECT_GE(labels[i].rect.left(), 0);
        EXPECT_LE(labels[i].rect.right(), 300);
        if (i > 0) {
            EXPECT_LE(labels[i - 1].rect.right(), labels[i].rect.left());
        }
    }
}

TEST(ChartPainting, ZeroLineAndNoDataText)
{
    BarChartView view;
    plain(view);
    view.resize(200, 100);
    const QColor zeroColor(0x12, 0x34, 0x56);
    view.leftAxis().drawZeroLine = true;
    view.leftAxis().zeroLineColor = zeroColor;
    view.noDataText = QStringLiteral("Nothing here");
    view.noDataTextColor = QColor(0xaa, 0x00, 0xaa);
    view.noDataFont.setPixelSize(20);

    // No data: the text and nothing else.
    QImage image = rendered(view, {200, 100});
    EXPECT_GT(pixelsOf(image, view.noDataTextColor), 0);
    EXPECT_EQ(pixelsOf(image, zeroColor), 0);

    // Empty data: empty axes, no text; the zero line is one pixel high.
    view.setData(std::make_shared<BarChartData>(std::vector<ChartDataSetPointer>{std::make_shared<BarChartDataSet>()}));
    image = rendered(view, {200, 100});
    EXPECT_EQ(pixelsOf(image, view.noDataTextColor), 0);
    EXPECT_EQ(pixelsOf(image, zeroColor), 200);

    // Bars: stack segments bottom-up in their colours, zero segments skipped.
    view.setData(barData({{2, 0, 1}}));
    image = rendered(view, {200, 100});
    EXPECT_EQ(pixelsOf(image, Qt::green), 0);
    const int bottomRed = image.pixelColor(100, 90) == QColor(Qt::red);
    EXPECT_TRUE(bottomRed);
    EXPECT_EQ(image.pixelColor(100, 30), QColor(Qt::blue));
    // The bar reaches its value + 10 % of headroom: the top pixel row is free.
    EXPECT_EQ(image.pixelColor(100, 2), QColor(Qt::white));
}

TEST(ChartPainting, ValueLabelsSkipEmptyTextAndOverlaps)
{
    class Texts final : public ValueFormatter {
    public:
        QString text(double value, const ChartEntry*, int, const ViewPort* viewPort) const override
        {
            seenViewPort = seenViewPort || viewPort != nullptr;
            return value == 0 ? QString() : QStringLiteral("WWWWWWWW");
        }
        mutable bool seenViewPort = false;
    };
    BarChartView view;
    plain(view);
    view.resize(120, 100);
    auto data = barData({{1}, {0}, {1}, {1}});
    auto formatter = std::make_shared<Texts>();
    data->setValueFormatter(formatter);
    data->setDrawValues(true);
    const QColor textColor(0x01, 0x02, 0x03);
    data->setValueTextColor(textColor);
    view.setData(data);
    const QImage image = rendered(view, {120, 100});
    EXPECT_TRUE(formatter->seenViewPort);
    // One label per non-overlapping run: the first bar's label, then the
    // third's overlaps it (slots of 30 points, labels wider than 60), so
    // only the first and the last are drawn.
    int columnsWithText = 0;
    for (int x = 0; x < 120; ++x) {
        bool any = false;
        for (int y = 0; y < 100; ++y) any = any || image.pixelColor(x, y) == textColor;
        columnsWithText += any;
    }
    EXPECT_GT(columnsWithText, 0);
    EXPECT_LT(columnsWithText, 120);
}

TEST(ChartLayout, LegendTakesRoomOnItsSide)
{
    PieChartView view;
    view.resize(400, 200);
    std::vector<ChartEntryPointer> slices{std::make_shared<PieEntry>(1, QStringLiteral("Design")),
                                          std::make_shared<PieEntry>(2, QStringLiteral("Writing"))};
    view.setData(std::make_shared<PieChartData>(std::vector<ChartDataSetPointer>{std::make_shared<PieChartDataSet>(slices)}));
    view.legend().enabled = false;
    view.notifyDataSetChanged();
    EXPECT_EQ(view.viewPort().contentRect(), QRectF(0, 0, 400, 200));

    view.legend().enabled = true;
    view.legend().orientation = Legend::Orientation::vertical;
    view.legend().horizontalAlignment = Legend::HorizontalAlignment::right;
    view.legend().verticalAlignment = Legend::VerticalAlignment::top;
    view.notifyDataSetChanged();
    const QRectF right = view.viewPort().contentRect();
    EXPECT_EQ(right.left(), 0);
    EXPECT_LT(right.right(), 400 - 40);
    EXPECT_EQ(right.height(), 200);

    view.legend().orientation = Legend::Orientation::horizontal;
    view.legend().verticalAlignment = Legend::VerticalAlignment::bottom;
    view.notifyDataSetChanged();
    EXPECT_EQ(view.viewPort().contentRect().width(), 400);
    EXPECT_LT(view.viewPort().contentRect().bottom(), 200);
    EXPECT_EQ(view.legendItems().size(), 2u);
}

TEST(ChartLayout, RenderLeavesGeometryAloneAndResizeRemeasures)
{
    BarChartView view;
    plain(view);
    view.resize(300, 150);
    view.show();
    view.setData(barData({{1}, {2}, {3}}));
    const QRectF before = view.viewPort().contentRect();
    ASSERT_EQ(before, QRectF(0, 0, 300, 150));

    // The share picture: 400 × 240 points at 3×.
    QImage image(1200, 720, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(3, 3);
        view.render(painter, QSizeF(400, 240));
    }
    EXPECT_EQ(view.size(), QSize(300, 150));
    EXPECT_EQ(view.viewPort().contentRect(), before);
    // The last bar reaches near the right edge of the big picture.
    EXPECT_EQ(image.pixelColor(1100, 700), QColor(Qt::blue));

    view.resize(500, 100);
    EXPECT_EQ(view.viewPort().contentRect(), QRectF(0, 0, 500, 100));
}

TEST(ChartInteraction, ClickHighlightsAndSecondClickClears)
{
    BarChartView view;
    plain(view);
    view.resize(200, 100);
    view.setData(barData({{1}, {2}}));
    const auto hit = view.highlightAt({150, 90});
    ASSERT_TRUE(hit);
    view.highlightValue(hit);
    const QImage image = rendered(view, {200, 100});
    EXPECT_EQ(image.pixelColor(150, 90).rgb(), QColor(Qt::green).darker(130).rgb());
    EXPECT_EQ(image.pixelColor(50, 90), QColor(Qt::red));
    view.notifyDataSetChanged();
    EXPECT_FALSE(view.highlighted());
}

TEST(ChartModel, DataReachesEverySetAndCopiesKeepTheirFields)
{
    auto a = std::make_shared<BarChartDataSet>(std::vector<ChartEntryPointer>{std::make_shared<BarEntry>(0, 2)});
    a->stackLabels = {QStringLiteral("A")};
    a->showsOnlyStackSums = false;
    auto b = std::make_shared<BarChartDataSet>(std::vector<ChartEntryPointer>{std::make_shared<BarEntry>(0, std::vector<double>{1, -3, 2})});
    BarChartData data({a, b});
    data.setDrawValues(false);
    EXPECT_FALSE(a->drawValues);
    EXPECT_FALSE(b->drawValues);
    EXPECT_DOUBLE_EQ(data.valueSum(), 2);
    EXPECT_DOUBLE_EQ(b->barEntry(0)->positiveSum(), 3);
    EXPECT_DOUBLE_EQ(b->barEntry(0)->negativeSum(), -3);
    EXPECT_EQ(data.dataSet(2), nullptr);
    EXPECT_EQ(data.entryForHighlight({0, 0, 1, -1, 0}), b->entries()[0]);
    EXPECT_EQ(data.entryForHighlight({0, 0, 1, -1, 1}), nullptr);

    const auto copy = std::dynamic_pointer_cast<BarChartDataSet>(a->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->stackLabels, a->stackLabels);
    EXPECT_FALSE(copy->showsOnlyStackSums);
    EXPECT_EQ(copy->entries()[0], a->entries()[0]);
    EXPECT_EQ(a->color(5), a->color(0));
}

TEST(ChartPainting, PieSlicesGapsHoleAndIcons)
{
    PieChartView view;
    view.legend().enabled = false;
    view.drawEntryLabelsEnabled = false;
    view.holeRadiusPercent = 0.5;
    view.holeColor = Qt::transparent;
    view.transparentCircleRadiusPercent = 0;
    view.resize(202, 202);
    QImage icon(8, 8, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::green);
    auto withIcon = std::make_shared<PieEntry>(1);
    withIcon->icon = icon;
    withIcon->iconSize = QSizeF(16, 16);
    auto zeroSized = std::make_shared<PieEntry>(1);
    zeroSized->icon = icon;
    zeroSized->iconSize = QSizeF(0, 0);
    auto set = std::make_shared<PieChartDataSet>(std::vector<ChartEntryPointer>{withIcon, zeroSized});
    set->setColors({Qt::red, Qt::blue});
    set->sliceSpace = 4;
    set->drawValues = false;
    view.setData(std::make_shared<PieChartData>(std::vector<ChartDataSetPointer>{set}));

    // At twice the pixels: the icon sits in the middle of its slice's ring.
    QImage image(404, 404, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view.render(painter, QSizeF(202, 202));
    }
    auto at = [&](QPointF p) { return image.pixelColor(int(p.x() * 2), int(p.y() * 2)).rgb(); };
    const QPointF first = view.markerPosition({0, 0, 0, -1, 0});
    const QPointF second = view.markerPosition({0, 0, 0, -1, 1});
    EXPECT_EQ(at(first), QColor(Qt::green).rgb());
    EXPECT_EQ(at(first + QPointF(10, 0)), QColor(Qt::red).rgb());
    EXPECT_EQ(at(second), QColor(Qt::blue).rgb());  // a zero-sized icon is not drawn
    // The gap at the top between the two slices, and the clear hole.
    const QPointF c = view.center(view.viewPort());
    EXPECT_EQ(at(c + QPointF(0, -75)), QColor(Qt::white).rgb());
    EXPECT_EQ(at(c), QColor(Qt::white).rgb());
}
