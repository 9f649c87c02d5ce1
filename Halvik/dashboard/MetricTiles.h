#pragma once

// The Overview's small tiles: one big figure (`MetricViewController`),
// optionally with a small chart to its right (`MetricAndChartController`).
// A tile without a chart shows its figure centred; an empty figure hides
// the text and its inset; a long figure wraps at the tile's width.
//
// Main thread only.

#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "HalvikUI/graphs/ChartBuilders.h"

#include "appkit/StackView.h"
#include "appkit/ViewController.h"
#include "rx/Rx.h"

#include <QPointer>

#include <memory>
#include <optional>

class MetricViewController : public ViewController {
    Q_OBJECT

public:
    MetricViewController();
    ~MetricViewController() override;

    StackView* stackView() const { return m_stackView.data(); }
    TextFieldWithLinkSupport* textField() const { return m_textField.data(); }

    void loadView() override;
    void viewDidLayout() override;

    // Shows `text` as the figure, in whole lines: when the tile is too short
    // for all of it, its last lines are left out, never shown cut.
    void setFigureText(const AttributedString& text);
    const AttributedString& figureText() const { return m_figureText; }

protected:
    // The height the tile's other views take beside the figure.
    virtual double heightBesideFigure() const { return 0; }

private:
    void fitFigureToHeight();

    QPointer<StackView> m_stackView;
    QPointer<TextFieldWithLinkSupport> m_textField;
    AttributedString m_figureText;
    // Lays the figure out unseen, to learn its height.
    std::unique_ptr<TextFieldWithLinkSupport> m_measure;
};

// Applies a figure to a tile's text field: shown when not empty, the
// stack's left inset 8 then (0 for an empty figure).
void applyMetric(MetricViewController& tile, const AttributedString& metric);
// Lets the figure wrap only when a line is wider than the tile.
void fitFigureToWidth(MetricViewController& tile);
// Moves the figure into the centre of a stack of gravity areas.
void centreMetric(MetricViewController& tile);

template <class ChartView>
class MetricAndChartController : public MetricViewController {
public:
    MetricAndChartController() : m_chartController(std::make_shared<ChartController<ChartView>>()) {}

    rx::DisposeBag disposeBag;
    const std::shared_ptr<ChartController<ChartView>>& chartController() const { return m_chartController; }

    void loadView() override
    {
        MetricViewController::loadView();
        QWidget* chart = m_chartController->view();
        setTranslatesAutoresizingMaskIntoConstraints(chart, false);
        stackView()->insertArrangedSubview(chart, 1);
    }

    // Called once: the figure follows `metric` (when given), the chart
    // `chartData`; without a chart the figure is centred and the chart
    // hidden.
    void prepare(std::optional<rx::Observable<AttributedString>> metric,
                 std::optional<rx::Observable<ChartUpdate>> chartData)
    {
        loadViewIfNeeded();
        if (metric) {
            QPointer<MetricViewController> self = this;
            metric->subscribe([self](const AttributedString& value) {
                      if (self) applyMetric(*self, value);
                  })
                .disposed(disposeBag);
        }
        if (chartData) {
            chartData->subscribe(m_chartController->applier()).disposed(m_chartController->disposeBag);
        } else {
            m_chartController->view()->setHidden(true);
            centreMetric(*this);
        }
    }

private:
    std::shared_ptr<ChartController<ChartView>> m_chartController;
};
