#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/AddOrEditTaskActivityController.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "HalvikUI/StartTaskActivityController.h"
#include "HalvikUI/TaskActivityPopoverPlacement.h"
#include "HalvikDatabase/DatabaseError.h"
#include "HalvikDatabase/HalvikDatabase.h"
#include "appkit/StackView.h"
#include "dashboard-grid/DashboardViewController.h"
#include "foundation/Bundle.h"
#include "foundation/OperationQueue.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowContentViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

using Availability = MainWindowContentViewController::TimelineAvailability;
using Mode = MainWindowContentViewController::TimelineDisplayMode;
using Controller = MainWindowContentViewController;
constexpr auto horizontal = NSView::Orientation::horizontal;
constexpr auto vertical = NSView::Orientation::vertical;

double at(int day, int hour, int minute = 0)
{
    return ReferenceDate::secondsSinceReferenceDate(QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::utc()));
}

DateRangeHolder dayRange(int day)
{
    return DateRangeHolder(at(day, 0), at(day + 1, 0));
}

// ---- The rules ----

TEST(MainWindowContentRules, TimelineThicknessAddsTheBaseTheRowsAndTheScroller)
{
    const TimelineRow::DimensionConfiguration threeRows{3, 20, 4, 2};  // rows, size, inset, spacing: 72
    struct Row {
        NSView::Orientation orientation;
        std::vector<TimelineRow::DimensionConfiguration> timelines;
        bool scroller;
        double expected;
    };
    const Row rows[] = {
        {horizontal, {}, false, 116},
        {vertical, {}, false, 114},
        {horizontal, {}, true, 116 + 15},
        {horizontal, {threeRows}, false, 108},
        {vertical, {threeRows, {1, 20, 0, 0}}, true, 34 + 72 + 20 + 15},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Controller::timelineThickness(row.orientation, row.timelines, row.scroller, 15), row.expected)
            << row.expected;
}

TEST(MainWindowContentRules, TheAdvertisementFollowsTheOrientationAndTheFirstLocalization)
{
    struct Row {
        NSView::Orientation orientation;
        QStringList localizations;
        double expected;
    };
    const Row rows[] = {
        {horizontal, {"de"}, 40}, {horizontal, {}, 40},       {vertical, {"de", "en"}, 88}, {vertical, {"fr"}, 88},
        {vertical, {"en", "de"}, 66}, {vertical, {}, 66}, {vertical, {"pt_BR"}, 66},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Controller::integrationsAdvertisementHeight(row.orientation, row.localizations), row.expected)
            << row.localizations.join(',').toStdString();
}

TEST(MainWindowContentRules, AvailabilityAndDisplayMode)
{
    const std::optional<CompleteTimeline> none;
    EXPECT_EQ(Controller::computeTimelineAvailability(false, horizontal, none), Availability::unsupportedDateRange);
    EXPECT_EQ(Controller::computeTimelineAvailability(true, horizontal, none), Availability::noData);

    struct Row {
        bool mayShow;
        Availability availability;
        bool hideHint;
        Mode expected;
    };
    const Row rows[] = {
        {true, Availability::available, false, Mode::timeline},
        {true, Availability::unsupportedDateRange, false, Mode::explainer},
        {true, Availability::unsupportedDateRange, true, Mode::neither},
        {true, Availability::noData, false, Mode::neither},
        {true, Availability::notInitialized, false, Mode::neither},
        {true, Availability::switchingOrientation, false, Mode::neither},
        {false, Availability::available, false, Mode::neither},
        {false, Availability::unsupportedDateRange, false, Mode::neither},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Controller::displayMode(row.mayShow, row.availability, row.hideHint), row.expected)
            << int(row.availability) << row.mayShow << row.hideHint;
}

