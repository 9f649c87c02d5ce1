#include "dashboard-grid/DashboardSection.h"

#include <QPointer>

#include <limits>

using Item = DashboardSection::Item;

Item::Kind Item::Kind::viewController(std::shared_ptr<ViewController> controller)
{
    Kind kind;
    kind.m_case = Case::viewController;
    kind.m_controller = std::move(controller);
    return kind;
}

Item::Kind Item::Kind::simpleView(ViewPointer view)
{
    Kind kind;
    kind.m_case = Case::simpleView;
    kind.m_view = std::move(view);
    return kind;
}

bool operator==(const Item::Kind& a, const Item::Kind& b)
{
    if (a.m_case != b.m_case) return false;
    if (a.m_case == Item::Kind::Case::viewController) return a.m_controller.get() == b.m_controller.get();
    return a.m_view.get() == b.m_view.get();
}

Item::HeightSizingMode Item::HeightSizingMode::conditionalOnWidth(std::vector<MinTotalWidthAndMode> modes)
{
    return HeightSizingMode(ConditionalOnWidth{std::move(modes)});
}

bool operator==(const Item::HeightSizingMode::ConditionalOnWidth& a, const Item::HeightSizingMode::ConditionalOnWidth& b)
{
    return a.modes == b.modes;
}

bool operator==(const Item::HeightSizingMode& a, const Item::HeightSizingMode& b)
{
    return a.m_value == b.m_value;
}

bool operator==(const DashboardSection& a, const DashboardSection& b)
{
    return a.header.get() == b.header.get() && a.items == b.items;
}

std::optional<std::vector<DashboardSection>> DashboardSection::fullAreaSections(ViewPointer view, ViewPointer header)
{
    if (!view) return std::nullopt;
    Item item{Item::Kind::simpleView(std::move(view)),
              Item::WidthSizingMode::fill(1, std::numeric_limits<double>::max(), 1),
              Item::HeightSizingMode::fractionOfContainer(1, 0, std::nullopt, std::nullopt), false};
    DashboardSection section;
    section.items.push_back(std::move(item));
    section.header = std::move(header);
    return std::vector<DashboardSection>{std::move(section)};
}

namespace {
struct RetainedViewDeleter {
    QPointer<QWidget> alive;
    void operator()(QWidget*) const
    {
        if (!alive) return;
        alive->hide();
        alive->setParent(nullptr);
        alive->deleteLater();
    }
};
}  // namespace

DashboardSection::ViewPointer DashboardSection::retainView(QWidget* view)
{
    if (!view) return {};
    return ViewPointer(view, RetainedViewDeleter{QPointer<QWidget>(view)});
}
