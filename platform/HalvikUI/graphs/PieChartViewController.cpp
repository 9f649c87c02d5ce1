#include "HalvikUI/graphs/PieChartViewController.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/activitylists/ActivityModel.h"

PieChartViewController::PieChartViewController() : m_pieChartView(new OverlayPieChartView) {}

PieChartViewController::~PieChartViewController()
{
    if (!isViewLoaded()) delete m_pieChartView.data();
}

void PieChartViewController::loadView()
{
    OverlayPieChartView& pie = *m_pieChartView;
    pie.descriptionText.reset();
    pie.legend().enabled = false;
    pie.noDataFont = Appearance::fonts::smallChartNoData();
    pie.noDataTextColor = Appearance::colors::chartNoData();
    pie.noDataText = GraphEmptyMessage::noData();
    pie.holeRadiusPercent = 0.42;
    pie.holeColor = Qt::transparent;
    pie.transparentCircleRadiusPercent = 0;
    pie.transparentCircleColor = Qt::transparent;
    pie.highlightPerTapEnabled = false;
    pie.rotationEnabled = false;
    pie.notifyDataSetChanged();
    setView(m_pieChartView.data());
}

std::function<void(const PieChartUpdate&)> PieChartViewController::applier()
{
    QPointer<PieChartViewController> self(this);
    return [self](const PieChartUpdate& update) {
        if (self && self->m_pieChartView && update) update(*self->m_pieChartView);
    };
}