TEST(MainWindowContentRules, WidthRecommendationAndItsFractions)
{
    const auto defaults = TimelineWidthFractions::from(std::nullopt, std::nullopt);
    const auto recommended = Controller::verticalTimelineWidthRecommendation(1000, defaults);
    ASSERT_TRUE(recommended);
    EXPECT_EQ(recommended->min, 381);
    EXPECT_EQ(recommended->max, 500);
    EXPECT_FALSE(Controller::verticalTimelineWidthRecommendation(0, defaults));

    // Values that cannot be fractions of a width count as absent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<double> minimum, maximum;
        double expectedMinimum, expectedMaximum;
    };
    const double dMin = TimelineWidthFractions::defaultMinimum;
    const Row rows[] = {
        {0.3, 0.6, 0.3, 0.6},     {nan, 0.6, dMin, 0.6},  {0.2, infinity, 0.2, 0.5}, {-0.1, 1.2, dMin, 0.5},
        {0.7, 0.6, dMin, 0.5},    {0.45, std::nullopt, 0.45, 0.5}, {0.6, std::nullopt, dMin, 0.5}, {0, 1, 0, 1},
    };
    for (const Row& row : rows) {
        const auto fractions = TimelineWidthFractions::from(row.minimum, row.maximum);
        EXPECT_EQ(fractions.minimum, row.expectedMinimum) << row.expectedMinimum;
        EXPECT_EQ(fractions.maximum, row.expectedMaximum) << row.expectedMaximum;
        const auto widths = Controller::verticalTimelineWidthRecommendation(1000, fractions);
        ASSERT_TRUE(widths);
        EXPECT_TRUE(std::isfinite(widths->min) && widths->min >= 0 && widths->min <= widths->max);
    }

    // Read once per process.
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    preferences.setDouble(0.25, TimelineWidthFractions::minimumKey);
    TimelineWidthFractions::resetForTesting();
    EXPECT_EQ(TimelineWidthFractions::shared().minimum, 0.25);
    preferences.setDouble(0.3, TimelineWidthFractions::minimumKey);
    EXPECT_EQ(TimelineWidthFractions::shared().minimum, 0.25);
    preferences.removeObject(TimelineWidthFractions::minimumKey);
    TimelineWidthFractions::resetForTesting();
}

TEST(MainWindowContentRules, PopoverPlacementOnTheTimelineAndWithoutIt)
{
    TaskActivityPopoverPlacement::Input h;
    h.containerBounds = QRectF(0, 0, 4000, 100);
    h.visibleRect = QRectF(0, 0, 1000, 100);
    h.notObscuredArea = h.visibleRect;
    // Out of sight to the right: its start comes to the middle first.
    h.entryRect = QRectF(2500, 10, 100, 20);
    auto placement = TaskActivityPopoverPlacement::onTimeline(h);
    EXPECT_EQ(placement.positioningRect, QRectF(2500, 0, 100, 100));
    EXPECT_EQ(placement.preferredEdge, RectEdge::maxY);
    EXPECT_EQ(placement.centringScrollTarget, QRectF(2000, 0, 1000, 100));
    // In sight: no centring; an empty entry is one point wide.
    h.entryRect = QRectF(200, 10, 0, 20);
    placement = TaskActivityPopoverPlacement::onTimeline(h);
    EXPECT_EQ(placement.positioningRect, QRectF(200, 0, 1, 100));
    EXPECT_FALSE(placement.centringScrollTarget);
    // Out of sight to the left, with a left inset: never before −inset.
    h.visibleRect = h.notObscuredArea = QRectF(3000, 0, 1000, 100);
    h.insets = QMarginsF(20, 0, 0, 0);
    h.entryRect = QRectF(100, 0, 50, 20);
    EXPECT_EQ(TaskActivityPopoverPlacement::onTimeline(h).centringScrollTarget, QRectF(-20, 0, 1000, 100));
    // Near the end: the target stops at the container's end.
    h.insets = QMarginsF();
    h.visibleRect = h.notObscuredArea = QRectF(0, 0, 1000, 100);
    h.entryRect = QRectF(3900, 0, 50, 20);
    EXPECT_EQ(TaskActivityPopoverPlacement::onTimeline(h).centringScrollTarget, QRectF(3400, 0, 600, 100));

    TaskActivityPopoverPlacement::Input v;
    v.containerBounds = QRectF(0, 0, 300, 4000);
    v.visibleRect = v.notObscuredArea = QRectF(0, 0, 300, 800);
    v.orientation = 1;
    v.entryRect = QRectF(5, 2000, 50, 0);
    placement = TaskActivityPopoverPlacement::onTimeline(v);
    EXPECT_EQ(placement.positioningRect, QRectF(0, 2000, 300, 1));
    EXPECT_EQ(placement.preferredEdge, RectEdge::minX);
    EXPECT_EQ(placement.centringScrollTarget, QRectF(0, 1600, 300, 800));

    // Without the timeline: the button's bounds, or the top row of the content.
    placement = TaskActivityPopoverPlacement::fromView(QRectF(0, 0, 80, 28), true);
    EXPECT_EQ(placement.positioningRect, QRectF(0, 0, 80, 28));
    EXPECT_EQ(placement.preferredEdge, RectEdge::maxY);
    placement = TaskActivityPopoverPlacement::fromView(QRectF(0, 0, 1040, 800), false);
    EXPECT_EQ(placement.positioningRect, QRectF(0, 0, 1040, 1));
    EXPECT_EQ(placement.preferredEdge, RectEdge::maxY);
}

