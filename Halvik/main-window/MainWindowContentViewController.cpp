#include "main-window/MainWindowContentViewController.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "dashboard-grid/DashboardViewController.h"
#include "kits/DateRangePickerValue.h"
#include "appkit/Layout.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowController.h"
#include "main-window/MainWindowGroupingPredicates.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

MainWindowContentViewController::MainWindowContentViewController()
    : activityList(std::make_shared<ActivityListViewModel>())
    , timelineDataSource(std::make_shared<TimelineDataSource>())
    , timelineViewController(std::make_shared<TimelineViewController>())
    , dashboardViewController(std::make_shared<DashboardViewController>())
    , timelineOrientation(NSView::orientationFromRawValue(int(MainAppPreferences::sharedInstance().timelineOrientation())))
    , projectListController(std::make_shared<GroupingListViewController>(
          std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects)))
{
}

MainWindowContentViewController::~MainWindowContentViewController()
{
    // The layouts own their accessory and header views; the window
    // controller owns the header.
    if (m_header) m_header->setParent(nullptr);
    disposeBag = rx::DisposeBag();
    timelineViewController->setDelegate(nullptr);
}

void MainWindowContentViewController::loadView()
{
    auto* view = new QWidget;
    view->setMinimumSize(400, 300);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* headerArea = new QWidget;
    auto* headerLayout = new QVBoxLayout(headerArea);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(headerArea);

    auto* timelineArea = new QWidget;
    auto* timelineLayout = new QVBoxLayout(timelineArea);
    timelineLayout->setContentsMargins(0, 0, 0, 0);
    setTranslatesAutoresizingMaskIntoConstraints(timelineViewController->view(), true);
    timelineLayout->addWidget(timelineViewController->view());
    addChildViewController(timelineViewController);
    timelineViewController->setDelegate(this);
    timelineArea->hide();
    layout->addWidget(timelineArea);

    auto* dashboardArea = new QWidget;
    auto* dashboardLayout = new QVBoxLayout(dashboardArea);
    dashboardLayout->setContentsMargins(0, 0, 0, 0);
    auto* message = new QLabel;
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setForegroundRole(QPalette::PlaceholderText);
    message->hide();
    dashboardLayout->addWidget(message);
    // Placed by the box layouts here, not by constraints.
    setTranslatesAutoresizingMaskIntoConstraints(dashboardViewController->view(), true);
    dashboardLayout->addWidget(dashboardViewController->view(), 1);
    addChildViewController(dashboardViewController);
    layout->addWidget(dashboardArea, 1);

    m_headerLayout = headerLayout;
    m_timelineArea = timelineArea;
    m_dashboardArea = dashboardArea;
    m_message = message;
    setView(view);
}

