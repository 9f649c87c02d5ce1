#pragma once

// The Overview's two list cards: a pie beside a list, time per application
// (`AppListAndPieChartController`) and time per project
// (`ProjectListAndPieChartController`). The pie is as wide as the list, but
// never wider than it is tall; the share button sits in the card's title
// row. The project card's pie follows the list's rows: an expanded project
// keeps only its own time, its subprojects get slices of their own.
//
// Main thread only.

#include "activity-lists/ActivityListController.h"
#include "dashboard-grid/DashboardElement.h"

#include "HalvikUI/graphs/ActivityHourTable.h"
#include "HalvikUI/graphs/PieChartViewController.h"

#include "HalvikDatabase/values/ItemDurations.h"

#include "appkit/Button.h"
#include "appkit/SharingService.h"
#include "appkit/Layout.h"
#include "appkit/StackView.h"
#include "appkit/ViewController.h"

#include <QPointer>

#include <memory>
#include <optional>

class OperationQueue;
class PotentiallyMutableDatabase;

// The shared part: the stack of pie and list, the share button.
class PieCardBase : public ViewController, public DashboardElement {
    Q_OBJECT

public:
    PieCardBase();
    ~PieCardBase() override;

    rx::DisposeBag disposeBag;
    StackView* stackView() const { return m_stackView.data(); }
    const std::shared_ptr<PieChartViewController>& pieChartController() const { return m_pieChartController; }
    Button* shareButton() const { return m_shareButton.data(); }

    // The pie's two width constraints (equal to the list's at 750, at most
    // the pie's height).
    const LayoutConstraint::Pointer& pieWidthEqualsListWidth() const { return m_widthEqualsList; }
    const LayoutConstraint::Pointer& pieWidthAtMostHeight() const { return m_widthAtMostHeight; }

    // DashboardElement
    QWidget* titleView() const override { return nullptr; }
    QWidget* accessoryView() const override { return m_shareButton.data(); }

    // The share button's action.
    virtual void shareButtonClicked() = 0;
    // What a share hands the menu (none without pie data).
    virtual std::optional<SharingItems> sharedItems() = 0;

protected:
    // Builds the card around the list's view.
    void loadCard(ActivityListController& list);

private:
    QPointer<StackView> m_stackView;
    std::shared_ptr<PieChartViewController> m_pieChartController;
    QPointer<Button> m_shareButton;
    LayoutConstraint::Pointer m_widthEqualsList;
    LayoutConstraint::Pointer m_widthAtMostHeight;
};

class AppListAndPieChartController final : public PieCardBase {
    Q_OBJECT

public:
    AppListAndPieChartController();
    ~AppListAndPieChartController() override;

    const std::shared_ptr<FlatActivityListController>& appListController() const { return m_appListController; }

    void loadView() override;
    // Called once with the Overview's application holder.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, std::shared_ptr<FlatActivityHolder> holder,
                 OperationQueue& queueForLongRunningTasks);
    void shareButtonClicked() override;
    std::optional<SharingItems> sharedItems() override;
    // "My most used apps:"
    static QString shareSentence();

private:
    std::shared_ptr<FlatActivityListController> m_appListController;
};

class ProjectListAndPieChartController final : public PieCardBase {
    Q_OBJECT

public:
    ProjectListAndPieChartController();
    ~ProjectListAndPieChartController() override;

    const std::shared_ptr<PerProjectHierarchicalActivityListController>& projectListController() const
    {
        return m_projectListController;
    }
    // Projects shown inside a collapsed project row -> that project.
    rx::BehaviorRelay<CollapsedProjectsMap> collapsedProjectsMap{CollapsedProjectsMap{}};

    void loadView() override;

    // The durations the pie shows: absent before the list's view exists.
    std::optional<ItemDurations> itemDurations(const HierarchicalActivityHolder::Data& data) const;
    // The collapsed projects (empty before the list's view exists).
    CollapsedProjectsMap collapsedProjects(const HierarchicalActivityHolder::Data& data) const;
    // Enables sharing exactly when the root has children.
    void updateShareButton(const std::optional<HierarchicalActivityHolder::Data>& data);

    // The walks over a tree, given how to tell an expanded row.
    using IsExpanded = std::function<bool(const ActivityListHierarchyNode&)>;
    static ItemDurations itemDurations(const ActivityListHierarchyNode& root, const IsExpanded& isExpanded);
    static CollapsedProjectsMap collapsedProjects(const ActivityListHierarchyNode& root, const IsExpanded& isExpanded);

    // The durations as the pie follows them (from the list's holder and its
    // expansion changes), after `bindList` ran.
    rx::Observable<std::optional<ItemDurations>> itemDurationsObservable() const { return m_itemDurations; }

    // Binds the card to its list's holder (the Overview's preparation runs
    // it after the list is prepared): durations, pie, share button and the
    // collapsed map.
    void bindList(rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projects);

    void shareButtonClicked() override;
    // With the legend the shared picture shows (off again afterwards).
    std::optional<SharingItems> sharedItems() override;
    // "My most important projects:"
    static QString shareSentence();

private:
    void withLegend(const std::function<void()>& draw);
    bool isExpanded(const ActivityListHierarchyNode& node) const;

    std::shared_ptr<PerProjectHierarchicalActivityListController> m_projectListController;
    rx::Observable<std::optional<ItemDurations>> m_itemDurations;
};