// ---- The controller ----

class TestLayout : public MainWindowLayoutBase {
public:
    explicit TestLayout(bool mayShow = true) : m_mayShow(mayShow) {}
    QString title() const override { return QStringLiteral("Test"); }
    QIcon tabBarIcon() const override { return {}; }
    bool canBeHidden() const override { return false; }
    QString screenIdentifier() const override { return QStringLiteral("TestLayout"); }
    QString identifier() const override { return QStringLiteral("TestLayout"); }
    rx::Observable<DashboardSections> sections() const override { return sectionsRelay.asObservable(); }
    rx::Observable<TotalVisibleDuration> totalVisibleDurationObservable() const override
    {
        return rx::Observable<TotalVisibleDuration>::just({});
    }
    rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities() const override
    {
        return selectedRanges.asObservable();
    }
    void revealActivity(double closestTo) override { revealed.push_back(closestTo); }
    bool mayShowTimeline() const override { return m_mayShow; }
    bool batchCreateTaskPreviewEnabled() const override { return false; }
    QWidget* accessoryView() const override { return nullptr; }
    std::shared_ptr<ViewController> rightSidebarViewController() const override { return nullptr; }

    rx::BehaviorRelay<DashboardSections> sectionsRelay{{}};
    rx::BehaviorRelay<std::vector<DateRangeHolder>> selectedRanges{{}};
    std::vector<double> revealed;

private:
    bool m_mayShow;
};

class ContentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void SetUp() override
    {
        // Thursday 12 March 2026, 15:20 UTC.
        scheduler = std::make_shared<VirtualScheduler>(
            QDateTime(QDate(2026, 3, 12), QTime(15, 20), QTimeZone::utc()).toSecsSinceEpoch());
        Scheduler::install(scheduler);
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        preferences.setTimelineOrientation(0);
        preferences.setShouldHideHintAboutMissingTimeline(false);
        preferences.removeObject(Controller::alwaysEnableTimelineHoverKey);
        HelperPreferences::sharedInstance().setOngoingTaskActivityManagerSuggestPreviousProjectIDByDefault(false);
        ProcessInfo::resetForTesting();
        TimelineWidthFractions::resetForTesting();
        AnalyticsWrapper::resetForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("content-%1.sqlite").arg(++counter));
        configuration.withUndoManager = false;
        db = PotentiallyMutableDatabase::open(configuration);
        db->setErrorPresenter([this](const DatabaseError& error, const QString&, int) { presented << error.message(); });
        queue = std::make_unique<OperationQueue>(QStringLiteral("Data processing queue"), QualityOfService::UserInitiated);
        prefetchQueue = std::make_unique<OperationQueue>(QStringLiteral("Data prefetching queue"), QualityOfService::UserInitiated);
    }

    void TearDown() override
    {
        content.reset();
        host.reset();
        layout.reset();
        queue->cancelAllOperations();
        scheduler->drain(60);
        unfiltered.reset();
        DatabaseWrapper::resetForTesting();
        db.reset();
        scheduler->runUntilIdle();
        queue.reset();
        prefetchQueue.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ProcessInfo::resetForTesting();
        Scheduler::reset();
    }

    void record(double start, double end, const QString& bundle = QStringLiteral("com.example.Editor"))
    {
        db->mutate([&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = start;
            r.endDate = end;
            r.bundleIdentifier = bundle;
            r.applicationTitle = bundle.section(QLatin1Char('.'), -1);
            r.windowTitle = QStringLiteral("Notes");
            m.insertAppActivity(r);
        });
    }

    Identifier<Project> project(const QString& title, bool isSample = false)
    {
        Identifier<Project> id;
        db->mutate([&](DatabaseMutator& m) {
            id = m.insertProject(std::nullopt, title, std::nullopt, std::nullopt, QColor(Qt::blue), 0, isSample,
                                 std::nullopt, {})
                     .id;
        });
        return id;
    }

    void settle() { scheduler->drain(60); }

    // A content controller prepared for `range`, its view in a shown window.
    Controller& prepare(DateRangeHolder range, bool mayShowTimeline = true)
    {
        dateRange = std::make_unique<rx::BehaviorRelay<DateRangeHolder>>(range);
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, dateRange->asObservable(), *queue, *prefetchQueue);
        projects = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects);
        projects->prepare(rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>>::just({}));
        filters = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters);
        filters->prepare(rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>>::just({}));
        content = std::make_shared<Controller>();
        content->projectListController->setModel(projects);
        host = std::make_unique<QWidget>();
        host->resize(1040, 800);
        content->view()->setParent(host.get());
        content->view()->setGeometry(0, 0, 1040, 800);
        host->show();
        content->prepare(db, dateRange->asObservable(), unfiltered.get(), projects, filters,
                         rx::Observable<std::optional<QString>>::just(std::nullopt), *queue);
        layout = std::make_shared<TestLayout>(mayShowTimeline);
        content->setLayout(layout);
        settle();
        return *content;
    }

    QWidget* timeline() const { return content->timelineViewController->view(); }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<OperationQueue> prefetchQueue;
    std::unique_ptr<rx::BehaviorRelay<DateRangeHolder>> dateRange;
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    std::shared_ptr<CombinedGroupingListViewModel> projects;
    std::shared_ptr<CombinedGroupingListViewModel> filters;
    std::shared_ptr<TestLayout> layout;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<Controller> content;
    QStringList presented;
};

