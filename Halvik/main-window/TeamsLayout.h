#pragma once

// The Teams layout: one card with a page about working in teams. The only
// layout the user may hide from the sidebar; it shows no timeline and no
// activity data.
//
// Main thread only.

#include "HalvikDatabase/Entities.h"
#include "HalvikUI/StackedElementsViewController.h"
#include "appkit/ViewController.h"
#include "main-window/MainWindowLayout.h"

#include <memory>
#include <vector>

class PotentiallyMutableDatabase;

// The page inside the Teams card: signed out, signed in without a team, a
// team's manager or a team's member. Rebuilt only while the layout is
// active (each time it becomes active, and on every change meanwhile).
class TeamsLayoutController : public StackedElementsViewController {
    Q_OBJECT

public:
    // What the page is built from.
    struct State {
        bool layoutIsActive = false;
        std::vector<TeamMembership> activeTeamMemberships;
    };
    enum class PageCase { signedOut, signedInWithoutTeam, manager, member };

    TeamsLayoutController();
    ~TeamsLayoutController() override;

    // Called once by the window controller while its window loads:
    // `layoutIsActive` is the Teams layout's `active` relay.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<bool> layoutIsActive);
    bool isPrepared() const { return m_prepared; }
    // The latest value of `layoutIsActive` (false before prepare).
    bool layoutIsActive() const { return m_layoutIsActive; }

    // Rebuilds the page (nothing while the layout is inactive).
    void updateElements(const State& state);
    // The case shown last; none before the first build.
    std::optional<PageCase> shownCase() const { return m_shownCase; }
    int buildCount() const { return m_buildCount; }

    static PageCase pageCase(bool signedIn, const std::vector<TeamMembership>& activeTeamMemberships);
    // Signed in: the shared database's sync answers 1 or 2 (an error or no
    // database: signed out).
    static bool isSignedIn();

    EdgeInsets stackInsets() const override { return {40, 40, 40, 40}; }

private:
    bool m_prepared = false;
    bool m_layoutIsActive = false;
    std::optional<PageCase> m_shownCase;
    int m_buildCount = 0;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    rx::DisposeBag m_disposeBag;
};

// The Teams card: a rounded, shadowed panel 480 points wide, centred, its
// height following the page.
class TeamsLayoutWrapperController : public ViewController {
    Q_OBJECT

public:
    TeamsLayoutWrapperController();
    ~TeamsLayoutWrapperController() override;

    const std::shared_ptr<TeamsLayoutController>& teamsLayoutController() const { return m_teamsLayoutController; }

    void loadView() override;

private:
    std::shared_ptr<TeamsLayoutController> m_teamsLayoutController;
};

class TeamsLayout : public MainWindowLayoutBase {
public:
    TeamsLayout();
    ~TeamsLayout() override;

    // The card's controller (its page: `controller()->teamsLayoutController()`).
    const std::shared_ptr<TeamsLayoutWrapperController>& controller() const { return m_controller; }

    // SidebarItem
    // "Teams".
    QString title() const override;
    QIcon tabBarIcon() const override;
    bool canBeHidden() const override { return true; }

    // MainWindowLayout
    QString identifier() const override { return QStringLiteral("TeamsLayout"); }
    QString screenIdentifier() const override { return identifier(); }
    // The one card.
    rx::Observable<DashboardSections> sections() const override;
    // (0, no activity types), once.
    rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const override;
    // An empty list, once.
    rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const override;
    void revealActivity(double) override {}
    bool mayShowTimeline() const override { return false; }
    bool batchCreateTaskPreviewEnabled() const override { return false; }
    QWidget* accessoryView() const override { return nullptr; }
    std::shared_ptr<ViewController> rightSidebarViewController() const override { return nullptr; }

private:
    std::shared_ptr<TeamsLayoutWrapperController> m_controller;
};