void MainWindowContentViewController::prepare(std::shared_ptr<PotentiallyMutableDatabase> database,
                                              rx::Observable<DateRangeHolder> dateRange,
                                              UnfilteredActivityListViewModel* unfilteredActivityList,
                                              std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList,
                                              std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList,
                                              rx::Observable<std::optional<QString>> searchQuery,
                                              OperationQueue& queue)
{
    if (m_prepared) return;
    db = std::move(database);
    queueForLongRunningTasks = &queue;
    m_prepared = PreparedInputs{dateRange, unfilteredActivityList, projectGroupingList, filterGroupingList, searchQuery};

    dateRange.map([](const DateRangeHolder& range) { return std::optional<DateRangeHolder>(range); })
        .bind(currentDateRange)
        .disposed(disposeBag);

    if (!db || !unfilteredActivityList) return;
    loadViewIfNeeded();

    // The timeline's selection: clicks at once, drags at most every 200 ms.
    auto sameRange = [](const std::optional<DateRangeHolder>& a, const std::optional<DateRangeHolder>& b) { return a == b; };
    const rx::Observable<std::optional<DateRangeHolder>> selection =
        rx::merge(timelineViewController->singleEventTimelineViewSelectionRange(),
                  timelineViewController->continuousTimelineViewSelectionRange().throttle(
                      0.2, rx::MainScheduler::instance(), true))
            .startWith(std::optional<DateRangeHolder>())
            .distinctUntilChanged(sameRange)
            .catchAndReturn(std::nullopt);

    // The timeline shows ranges of less than two calendar days.
    const rx::Observable<bool> timelineIsActive =
        dateRange
            .map([](const DateRangeHolder& range) {
                const std::optional<qint64> days = range.numberOfCalendarDays(DateRangePickerValue::localTimeZone());
                return days.has_value() && *days < 2;
            })
            .share(1, rx::ShareScope::whileConnected);
    const rx::Observable<bool> layoutSupportsTimeline = layoutVariable.map(
        [](const std::shared_ptr<MainWindowLayout>& layout) { return layout && layout->mayShowTimeline(); });

    const rx::Observable<std::optional<ActivityPredicate>> filters = predicateForSelectedElements(filterGroupingList);
    const rx::Observable<std::optional<ActivityPredicate>> projects = predicateForSelectedElements(projectGroupingList);
    rx::Observable<std::shared_ptr<const ApplicationsHolder>> applications = db->applicationsHolder().asObservable();
    activityList->prepare(unfilteredActivityList->normalAppActivities(), unfilteredActivityList->normalTaskActivities(),
                          applications, searchQuery, filters, projects, queue);

    rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projectsHolder =
        db->combinedProjectsHolder().asObservable().filter(
            [](const std::shared_ptr<const CombinedProjectsHolder>& holder) { return holder != nullptr; });
    TimelineView* timelineView = timelineViewController->timelineView();
    timelineDataSource->prepare(
        db, *activityList, AppleCalendarEventSource::sharedInstance(), dateRange,
        unfilteredActivityList->normalAppActivities(), unfilteredActivityList->normalTaskActivities(),
        rx::Observable<std::vector<TimelineEvent>>::just({}), timelineOrientation.asObservable(), timelineIsActive,
        layoutSupportsTimeline, true, true, true, projectsHolder, searchQuery, filters, projects,
        timelineView->effectivePrimaryDimensionHasChanged(),
        rx::Observable<TimelineEventAligner::WidthRecommendation>::just(TimelineEventAligner::WidthRecommendation::zero()),
        queue);
    activityList->prepareTimeFilter(selection, queue);

    // Whether the range's activities are in.
    rx::merge(dateRange.map([](const DateRangeHolder&) { return false; }),
              activityList->filteredAppActivitiesByTime().map(
                  [](const FilteredTimelineHolder<AppActivityWithStrings>& holder) {
                      return !holder.effective().isEmpty();
                  }))
        .bind(hasFinishedLoadingActivitiesRelay)
        .disposed(disposeBag);

    // The orientation: stored, and the timeline laid out for it.
    timelineOrientation.distinctUntilChanged()
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, NSView::Orientation orientation) {
            MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
            if (preferences.timelineOrientation() != qint64(orientation)) preferences.setTimelineOrientation(qint64(orientation));
            self.timelineViewController->setOrientation(orientation);
            self.updateTimelineDimension();
        }))
        .disposed(disposeBag);

    // Shown while the layout may show it, the range is short enough and a
    // complete timeline exists.
    rx::combineLatest(rx::debounceDependentUpdates, timelineIsActive, layoutSupportsTimeline,
                      timelineDataSource->completeTimeline().asObservable())
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, bool active, bool supported,
                                       const std::optional<CompleteTimeline>& timeline) {
            self.updateTimelineVisibility(active && supported, timeline.has_value());
        }))
        .disposed(disposeBag);

    timelineViewController->prepare(db, *timelineDataSource, dateRange);
    timelineViewController->setTimelineHoverEnabled(
        !DatabaseWrapper::usingSampleData()
        || MainAppPreferences::sharedInstance()
               .getBool(QStringLiteral("MainWindowContentViewController_alwaysEnableTimelineHover"))
               .value_or(false));

    // The current layout's sections fill the dashboard.
    layoutVariable.filter([](const std::shared_ptr<MainWindowLayout>& layout) { return layout != nullptr; })
        .flatMapLatest([](const std::shared_ptr<MainWindowLayout>& layout) { return layout->sections(); })
        .distinctUntilChanged()
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, const DashboardSections& sections) {
            self.dashboardViewController->setSections(sections);
        }))
        .disposed(disposeBag);

    // The current layout's selected ranges, shaded on the timeline.
    layoutVariable
        .flatMapLatest([](const std::shared_ptr<MainWindowLayout>& layout) {
            return layout ? layout->dateRangesForSelectedActivities()
                          : rx::Observable<std::vector<DateRangeHolder>>::just({});
        })
        .bind(dateRangesForSelectedActivities)
        .disposed(disposeBag);
    dateRangesForSelectedActivities
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, const std::vector<DateRangeHolder>& ranges) {
            self.timelineViewController->timelineView()->setHighlightRanges(ranges);
        }))
        .disposed(disposeBag);
}