TEST_F(ContentTest, TheViewTreeStacksTimelineSeparatorAndDashboardByOrientation)
{
    for (const NSView::Orientation orientation : {horizontal, vertical}) {
        MainAppPreferences::sharedInstance().setTimelineOrientation(qint64(orientation));
        Controller controller;
        controller.loadViewIfNeeded();
        QWidget* root = controller.view();
        EXPECT_EQ(root->size(), QSize(1040, 800));
        EXPECT_FALSE(isFlipped(root));
        EXPECT_EQ(controller.backgroundView()->parentWidget(), root);
        EXPECT_EQ(controller.topLayoutGuideAlignedView()->parentWidget(), static_cast<QWidget*>(controller.backgroundView()));
        StackView* outer = controller.outerStackView();
        EXPECT_EQ(outer->parentWidget(), static_cast<QWidget*>(controller.topLayoutGuideAlignedView()));
        EXPECT_EQ(outer->orientation(), UserInterfaceLayoutOrientation::vertical);
        ASSERT_GE(outer->arrangedSubviews().size(), 2);
        EXPECT_EQ(outer->arrangedSubviews()[0], static_cast<QWidget*>(controller.emptyTimelineExplainerView()));
        EXPECT_EQ(outer->arrangedSubviews()[1], static_cast<QWidget*>(controller.innerStackView()));

        QWidget* timelineView = controller.timelineViewController->view();
        QWidget* separator = controller.timelineSeparatorView();
        QWidget* dashboard = controller.dashboardViewController->view();
        const bool isHorizontal = orientation == horizontal;
        EXPECT_EQ(controller.innerStackView()->orientation(), isHorizontal ? UserInterfaceLayoutOrientation::vertical
                                                                           : UserInterfaceLayoutOrientation::horizontal);
        EXPECT_EQ(controller.innerStackView()->arrangedSubviews(),
                  isHorizontal ? QList<QWidget*>({timelineView, separator, dashboard})
                               : QList<QWidget*>({dashboard, separator, timelineView}));
        EXPECT_EQ(controller.timelineSeparatorView()->orientation(),
                  isHorizontal ? UserInterfaceLayoutOrientation::horizontal : UserInterfaceLayoutOrientation::vertical);
        EXPECT_EQ(controller.timelineSeparatorView()->thickness(), 1.0);

        // Without data: the base and 80 points.
        ASSERT_TRUE(controller.timelineDimensionSConstraint);
        EXPECT_TRUE(controller.timelineDimensionSConstraint->isActive());
        EXPECT_EQ(controller.timelineDimensionSConstraint->firstItem(), timelineView);
        EXPECT_EQ(controller.timelineDimensionSConstraint->firstAttribute(),
                  isHorizontal ? LayoutAttribute::height : LayoutAttribute::width);
        EXPECT_EQ(controller.timelineDimensionSConstraint->constant(), isHorizontal ? 116 : 114);
        const auto advertisement = controller.timelineViewController->integrationsAdvertisementViewHeightConstraint();
        EXPECT_TRUE(advertisement->isActive());
        EXPECT_EQ(advertisement->constant(),
                  Controller::integrationsAdvertisementHeight(orientation, Bundle::main().preferredLocalizations()));

        // Nothing shows before the first availability.
        EXPECT_EQ(controller.timelineAvailability(), Availability::notInitialized);
        EXPECT_EQ(controller.timelineDisplayMode(), Mode::neither);
        EXPECT_TRUE(timelineView->isHidden());
        EXPECT_TRUE(controller.emptyTimelineExplainerView()->isHidden());

        // The constraint stays as long as its anchor and constant do.
        const auto constraint = controller.timelineDimensionSConstraint;
        const int replacements = controller.timelineDimensionConstraintReplacements();
        controller.updateTimelineDimensionConstraint();
        controller.updateTimelineDimensionConstraint();
        EXPECT_EQ(controller.timelineDimensionSConstraint, constraint);
        EXPECT_EQ(controller.timelineDimensionConstraintReplacements(), replacements);
    }
}

