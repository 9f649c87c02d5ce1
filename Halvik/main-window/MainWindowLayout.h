#pragma once

// What the main window's four layouts (Details, Overview, Reports, Teams)
// have in common.
//
// `SidebarItem` is a row of the sidebar; `MainWindowLayout` refines it with
// what the window controller and the content controller ask of a layout;
// `MainWindowLayoutBase` is the layouts' common base (the `active` relay);
// `MainWindowLayoutDelegate` is the content controller while the layout is
// current. Layouts are created once, by the window controller, and shared
// by pointer: two layouts are the same layout when they are the same
// object.
//
// Main thread only.

#include "HalvikDatabase/values/DateRange.h"
#include "HalvikUI/ActivityListViewModel.h"  // ActivityType, rx
#include "appkit/AppKitTypes.h"
#include "dashboard-grid/DashboardSection.h"  // DashboardSections, OptionalDashboardSections

#include <QIcon>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

class QWidget;
class ViewController;

// The total the window's header shows and the kinds of activity it counts.
struct TotalVisibleDuration {
    // Seconds; absent while nothing is known.
    std::optional<double> duration;
    std::set<ActivityType> includedActivityTypes;

    friend bool operator==(const TotalVisibleDuration&, const TotalVisibleDuration&) = default;
};

class SidebarItem {
public:
    virtual ~SidebarItem() = default;
    // Localised; the sidebar row's text and, for the current layout, the
    // window title.
    virtual QString title() const = 0;
    // The row's icon; a null icon: none.
    virtual QIcon tabBarIcon() const = 0;
    // Whether the sidebar offers to hide the item.
    virtual bool canBeHidden() const = 0;
};

class MainWindowLayoutDelegate {
public:
    virtual ~MainWindowLayoutDelegate() = default;
    // The layout's `screenIdentifier` changed while it is shown.
    virtual void screenIdentifierDidChange() = 0;

    WeakRef<MainWindowLayoutDelegate> weakLayoutDelegate()
    {
        return WeakRef<MainWindowLayoutDelegate>(this, m_lifetime.watch());
    }

private:
    LifetimeToken m_lifetime;
};

class MainWindowLayout : public SidebarItem {
public:
    // The name the time spent on the layout is counted under; includes
    // the layout's sub-mode where it has one.
    virtual QString screenIdentifier() const = 0;
    // The layout's stable name ("DetailLayout", "OverviewLayout",
    // "ReportsLayout", "TeamsLayout"): what the hidden-layout list keeps.
    virtual QString identifier() const = 0;
    // The content area's dashboard sections.
    virtual rx::Observable<DashboardSections> sections() const = 0;
    virtual rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const = 0;
    // The content controller while the layout is current, else none (held
    // weakly).
    virtual MainWindowLayoutDelegate* delegate() const = 0;
    virtual void setDelegate(MainWindowLayoutDelegate* delegate) = 0;
    // Date ranges of the activities selected in the layout's lists.
    virtual rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const = 0;
    // Reveals and selects the list entry nearest to a moment (seconds since
    // the reference date).
    virtual void revealActivity(double closestTo) = 0;
    virtual bool mayShowTimeline() const = 0;
    virtual bool batchCreateTaskPreviewEnabled() const = 0;
    // Placed in the header's accessory area; none: nothing. The layout
    // keeps owning the view (the header takes it out again before it goes).
    virtual QWidget* accessoryView() const = 0;
    // The right sidebar's inspector; none collapses the right sidebar.
    virtual std::shared_ptr<ViewController> rightSidebarViewController() const = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
};

class MainWindowLayoutBase : public MainWindowLayout {
public:
    MainWindowLayoutBase() = default;

    // False from creation; true while the layout is the current one.
    rx::BehaviorRelay<bool> active{false};

    void activate() override { active.accept(true); }
    void deactivate() override { active.accept(false); }

    MainWindowLayoutDelegate* delegate() const override { return m_delegate.get(); }
    void setDelegate(MainWindowLayoutDelegate* delegate) override
    {
        m_delegate = delegate ? delegate->weakLayoutDelegate() : WeakRef<MainWindowLayoutDelegate>();
    }

private:
    WeakRef<MainWindowLayoutDelegate> m_delegate;
};

// The sections of a layout that shows the window's no-data sections while
// there are some, else none (until its own cards are there).
inline rx::Observable<DashboardSections> noDataSectionsOrNone(const rx::Observable<OptionalDashboardSections>& noData)
{
    return noData.map([](const OptionalDashboardSections& sections) { return sections ? *sections : DashboardSections{}; });
}

// The selected date ranges of a layout without selectable lists: none, once.
inline rx::Observable<std::vector<DateRangeHolder>> noSelectedDateRanges()
{
    return rx::Observable<std::vector<DateRangeHolder>>::just({});
}

namespace layout_detail {
template <class T>
const auto& deref(const T& value)
{
    if constexpr (requires { *value; } && !std::is_arithmetic_v<T>) return *value;
    else return value;
}
template <class Node>
double durationOf(const Node& node)
{
    const auto& n = deref(node);
    if constexpr (requires { n.duration(); }) return double(n.duration());
    else return double(n.duration);
}
}  // namespace layout_detail

// The visible total of a hierarchical holder's data (its date range,
// grouping mode and root): the sum of the durations of the root's
// children, in their order; 0 for a root without children; absent without
// data. `root` and its `children` may be values or pointers; `duration` a
// field or a method.
template <class HolderData>
std::optional<double> totalVisibleDuration(const std::optional<HolderData>& data)
{
    if (!data) return std::nullopt;
    const auto& root = layout_detail::deref(data->root);
    // A root counted by the time totals rule (docs/time-totals.md) answers
    // its own shown time: a second in several top-level rows counts once.
    if constexpr (requires { root.visibleDuration; }) return double(root.visibleDuration);
    double sum = 0;
    for (const auto& child : layout_detail::deref(root.children)) sum += layout_detail::durationOf(child);
    return sum;
}