void MainWindowContentViewController::updateTimelineVisibility(bool timelineIsActive, bool hasCompleteTimeline)
{
    const bool show = timelineIsActive && hasCompleteTimeline;
    const bool wasShown = m_timelineShown;
    m_timelineShown = show;
    if (!m_timelineArea) return;
    m_timelineArea->setVisible(show);
    if (!show) timelineViewController->timelineView()->setSelectionRange(std::nullopt);
    if (show && !wasShown) timelineViewController->timelineView()->hasBecomeVisible();
    updateTimelineDimension();
}

void MainWindowContentViewController::updateTimelineDimension()
{
    if (!m_timelineArea) return;
    const bool horizontal = timelineOrientation.value() == NSView::Orientation::horizontal;
    const int count = timelineDataSource->numberOfTimelines();
    TimelineView* timelineView = timelineViewController->timelineView();
    double thickness = horizontal ? 36 : 34;
    if (count == 0) thickness += 80;
    for (int index = 0; index < count; ++index) thickness += timelineDataSource->timelineView(timelineView, index).thickness();
    if (timelineView->needsPrimaryScroller()) thickness += 15;
    if (horizontal) {
        m_timelineArea->setFixedHeight(int(std::ceil(thickness)));
    } else {
        m_timelineArea->setMinimumHeight(0);
        m_timelineArea->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void MainWindowContentViewController::setLayout(std::shared_ptr<MainWindowLayout> newLayout)
{
    timelineViewController->timelineView()->setHighlightRanges({});
    if (m_layout) {
        m_layout->setDelegate(nullptr);
        m_layout->deactivate();
    }
    m_layout = std::move(newLayout);
    if (m_layout) {
        m_layout->setDelegate(this);
        m_layout->activate();
    }
    layoutVariable.accept(m_layout);
}

void MainWindowContentViewController::setHeaderView(QWidget* header)
{
    loadViewIfNeeded();
    if (header == m_header) return;
    if (m_header) {
        m_header->hide();
        m_header->setParent(nullptr);
    }
    m_header = header;
    if (header) {
        m_headerLayout->addWidget(header);
        header->show();
    }
}

void MainWindowContentViewController::showMessage(const QString& text)
{
    loadViewIfNeeded();
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    dashboardViewController->view()->setVisible(text.isEmpty());
}

QString MainWindowContentViewController::message() const
{
    return m_message && !m_message->isHidden() ? m_message->text() : QString();
}

void MainWindowContentViewController::screenIdentifierDidChange()
{
    if (mainWindowController) mainWindowController->updateScreenDurationTracking();
}

std::optional<qint64> MainWindowContentViewController::guessProject(const DateRange&, TimelineDataSource&)
{
    // Suggestions come with the time-entry actions of the window.
    return std::nullopt;
}

void MainWindowContentViewController::timelineViewControllerRequestsReveal(TimelineViewController&, double date)
{
    if (m_layout) m_layout->revealActivity(date);
}

void MainWindowContentViewController::timelineViewControllerRequestsSizeReevaluation(TimelineViewController&)
{
    updateTimelineDimension();
}