TEST_F(ContentTest, TheSeparatorsSecondOrientationFollowsOnlyFromVersion26)
{
    {
        Controller controller;
        controller.loadViewIfNeeded();
        EXPECT_FALSE(controller.timelineSeparatorFadeOrientation()) << "the default version, 14";
    }
    ProcessInfo::setOperatingSystemVersionForTesting(OperatingSystemVersion{26, 0, 0});
    Controller controller;
    controller.loadViewIfNeeded();
    EXPECT_EQ(controller.timelineSeparatorFadeOrientation(), UserInterfaceLayoutOrientation::horizontal);
}

TEST_F(ContentTest, AvailabilityIsStoredAndActedOnOnlyWhenItDiffers)
{
    record(at(12, 9), at(12, 10));
    Controller& c = prepare(dayRange(12));
    ASSERT_EQ(c.timelineAvailability(), Availability::available);
    EXPECT_FALSE(timeline()->isHidden());
    EXPECT_EQ(c.timelineDisplayMode(), Mode::timeline);

    // The same value again: nothing is done (the view hidden here stays hidden).
    timeline()->hide();
    EXPECT_FALSE(c.setTimelineAvailability(Availability::available));
    EXPECT_TRUE(timeline()->isHidden());
    c.updateTimelineVisibility();
    EXPECT_FALSE(timeline()->isHidden());

    // Two days: the explainer, and the selection cleared.
    c.timelineViewController->timelineView()->setSelectionRange(DateRangeHolder(at(12, 9), at(12, 9, 30)));
    dateRange->accept(DateRangeHolder(at(11, 0), at(13, 0)));
    settle();
    EXPECT_EQ(c.timelineAvailability(), Availability::unsupportedDateRange);
    EXPECT_TRUE(timeline()->isHidden());
    EXPECT_TRUE(c.timelineSeparatorView()->isHidden());
    EXPECT_FALSE(c.emptyTimelineExplainerView()->isHidden());
    EXPECT_FALSE(c.timelineViewController->timelineView()->selectionRange());

    // Its hint hidden: nothing in the timeline's place.
    c.emptyTimelineExplainerView()->dontShowAgain();
    EXPECT_TRUE(MainAppPreferences::sharedInstance().shouldHideHintAboutMissingTimeline());
    EXPECT_TRUE(c.emptyTimelineExplainerView()->isHidden());
    EXPECT_EQ(c.timelineDisplayMode(), Mode::neither);

    // A layout that may not show the timeline leaves the dashboard alone.
    MainAppPreferences::sharedInstance().setShouldHideHintAboutMissingTimeline(false);
    dateRange->accept(dayRange(12));
    settle();
    EXPECT_FALSE(timeline()->isHidden());
    auto plain = std::make_shared<TestLayout>(false);
    c.setLayout(plain);
    EXPECT_TRUE(timeline()->isHidden());
    EXPECT_TRUE(c.emptyTimelineExplainerView()->isHidden());
    EXPECT_FALSE(c.dashboardViewController->view()->isHidden());

    // A day without data: nothing either.
    c.setLayout(layout);
    dateRange->accept(dayRange(10));
    settle();
    EXPECT_EQ(c.timelineAvailability(), Availability::noData);
    EXPECT_TRUE(timeline()->isHidden());
}

