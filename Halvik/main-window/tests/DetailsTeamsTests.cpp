#include "main-window/DetailLayout.h"
#include "main-window/TeamsLayout.h"

#include "HalvikUI/tests/ViewModelTestSupport.h"

#include "HalvikDatabase/Sync.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/timeline/TimelineDataSource.h"
#include "activity-lists/ActivityListController.h"
#include "dashboard-grid/DashboardViewController.h"
#include "foundation/NotificationCenter.h"
#include "shell/ViewHelpers.h"

#include <gtest/gtest.h>

namespace {

template <class T>
std::optional<T> latest(const rx::Observable<T>& stream)
{
    std::optional<T> value;
    rx::DisposeBag bag;
    stream.subscribe([&value](const T& v) { value = v; }).disposed(bag);
    return value;
}

class DetailsTest : public ViewModelTest {
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        for (const QString& key : {DetailLayout::selectedSectionKey, DetailLayout::applyDurationThresholdToApplicationListKey})
            MainAppPreferences::sharedInstance().removeObject(key);
        UnifiedGrouping::resetSharedInstanceForTesting();
        t = 800000000;
        record(*db, t, t + 600, QStringLiteral("com.example.editor"), QStringLiteral("Plan"));
        record(*db, t + 700, t + 760, QStringLiteral("com.example.browser"), QStringLiteral("News"));
        entry(*db, t + 100, t + 400, QStringLiteral("Call"));
    }
    void TearDown() override
    {
        details.reset();
        activityList.reset();
        unfiltered.reset();
        ViewModelTest::TearDown();
    }

    void prepare()
    {
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, range, *queue, *prefetchQueue);
        activityList = std::make_unique<ActivityListViewModel>();
        activityList->prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                              db->applicationsHolder().asObservable(), rx::just(std::optional<QString>()),
                              rx::just(std::optional<ActivityPredicate>()), rx::just(std::optional<ActivityPredicate>()),
                              *queue);
        activityList->prepareTimeFilter(rx::just(std::optional<DateRangeHolder>()), *queue);
        details = std::make_unique<DetailLayout>();
        details->prepare(db, range, activityList.get(), &timeline, unfiltered.get(),
                         rx::just(std::vector<GroupingListElement>()), threshold, nullptr,
                         rx::just(OptionalDashboardSections()), rx::just(OptionalDashboardSections()), nullptr, *queue);
        details->activate();
        settle();
    }
    void select(int mode)
    {
        details->modeSegment()->setSelectedSegment(mode);
        details->segmentSelected(details->modeSegment());
        settle();
    }
    QStringList rowsOf(FlatActivityListController& list)
    {
        list.loadViewIfNeeded();
        QStringList out;
        OutlineView* outline = list.outlineView();
        for (int r = 0; outline && r < outline->numberOfRows(); ++r)
            out << ActivityListController::displayableOf(outline->itemAtRow(r))->text();
        return out;
    }

    double t = 0;
    rx::BehaviorRelay<DateRangeHolder> range{DateRangeHolder(800000000 - 3600, 800000000 + 7200)};
    rx::BehaviorRelay<double> threshold{0};
    TimelineDataSource timeline;
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    std::unique_ptr<ActivityListViewModel> activityList;
    std::unique_ptr<DetailLayout> details;
};

