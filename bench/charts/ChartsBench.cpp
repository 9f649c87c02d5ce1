// The dashboard charts' costs, each printed as a median against its target:
//   - building the large stacked chart of 366 days × 60 projects (5 ms);
//   - painting those 366 stacked bars (large style) into 1200 × 400, at
//     device pixel ratio 1 and 2 (8 ms, and at most 3× the floor: the same
//     rectangles filled by a bare QPainter loop into the same image);
//   - the 1200 × 720 share picture of that chart (15 ms);
//   - a pie of 51 slices with icons (4 ms);
//   - the hover hit test: highlightAt plus barBounds (5 µs).
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one.

#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/ChartOverlays.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> samples)
{
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void report(const char* what, double value, double target, const char* unit)
{
    std::printf("%s: median %.3f %s (target <= %.1f %s): %s\n", what, value, unit, target, unit,
                value <= target ? "met" : "MISSED");
}

StackedGraphDataHolder yearOfProjects()
{
    std::mt19937 random(20260312);
    std::uniform_real_distribution<double> seconds(0, 3600);
    StackedGraphDataHolder holder;
    holder.grouper = TimeGrouper(TimeGroupingMode::day, QTimeZone::utc());
    std::vector<StackedGraphDataHolder::Group> groups;
    const auto periods = holder.grouper.groups(QDateTime(QDate(2025, 3, 12), QTime(0, 0), QTimeZone::utc()),
                                               QDateTime(QDate(2026, 3, 13), QTime(0, 0), QTimeZone::utc()));
    for (const auto& period : periods) {
        StackedGraphDataHolder::Group group;
        group.group = period;
        for (int p = 1; p <= 60; ++p) {
            const double d = seconds(random) / p;
            group.durations[ItemDurations::Item::concrete(p)] = d;
            group.total += d;
        }
        groups.push_back(std::move(group));
    }
    holder.contents = std::move(groups);
    return holder;
}

std::shared_ptr<const CombinedProjectsHolder> sixtyProjects()
{
    std::vector<Project> projects;
    for (int p = 1; p <= 60; ++p) {
        Project project;
        project.id = Identifier<Project>(p);
        project.title = QStringLiteral("Project %1").arg(p);
        project.color = QColor::fromHsv((p * 37) % 360, 160, 220);
        projects.push_back(project);
    }
    return CombinedProjectsHolder::make(projects, {});
}

struct LargeChart {
    ChartController<OverlayBarChartView> controller;
    OverlayBarChartView* view;
    LargeChart()
    {
        controller.loadViewIfNeeded();
        view = controller.chartView();
        view->resize(1200, 400);
        makeStackedTimeChart(yearOfProjects(), LargeChartType::timePerProject, true, sixtyProjects(), nullptr)(*view);
    }
};

void BM_MakeStackedTimeChart(benchmark::State& state)
{
    const StackedGraphDataHolder holder = yearOfProjects();
    const auto projects = sixtyProjects();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        ChartUpdate update = makeStackedTimeChart(holder, LargeChartType::timePerProject, true, projects, nullptr);
        benchmark::DoNotOptimize(update);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end));
    }
    report("makeStackedTimeChart, 366 days x 60 projects", median(samples), 5, "ms");
}
BENCHMARK(BM_MakeStackedTimeChart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The rectangles the chart fills, as the chart computes them.
std::vector<std::pair<QRect, QColor>> barRectangles(const OverlayBarChartView& view)
{
    std::vector<std::pair<QRect, QColor>> rects;
    const auto* set = dynamic_cast<const charts::BarChartDataSet*>(view.data()->dataSet(0));
    const charts::ViewPort& vp = view.viewPort();
    const double half = 0.85 / 2;
    for (int e = 0; e < set->entryCount(); ++e) {
        const charts::BarEntry* bar = set->barEntry(e);
        const int left = int(std::lround(view.pixelFor(bar->x - half, 0, vp).x()));
        const int right = int(std::lround(view.pixelFor(bar->x + half, 0, vp).x()));
        double sum = 0;
        for (size_t i = 0; i < bar->yValues().size(); ++i) {
            const double v = bar->yValues()[i];
            if (!(v > 0)) continue;
            const int bottom = int(std::lround(view.pixelFor(0, sum, vp).y()));
            sum += v;
            const int top = int(std::lround(view.pixelFor(0, sum, vp).y()));
            if (bottom > top) rects.emplace_back(QRect(left, top, right - left, bottom - top), set->color(int(i)));
        }
    }
    return rects;
}

void BM_PaintStackedBars(benchmark::State& state)
{
    const double ratio = double(state.range(0));
    LargeChart chart;
    QImage image(QSize(1200, 400) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const auto rects = barRectangles(*chart.view);
    std::vector<double> samples;
    std::vector<double> floor;
    for (auto _ : state) {
        image.fill(Qt::white);
        auto start = Clock::now();
        {
            QPainter painter(&image);
            chart.view->render(painter, QSizeF(1200, 400));
        }
        auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end));
        image.fill(Qt::white);
        start = Clock::now();
        {
            QPainter painter(&image);
            for (const auto& [rect, color] : rects) painter.fillRect(rect, color);
        }
        end = Clock::now();
        floor.push_back(milliseconds(start, end));
    }
    const double paint = median(samples);
    const double bare = median(floor);
    std::printf("366 stacked bars at 1200x400, device pixel ratio %.0f: %zu rectangles\n", ratio, rects.size());
    report("  painting", paint, 8, "ms");
    report("  painting / bare QPainter loop", bare > 0 ? paint / bare : 0, 3, "x");
}
BENCHMARK(BM_PaintStackedBars)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ShareRender(benchmark::State& state)
{
    LargeChart chart;
    QImage image(1200, 720, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.scale(3, 3);
            chart.view->render(painter, QSizeF(400, 240));
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end));
    }
    report("share picture of the stacked chart, 1200x720", median(samples), 15, "ms");
}
BENCHMARK(BM_ShareRender)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PieWithIcons(benchmark::State& state)
{
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(0x30, 0x80, 0xd0));
    std::vector<charts::ChartEntryPointer> slices;
    std::vector<QColor> colors;
    for (int i = 0; i < 51; ++i) {
        auto slice = std::make_shared<charts::PieEntry>(1000.0 / (i + 1), QStringLiteral("App %1").arg(i));
        slice->icon = icon;
        slice->iconSize = QSizeF(i < 6 ? 16 : 12, i < 6 ? 16 : 12);
        slices.push_back(slice);
        colors.push_back(QColor::fromHsv((i * 29) % 360, 150, 220));
    }
    auto set = std::make_shared<charts::PieChartDataSet>(slices);
    set->setColors(colors);
    set->sliceSpace = 1;
    set->drawValues = false;
    OverlayPieChartView view;
    view.legend().enabled = false;
    view.drawEntryLabelsEnabled = false;
    view.holeRadiusPercent = 0.42;
    view.holeColor = Qt::transparent;
    view.transparentCircleRadiusPercent = 0;  // as the dashboard's pies
    view.resize(320, 320);
    view.setData(std::make_shared<charts::PieChartData>(std::vector<charts::ChartDataSetPointer>{set}));
    QImage image(640, 640, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    std::vector<double> samples;
    for (auto _ : state) {
        image.fill(Qt::white);
        const auto start = Clock::now();
        {
            QPainter painter(&image);
            view.render(painter, QSizeF(320, 320));
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end));
    }
    report("pie of 51 slices with icons, 320x320 at 2x", median(samples), 4, "ms");
}
BENCHMARK(BM_PieWithIcons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_HitTest(benchmark::State& state)
{
    LargeChart chart;
    const QRectF content = chart.view->viewPort().contentRect();
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        const QPointF point(content.left() + std::fmod(i * 7.3, content.width()), content.bottom() - 5);
        ++i;
        const auto start = Clock::now();
        const auto hit = chart.view->highlightAt(point);
        QRectF bounds;
        if (hit) {
            auto entry = chart.view->data()->entryForHighlight(*hit);
            bounds = chart.view->barBounds(static_cast<const charts::BarEntry*>(entry.get()));
        }
        benchmark::DoNotOptimize(bounds);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(milliseconds(start, end) * 1000);
    }
    report("highlightAt + barBounds over 366 bars", median(samples), 5, "us");
}
BENCHMARK(BM_HitTest)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv)
{
    return benchdata::runWidgetBenchmarks(argc, argv);
}