TEST_F(ContentTest, AnOrientationToggleHidesTheTimelineUntilItsNewCompleteTimeline)
{
    record(at(12, 9), at(12, 10));
    Controller& c = prepare(dayRange(12));
    ASSERT_FALSE(timeline()->isHidden());
    EXPECT_EQ(c.timelineDimensionSConstraint->firstAttribute(), LayoutAttribute::height);
    const auto visible = c.timelineViewController->timelineView()->timelineContainer()->currentlyVisibleDateRange();
    ASSERT_TRUE(visible);

    c.timelineOrientation.accept(vertical);
    EXPECT_EQ(MainAppPreferences::sharedInstance().timelineOrientation(), 1);
    EXPECT_EQ(c.timelineAvailability(), Availability::switchingOrientation);
    EXPECT_TRUE(timeline()->isHidden());
    EXPECT_EQ(c.timelineViewController->lastVisibleTimelineDateRange(), visible);
    EXPECT_EQ(c.innerStackView()->orientation(), UserInterfaceLayoutOrientation::horizontal);
    EXPECT_EQ(c.innerStackView()->arrangedSubviews().last(), timeline());
    EXPECT_EQ(c.timelineDimensionSConstraint->firstAttribute(), LayoutAttribute::width);
    EXPECT_EQ(c.timelineViewController->integrationsAdvertisementViewHeightConstraint()->constant(),
              Controller::integrationsAdvertisementHeight(vertical, Bundle::main().preferredLocalizations()));

    settle();
    ASSERT_TRUE(c.timelineDataSource->currentCompleteTimeline());
    EXPECT_EQ(c.timelineDataSource->currentCompleteTimeline()->orientation(), vertical);
    EXPECT_EQ(c.timelineAvailability(), Availability::available);
    EXPECT_FALSE(timeline()->isHidden());

    // Back: the preference follows again.
    c.timelineOrientation.accept(horizontal);
    EXPECT_EQ(MainAppPreferences::sharedInstance().timelineOrientation(), 0);
    settle();
    EXPECT_FALSE(timeline()->isHidden());
    EXPECT_EQ(c.innerStackView()->arrangedSubviews().first(), timeline());
}

TEST_F(ContentTest, ContinuousSelectionIsThrottledAndClicksArriveAtOnce)
{
    Controller& c = prepare(dayRange(12));
    std::vector<std::optional<DateRangeHolder>> seen;
    rx::DisposeBag bag;
    c.timelineSelection().subscribe([&](const std::optional<DateRangeHolder>& range) { seen.push_back(range); }).disposed(bag);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen.back());

    TimelineView* view = c.timelineViewController->timelineView();
    const DateRangeHolder a(at(12, 9), at(12, 9, 10)), b(at(12, 9), at(12, 9, 20)), d(at(12, 9), at(12, 9, 30));
    view->setSelectionRangeByUser(a, true);
    EXPECT_EQ(seen.size(), 2u) << "the first drag value at once";
    scheduler->advance(0.05);
    view->setSelectionRangeByUser(b, true);
    scheduler->advance(0.05);
    view->setSelectionRangeByUser(d, true);
    EXPECT_EQ(seen.size(), 2u);
    scheduler->advance(0.11);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), d) << "the latest one wins";

    const DateRangeHolder click(at(12, 11), at(12, 12));
    view->setSelectionRangeByUser(click, false);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), click);
}

TEST_F(ContentTest, TheVerticalWidthFollowsTheContentWidth)
{
    Controller& c = prepare(dayRange(12));
    std::vector<TimelineEventAligner::WidthRecommendation> seen;
    rx::DisposeBag bag;
    c.verticalTimelineWidthRecommendation()
        .subscribe([&](const TimelineEventAligner::WidthRecommendation& r) { seen.push_back(r); })
        .disposed(bag);
    c.view()->resize(1000, 800);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (TimelineEventAligner::WidthRecommendation{381, 500}));
    const size_t count = seen.size();
    c.view()->resize(1000, 700);
    EXPECT_EQ(seen.size(), count) << "the same width recommends nothing new";
    c.view()->resize(1200, 700);
    ASSERT_EQ(seen.size(), count + 1);
    EXPECT_EQ(seen.back(), (TimelineEventAligner::WidthRecommendation{458, 600}));
}

TEST_F(ContentTest, LoadingStartsOverWithEveryRange)
{
    record(at(12, 9), at(12, 10));
    Controller& c = prepare(dayRange(12));
    EXPECT_TRUE(c.hasFinishedLoadingActivitiesRelay.value());
    dateRange->accept(dayRange(11));
    EXPECT_FALSE(c.hasFinishedLoadingActivitiesRelay.value()) << "false at once for a new range";
    settle();
    EXPECT_FALSE(c.hasFinishedLoadingActivitiesRelay.value()) << "a day without activities";
    dateRange->accept(dayRange(12));
    settle();
    EXPECT_TRUE(c.hasFinishedLoadingActivitiesRelay.value());
    EXPECT_TRUE(c.reapplyRulesBehavior);
    EXPECT_TRUE(c.projectListController->isPrepared());
    EXPECT_EQ(c.projectListController->identifierName(), QStringLiteral("TaskList"));
}

