#pragma once

// A chart card whose title holds two menus, read as "<chart type> per
// <time mode>": the large chart and the average chart of the Overview. The
// two choices live in relays; the card draws whatever its provider makes of
// them.
//
// A menu sends the user's choice only (QComboBox::activated) and only when
// it differs from the relay's value; the time menu follows its relay (the
// layout sets it from the date range), the type menu only the user.
//
// Main thread only.

#include "dashboard-grid/DashboardElement.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/ChartProviders.h"

#include "appkit/StackView.h"
#include "foundation/Localization.h"

#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

template <class E>
int indexOfCase(E value)
{
    const std::vector<E> cases = allCasesOf<E>();
    const auto it = std::find(cases.begin(), cases.end(), value);
    return it == cases.end() ? -1 : int(it - cases.begin());
}

template <CustomizableChartProvider Provider, class ChartView>
class CustomizableChartController : public ChartController<ChartView>, public DashboardElement {
public:
    using ChartType = typename Provider::ChartType;
    using TimeMode = typename Provider::TimeMode;

    CustomizableChartController()
        : chartType(firstCase<ChartType>()), timeGroupingMode(firstCase<TimeMode>()),
          m_chartTypeSelector(new QComboBox), m_timeGroupingModeSelector(new QComboBox)
    {
    }
    ~CustomizableChartController() override
    {
        if (!m_titleView) {
            delete m_chartTypeSelector.data();
            delete m_timeGroupingModeSelector.data();
        } else if (!m_titleView->parent()) {
            delete m_titleView.data();
        }
    }

    rx::DisposeBag disposeBag;
    rx::BehaviorRelay<ChartType> chartType;
    rx::BehaviorRelay<TimeMode> timeGroupingMode;

    QComboBox* chartTypeSelector() const { return m_chartTypeSelector.data(); }
    QComboBox* timeGroupingModeSelector() const { return m_timeGroupingModeSelector.data(); }
    const std::shared_ptr<Provider>& chartProvider() const { return m_chartProvider; }

    void loadView() override
    {
        ChartController<ChartView>::loadView();
        auto* stack = new StackView;
        stack->setOrientation(UserInterfaceLayoutOrientation::horizontal);
        stack->setSpacing(4);
        configureMenu<ChartType>(m_chartTypeSelector, chartType);
        stack->addView(m_chartTypeSelector, StackViewGravity::leading);
        stack->setCustomSpacing(6, m_chartTypeSelector);
        auto* per = new QLabel;
        convertToLabelStyle(per);
        per->setFont(Appearance::fonts::dashboardItemTitle());
        QPalette palette = per->palette();
        QColor color = Appearance::colors::label();
        color.setAlphaF(color.alphaF() * 0.8);
        palette.setColor(QPalette::WindowText, color);
        per->setPalette(palette);
        per->setText(L("per", "UI Layout: Separator text between time/productivity score and date range pickers."));
        stack->addView(per, StackViewGravity::leading);
        configureMenu<TimeMode>(m_timeGroupingModeSelector, timeGroupingMode);
        stack->addView(m_timeGroupingModeSelector, StackViewGravity::leading);
        m_titleView = stack;
    }

    // Called once with the provider.
    void prepare(std::shared_ptr<Provider> chartProvider)
    {
        m_chartProvider = std::move(chartProvider);
        this->loadViewIfNeeded();
        QPointer<QComboBox> menu = m_timeGroupingModeSelector;
        timeGroupingMode
            .subscribe([menu](const TimeMode& mode) {
                const int index = indexOfCase(mode);
                if (menu && index >= 0 && menu->currentIndex() != index) menu->setCurrentIndex(index);
            })
            .disposed(disposeBag);
        m_chartProvider->chartData().subscribe(this->applier()).disposed(ChartController<ChartView>::disposeBag);
    }

    // DashboardElement
    QWidget* titleView() const override { return m_titleView.data(); }
    QWidget* accessoryView() const override { return nullptr; }

private:
    template <class E>
    static E firstCase()
    {
        const std::vector<E> cases = allCasesOf<E>();
        if (cases.empty()) qFatal("CustomizableChartController: a choice without cases");
        return cases.front();
    }

    template <class E>
    void configureMenu(QComboBox* menu, rx::BehaviorRelay<E>& relay)
    {
        QFont font = Appearance::fonts::dashboardItemTitleOption();
        menu->setFont(font);
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const E& value : allCasesOf<E>()) menu->addItem(titleOf(value));
        menu->setCurrentIndex(0);
        setTranslatesAutoresizingMaskIntoConstraints(menu, false);
        // Only the user's choices: selecting from the relay never comes back.
        rx::BehaviorRelay<E> target = relay;
        QObject::connect(menu, &QComboBox::activated, menu, [target](int index) {
            if (index < 0) return;
            const std::optional<E> value = caseOf<E>(index);
            if (!value) qFatal("CustomizableChartController: a menu item without a case");
            if (!(target.value() == *value)) target.accept(*value);
        });
    }

    QPointer<QComboBox> m_chartTypeSelector;
    QPointer<QComboBox> m_timeGroupingModeSelector;
    QPointer<QWidget> m_titleView;
    std::shared_ptr<Provider> m_chartProvider;
};