TEST_F(DetailsTest, EachModeShowsItsCardsItsActiveListAndItsTotal)
{
    prepare();
    // Unified (nothing stored): one full-size card holding the mode's tree.
    DashboardSections sections = *latest(details->sections());
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections.front().items.size(), 1u);
    EXPECT_TRUE(sections.front().items.front().isFullWidth);
    EXPECT_EQ(sections.front().items.front().kind.controller(), details->containerController());
    EXPECT_EQ(details->containerController()->title(), QStringLiteral("Details"));
    EXPECT_EQ(details->containerController()->viewController(), details->hierarchicalActivityListControllers()[0].get());
    EXPECT_EQ(details->activeController(), details->hierarchicalActivityListControllers()[0]);
    // The entry over the editor counts once: 600 s of the editor and 60 of the browser.
    TotalVisibleDuration total = *latest(details->totalVisibleDurationObservable());
    EXPECT_EQ(total.duration, 660.0);
    EXPECT_EQ(total.includedActivityTypes, (std::set<ActivityType>{ActivityType::appActivities, ActivityType::taskActivities}));
    EXPECT_FALSE(details->unifiedGroupingSettingsButton()->isHidden());

    // Split: four cards in the order title, application, website or folder, keyword.
    select(DetailLayout::split);
    sections = *latest(details->sections());
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections.front().items.size(), 4u);
    QStringList titles;
    for (const auto& item : sections.front().items) titles << item.kind.controller()->title();
    EXPECT_EQ(titles, (QStringList{flatAppActivityGroupingModeTitle(FlatAppActivityGroupingMode::title),
                                   flatAppActivityGroupingModeTitle(FlatAppActivityGroupingMode::application),
                                   flatAppActivityGroupingModeTitle(FlatAppActivityGroupingMode::websiteOrFolder),
                                   flatAppActivityGroupingModeTitle(FlatAppActivityGroupingMode::keyword)}));
    EXPECT_EQ(details->activeController(), nullptr) << "no review list has the focus yet";
    EXPECT_TRUE(details->unifiedGroupingSettingsButton()->isHidden());
    total = *latest(details->totalVisibleDurationObservable());
    EXPECT_EQ(total.duration, 660.0) << "the by-application list's sum";
    EXPECT_EQ(total.includedActivityTypes, std::set<ActivityType>{ActivityType::appActivities});

    // Widths: two per row from 500 points, one per row below.
    DashboardViewController::SizingContext context;
    context.containerHeight = 800;
    const auto widthAt = [&](double available, size_t card) {
        context.availableWidth = available;
        return DashboardViewController::sizeForItem(sections.front().items[card], context).width();
    };
    EXPECT_EQ(widthAt(500, 0), std::floor(500 / Appearance::goldenRatio));
    EXPECT_EQ(widthAt(500, 1), std::floor(500 * (1 - 1 / Appearance::goldenRatio)));
    EXPECT_EQ(widthAt(499, 0), 499);
    EXPECT_EQ(widthAt(499, 1), 499);
    EXPECT_EQ(context.containerHeight, 800);

    // Chronological: its tree with time spans.
    select(DetailLayout::chronological);
    EXPECT_EQ(details->activeController(), details->hierarchicalActivityListControllers()[2]);
    EXPECT_FALSE(details->hierarchicalActivityListControllers()[2]->dateRangeColumn()->isHidden());
    EXPECT_TRUE(details->hierarchicalActivityListControllers()[0]->dateRangeColumn()->isHidden());
    EXPECT_EQ(details->screenIdentifier(), QStringLiteral("DetailLayout.ChronologicalGrouping"));
}

TEST_F(DetailsTest, TheApplicationCardIgnoresTheThresholdUnlessAsked)
{
    threshold.accept(120);
    MainAppPreferences::sharedInstance().setInt(DetailLayout::split, DetailLayout::selectedSectionKey);
    prepare();
    const auto& cards = details->appActivityReviewControllers();
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[1], details->byAppController());
    EXPECT_EQ(rowsOf(*cards[1]).size(), 2) << "both applications, the 60 s one included";
    EXPECT_EQ(rowsOf(*cards[0]), QStringList{QStringLiteral("Plan")}) << "the title card keeps the threshold";
}

TEST_F(DetailsTest, RevealSelectsTheClosestRowWithinTheDistanceOnly)
{
    prepare();
    auto list = details->hierarchicalActivityListControllers()[0];
    list->view()->resize(600, 400);
    OutlineView* outline = list->outlineView();
    outline->deselectAll();
    details->revealActivity(t + 760 + timeline.maximumRevealDistance() + 10);
    EXPECT_EQ(outline->numberOfSelectedRows(), 0) << "too far away";
    details->revealActivity(t + 730);
    ASSERT_EQ(outline->numberOfSelectedRows(), 1);
    EXPECT_EQ(ActivityListController::displayableOf(outline->itemAtRow(outline->selectedRow()))->text(),
              QStringLiteral("News"));
    select(DetailLayout::split);
    outline->deselectAll();
    details->revealActivity(t + 730);
    EXPECT_EQ(outline->numberOfSelectedRows(), 0) << "nothing to reveal in Split";
}

TEST_F(DetailsTest, ALayoutThatIsNotShownLeavesItsHoldersIdle)
{
    prepare();
    const auto& list = details->hierarchicalActivityListControllers()[2];
    EXPECT_FALSE(list->isViewLoaded()) << "a mode never shown builds nothing";
    EXPECT_FALSE(list->hierarchicalHolder());
    select(DetailLayout::chronological);
    auto chronological = list->hierarchicalHolder();
    ASSERT_TRUE(chronological);
    EXPECT_EQ(chronological->groupingsStarted(), 1) << "once on its first showing";
    select(DetailLayout::unified);
    const auto started = chronological->groupingsStarted();
    range.accept(DateRangeHolder(t - 7200, t + 7200));
    settle();
    EXPECT_EQ(chronological->groupingsStarted(), started) << "an inactive list does no work";
    select(DetailLayout::chronological);
    EXPECT_EQ(chronological->groupingsStarted(), started + 1) << "once on activation";
}