TEST_F(ContentTest, HoverIsOffOnSampleDataUnlessAsked)
{
    struct Row {
        bool sample;
        std::optional<bool> always;
        bool hover;
    };
    const Row rows[] = {{false, std::nullopt, true}, {false, false, true}, {true, std::nullopt, false}, {true, true, true}};
    bool madeSample = false;
    for (const Row& row : rows) {
        if (row.sample && !madeSample) {
            project(QStringLiteral("Sample"), true);
            madeSample = true;
        }
        DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
        ASSERT_EQ(DatabaseWrapper::usingSampleData(), row.sample);
        if (row.always) MainAppPreferences::sharedInstance().setBool(*row.always, Controller::alwaysEnableTimelineHoverKey);
        else MainAppPreferences::sharedInstance().removeObject(Controller::alwaysEnableTimelineHoverKey);
        EXPECT_EQ(prepare(dayRange(12)).timelineViewController->timelineHoverEnabled(), row.hover) << row.sample;
        content.reset();
        DatabaseWrapper::setSharedInstance(nullptr);
    }
}

TEST_F(ContentTest, TheSuggestedProjectIsTheOneSelectedProject)
{
    const auto work = project(QStringLiteral("Work"));
    const auto home = project(QStringLiteral("Home"));
    Controller& c = prepare(dayRange(12));
    settle();
    auto element = [](Identifier<Project> id) {
        GroupingListElement e;
        e.kind = GroupingListElement::Kind::project;
        e.identifier = id.rawValue;
        return e;
    };
    struct Row {
        std::vector<GroupingListElement> selection;
        std::optional<Identifier<Project>> expected;
    };
    const Row rows[] = {
        {{element(work)}, work},
        {{}, std::nullopt},
        {{element(work), element(home)}, std::nullopt},
        {{GroupingListElement()}, std::nullopt},
    };
    for (const Row& row : rows) {
        projects->selectionDidChange(row.selection);
        const auto selected = c.selectedProject();
        EXPECT_EQ(selected ? std::optional(selected->id) : std::nullopt, row.expected) << row.selection.size();
        // Without recorded activities the editor takes the selected project.
        c.presentTaskActivityPopover(true, nullptr);
        ASSERT_TRUE(c.taskActivityEditorPopover);
        auto editor = std::dynamic_pointer_cast<AddOrEditTaskActivityController>(
            c.taskActivityEditorPopover->contentViewController());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->suggestedProjectID(), row.expected);
        c.taskActivityEditorPopover->close();
    }

    // Starting a timer: the selection, else (when asked) the latest entry's project.
    db->mutate([&](DatabaseMutator& m) {
        m.insertTaskActivity(at(12, 8), at(12, 9), QStringLiteral("Earlier"), QString(), home, QStringLiteral("manual"));
    });
    HelperPreferences::sharedInstance().setOngoingTaskActivityManagerSuggestPreviousProjectIDByDefault(true);
    for (const auto& [selection, expected] :
         std::vector<std::pair<std::vector<GroupingListElement>, Identifier<Project>>>{{{element(work)}, work}, {{}, home}}) {
        projects->selectionDidChange(selection);
        c.presentTaskActivityPopover(false, nullptr);
        ASSERT_TRUE(c.taskActivityEditorPopover);
        auto start = std::dynamic_pointer_cast<StartTaskActivityController>(c.taskActivityEditorPopover->contentViewController());
        ASSERT_TRUE(start);
        EXPECT_EQ(start->currentRequest().projectID, expected.rawValue);
        c.taskActivityEditorPopover->close();
    }
}

