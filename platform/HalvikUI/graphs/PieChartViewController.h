#pragma once

// The small view controller that shows one pie in a dashboard card: it owns
// an overlay pie chart view, styles it once when its view loads, and applies
// the pie chart updates its card feeds it.
//
// Main thread only.

#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/ChartOverlays.h"

#include "appkit/ViewController.h"
#include "rx/Disposable.h"

#include <QPointer>

#include <functional>

class PieChartViewController : public ViewController {
    Q_OBJECT

public:
    PieChartViewController();
    ~PieChartViewController() override;

    OverlayPieChartView* pieChartView() const { return m_pieChartView.data(); }
    void loadView() override;

    // Applies an update to the pie while the controller exists (holds it
    // weakly: an update after the controller is gone does nothing).
    std::function<void(const PieChartUpdate&)> applier();

    rx::DisposeBag disposeBag;

private:
    QPointer<OverlayPieChartView> m_pieChartView;
};