// MARK: - Teams

class TeamsTest : public ViewModelTest {
protected:
    void SetUp() override
    {
        ViewModelTest::SetUp();
        DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
    }
    void TearDown() override
    {
        SyncCoordinator::setAvailabilityOverrideForTesting({});
        DatabaseWrapper::setSharedInstance(nullptr);
        ViewModelTest::TearDown();
    }
    void memberships(std::vector<quint64> permissions)
    {
        auto holder = std::make_shared<TeamMembershipsHolder>();
        qint64 id = 1;
        for (quint64 p : permissions) {
            TeamMembership m;
            m.id = Identifier<TeamMembership>(id++);
            m.teamName = QStringLiteral("Team");
            m.permissions = p;
            holder->activeTeamMemberships.push_back(m);
        }
        db->teamMembershipsHolder().accept(holder);
    }
};

TEST_F(TeamsTest, ThePageShowsOneOfFourCasesAndRebuildsOnlyWhileActive)
{
    TeamsLayout teams;
    auto page = teams.controller()->teamsLayoutController();
    page->prepare(db, teams.active);
    EXPECT_EQ(page->buildCount(), 0) << "nothing until the layout is first shown";

    teams.activate();
    EXPECT_EQ(page->shownCase(), TeamsLayoutController::PageCase::signedOut);
    EXPECT_EQ(page->elements().size(), 7u) << "title, spacer, image, spacer, description, small spacer, sign-up";

    const quint64 manage = 1ull << int(TeamPermission::manageTeam);
    struct Case {
        const char* name;
        std::vector<quint64> permissions;
        TeamsLayoutController::PageCase shown;
    };
    SyncCoordinator::setAvailabilityOverrideForTesting([] { return SyncAvailability::signedIn; });
    NotificationCenter::defaultCenter().post(SyncAccount::didLogInNotification);
    scheduler->runUntilIdle();
    EXPECT_EQ(page->shownCase(), TeamsLayoutController::PageCase::signedInWithoutTeam) << "a log-in rebuilds at once";
    const Case cases[] = {
        {"a member and a manager", {0, manage}, TeamsLayoutController::PageCase::manager},
        {"members only", {1, 2}, TeamsLayoutController::PageCase::member},
        {"no team", {}, TeamsLayoutController::PageCase::signedInWithoutTeam},
    };
    for (const Case& c : cases) {
        memberships(c.permissions);
        EXPECT_EQ(page->shownCase(), c.shown) << c.name;
    }

    // While another layout is shown, nothing is rebuilt; on return it is.
    teams.deactivate();
    const int builds = page->buildCount();
    memberships({manage});
    EXPECT_EQ(page->buildCount(), builds);
    teams.activate();
    EXPECT_EQ(page->shownCase(), TeamsLayoutController::PageCase::manager);

    // A failing availability counts as signed out.
    SyncCoordinator::setAvailabilityOverrideForTesting([]() -> SyncAvailability {
        throw DatabaseError(DatabaseError::Kind::Storage, QStringLiteral("offline"));
    });
    NotificationCenter::defaultCenter().post(SyncAccount::didLogOutNotification);
    scheduler->runUntilIdle();
    EXPECT_EQ(page->shownCase(), TeamsLayoutController::PageCase::signedOut);
}

TEST_F(TeamsTest, TheTextsUseTheTypographicApostrophe)
{
    TeamsLayout teams;
    auto page = teams.controller()->teamsLayoutController();
    SyncCoordinator::setAvailabilityOverrideForTesting([] { return SyncAvailability::signedInWithoutSubscription; });
    memberships({1});
    page->prepare(db, teams.active);
    teams.activate();
    ASSERT_EQ(page->shownCase(), TeamsLayoutController::PageCase::member);
    QString all;
    for (const auto& element : page->elements())
        if (auto text = std::dynamic_pointer_cast<const TextElement>(element)) all += text->text();
    EXPECT_TRUE(all.contains(QStringLiteral("team\u2019s manager")));
    EXPECT_FALSE(all.contains(QLatin1String("team's")));
    EXPECT_TRUE(all.contains(QLatin1String("/appHelp/teamsCreateTimeEntries)")));
}

}  // namespace