TEST_F(ContentTest, TheNewEntrysRangeAndWhereItsPopoverHangs)
{
    record(at(12, 9), at(12, 11));
    Controller& c = prepare(dayRange(12));
    ASSERT_FALSE(timeline()->isHidden());

    // Today, nothing selected: a point now, ending right now, on the timeline.
    c.presentTaskActivityPopover(true, nullptr);
    QPointer<Popover> popover = c.taskActivityEditorPopover;
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->positioningView(), timeline());
    EXPECT_EQ(popover->preferredEdge(), RectEdge::maxY);
    EXPECT_TRUE(popover->delegate() == &c);
    auto editor = std::dynamic_pointer_cast<AddOrEditTaskActivityController>(popover->contentViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->configuration().isConfiguredForAdding());
    EXPECT_EQ(editor->configuration().startDate, at(12, 15, 20));
    EXPECT_EQ(editor->configuration().endDate, at(12, 15, 20));
    EXPECT_TRUE(c.popoverShouldDetach(*popover));
    // Nobody else holds it: it stays until it closes.
    editor.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isShown());
    popover->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);

    // Two activities selected in the layout's lists: their whole span, selected on the timeline.
    layout->selectedRanges.accept({DateRangeHolder(at(12, 9), at(12, 9, 30)), DateRangeHolder(at(12, 10), at(12, 11))});
    EXPECT_EQ(c.dateRangeForNewTaskActivity(), DateRangeHolder(at(12, 9), at(12, 11)));
    c.presentTaskActivityPopover(true, nullptr);
    editor = std::dynamic_pointer_cast<AddOrEditTaskActivityController>(c.taskActivityEditorPopover->contentViewController());
    EXPECT_EQ(editor->configuration().startDate, at(12, 9));
    EXPECT_EQ(editor->configuration().endDate, at(12, 11));
    EXPECT_EQ(c.timelineViewController->timelineView()->selectionRange(), DateRangeHolder(at(12, 9), at(12, 11)));
    c.taskActivityEditorPopover->close();
    layout->selectedRanges.accept({});
    c.timelineViewController->timelineView()->setSelectionRange(std::nullopt);

    // A vertical timeline: beside it.
    c.timelineOrientation.accept(vertical);
    settle();
    ASSERT_FALSE(timeline()->isHidden());
    c.presentTaskActivityPopover(true, nullptr);
    EXPECT_EQ(c.taskActivityEditorPopover->preferredEdge(), RectEdge::minX);
    c.taskActivityEditorPopover->close();

    // Yesterday: a point at its start, not ending now; without a timeline
    // nor a button, along the top of the content.
    c.setLayout(std::make_shared<TestLayout>(false));
    dateRange->accept(dayRange(11));
    settle();
    c.presentTaskActivityPopover(true, nullptr);
    editor = std::dynamic_pointer_cast<AddOrEditTaskActivityController>(c.taskActivityEditorPopover->contentViewController());
    EXPECT_EQ(editor->configuration().startDate, at(11, 0));
    EXPECT_EQ(editor->configuration().endDate, at(11, 0));
    EXPECT_EQ(c.taskActivityEditorPopover->positioningView(), c.view());
    EXPECT_EQ(c.taskActivityEditorPopover->positioningRect(), QRect(0, 0, c.view()->width(), 1));
    EXPECT_EQ(c.taskActivityEditorPopover->preferredEdge(), RectEdge::maxY);
    c.taskActivityEditorPopover->close();

    // With a button in a window: from the button.
    auto* button = new QPushButton(host.get());
    button->setGeometry(10, 10, 80, 28);
    c.presentTaskActivityPopover(false, button);
    EXPECT_EQ(c.taskActivityEditorPopover->positioningView(), button);
    EXPECT_EQ(c.taskActivityEditorPopover->positioningRect(), button->rect());
    c.taskActivityEditorPopover->close();
}

TEST_F(ContentTest, EditingWritesByIdReadingTheEntryInsideTheWrite)
{
    Controller& c = prepare(dayRange(12));
    TaskActivity entry;
    db->mutate([&](DatabaseMutator& m) {
        entry = m.insertTaskActivity(at(12, 9), at(12, 10), QStringLiteral("Review"), QString(), std::nullopt,
                                     QStringLiteral("manual"));
    });

    // Unknown ids open nothing and log nothing.
    c.editTaskActivity(entry.id.rawValue + 100, nullptr);
    QFile log(AnalyticsWrapper::logFilePath());
    EXPECT_FALSE(log.exists() && log.open(QIODevice::ReadOnly) && log.readAll().contains("editTaskActivity"));

    // The editor of the entry, saved: the title is written to that id.
    c.editTaskActivity(entry.id.rawValue, nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        for (TaskActivityEditorView* form : widget->findChildren<TaskActivityEditorView*>()) {
            if (form->isVisible() && form->titleEdit()->text() == QStringLiteral("Review")) {
                form->titleEdit()->setText(QStringLiteral("Code review"));
                EXPECT_TRUE(form->save());
            }
        }
    }
    settle();
    auto stored = TaskActivity::fetch(*db, entry.id, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->cachedTitle, QStringLiteral("Code review"));
    EXPECT_TRUE(presented.isEmpty());

    // Deleted while its editor is open: the handle's error, nothing written.
    c.editTaskActivity(entry.id.rawValue, nullptr);
    db->mutate([&](DatabaseMutator& m) { m.applyAny(AnyEntityMutation(TaskActivity::Delete{{entry.id}, false})); });
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        for (TaskActivityEditorView* form : widget->findChildren<TaskActivityEditorView*>()) {
            if (form->isVisible() && form->titleEdit()->text() == QStringLiteral("Code review")) {
                form->titleEdit()->setText(QStringLiteral("Gone"));
                form->save();
            }
        }
    }
    settle();
    EXPECT_EQ(presented.size(), 1);
    EXPECT_FALSE(TaskActivity::fetch(*db, entry.id, false));
}

}  // namespace
