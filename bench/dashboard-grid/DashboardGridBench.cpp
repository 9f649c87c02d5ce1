// One relayout of the dashboard grid holding twelve cards (the Overview's
// mix: full rows, halves and thirds, fixed and container-relative heights),
// after the window's width changes: every cell size asked again, the cells
// placed, and each card's own layout solved for its new size. The window
// alternates between two widths, so every iteration is a real change. The
// target is 2 ms per relayout; the median is printed against it.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one.

#include "dashboard-grid/DashboardViewController.h"

#include "HalvikUI/Appearance.h"
#include "appkit/Layout.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double kTargetMilliseconds = 2.0;

using Item = DashboardSection::Item;

class Card : public ViewController {
public:
    explicit Card(int index) { setTitle(QStringLiteral("Card %1").arg(index)); }
    void loadView() override
    {
        auto* view = new QWidget;
        auto* column = new QVBoxLayout(view);
        column->addWidget(new QLabel(QStringLiteral("Total time")));
        column->addWidget(new QLabel(QStringLiteral("7 h 42 min")));
        setView(view);
    }
};

DashboardSections twelveCards(std::vector<std::shared_ptr<ViewController>>& children)
{
    const double g = Appearance::goldenRatio;
    auto card = [&](Item::WidthSizingMode width, Item::HeightSizingMode height) {
        children.push_back(std::make_shared<Card>(int(children.size())));
        return Item{Item::Kind::viewController(children.back()), std::move(width), std::move(height), false};
    };
    const auto wide = Item::WidthSizingMode::conditionalFractions({{g / (g + 1), 0, 900}, {1, 0, 0}});
    const auto narrow = Item::WidthSizingMode::conditionalFractions({{1 / (g + 1), 0, 900}, {1, 0, 0}});
    const auto half = Item::WidthSizingMode::conditionalFractions({{0.5, 0, 700}, {1, 0, 0}});
    const auto third = Item::WidthSizingMode::fill(280, 2000, 3);
    const auto tall = Item::HeightSizingMode::conditionalOnWidth(
        {{900, Item::HeightSizingMode::fractionOfContainer(0.6, 0, 320.0, 700.0)}, {0, Item::HeightSizingMode::fixed(360)}});
    const auto tile = Item::HeightSizingMode::fixed(140);
    DashboardSection section;
    section.items = {card(wide, tall),   card(narrow, tall),  card(third, tile), card(third, tile),
                     card(third, tile),  card(half, Item::HeightSizingMode::fixed(300)),
                     card(half, Item::HeightSizingMode::fixed(300)),
                     card(Item::WidthSizingMode::fill(1, 1e9, 1), Item::HeightSizingMode::fixed(280)),
                     card(narrow, tall), card(wide, tall),    card(half, tile),  card(half, tile)};
    return {section};
}

struct Dashboard {
    std::shared_ptr<DashboardViewController> controller = std::make_shared<DashboardViewController>();
    std::vector<std::shared_ptr<ViewController>> children;
    QWidget window;

    Dashboard()
    {
        window.resize(1400, 6000);  // tall enough that every card is shown
        QWidget* view = controller->view();
        view->setParent(&window);
        pinEdges(view, &window, EdgeMask::all);
        window.show();
        layoutSubtreeIfNeeded(&window);
        controller->setSections(twelveCards(children));
        relayout(1400);
    }
    void relayout(int width)
    {
        window.resize(width, window.height());
        layoutSubtreeIfNeeded(&window);
        controller->collectionView()->layoutIfNeeded();
    }
};

void BM_GridRelayoutOfTwelveCards(benchmark::State& state)
{
    Dashboard dashboard;
    if (dashboard.controller->collectionView()->visibleItems().size() != 12) {
        state.SkipWithError("not every card is shown");
        return;
    }
    std::vector<double> samples;
    bool wide = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        dashboard.relayout(wide ? 1400 : 1280);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        wide = !wide;
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples.empty() ? 0 : samples[samples.size() / 2];
    state.counters["median_ms"] = median;
    std::printf("grid relayout of 12 cards: median %.3f ms (target <= %.1f ms): %s\n", median, kTargetMilliseconds,
                median <= kTargetMilliseconds ? "met" : "MISSED");
}
BENCHMARK(BM_GridRelayoutOfTwelveCards)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv)
{
    return benchdata::runWidgetBenchmarks(argc, argv);
}
