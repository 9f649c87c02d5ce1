#include "main-window/MainWindowContentViewController.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/IntegrationEventViewModel.h"
#include "HalvikUI/ReapplyRulesBehavior.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/StackView.h"
#include "appkit/SystemColors.h"
#include "appkit/Toolbar.h"
#include "appkit/Window.h"
#include "dashboard-grid/DashboardViewController.h"
#include "foundation/Bundle.h"
#include "foundation/ProcessInfo.h"
#include "kits/DateRangePickerValue.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowController.h"
#include "main-window/MainWindowGroupingPredicates.h"
#include "shell/ViewHelpers.h"

#include <QEvent>
#include <QLabel>

#include <cmath>
#include <mutex>

// ---- The width fractions, read once per process ----

const QString TimelineWidthFractions::minimumKey =
    QStringLiteral("MainWindowContentViewController_recommendedMinTimelineWidthFraction");
const QString TimelineWidthFractions::maximumKey =
    QStringLiteral("MainWindowContentViewController_recommendedMaxTimelineWidthFraction");
const QString MainWindowContentViewController::alwaysEnableTimelineHoverKey =
    QStringLiteral("MainWindowContentViewController_alwaysEnableTimelineHover");

namespace {

std::mutex fractionsMutex;
std::optional<TimelineWidthFractions> sharedFractions;

std::optional<double> usableFraction(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 1) return std::nullopt;
    return value;
}

}  // namespace

TimelineWidthFractions TimelineWidthFractions::from(std::optional<double> minimum, std::optional<double> maximum)
{
    minimum = usableFraction(minimum);
    maximum = usableFraction(maximum);
    TimelineWidthFractions fractions;
    fractions.minimum = minimum.value_or(defaultMinimum);
    fractions.maximum = maximum.value_or(defaultMaximum);
    // A minimum above the maximum: neither bound can be meant.
    if (fractions.minimum > fractions.maximum) fractions = TimelineWidthFractions();
    return fractions;
}

TimelineWidthFractions TimelineWidthFractions::shared()
{
    std::lock_guard<std::mutex> lock(fractionsMutex);
    if (!sharedFractions) {
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        sharedFractions = from(preferences.getDouble(minimumKey), preferences.getDouble(maximumKey));
    }
    return *sharedFractions;
}

void TimelineWidthFractions::resetForTesting()
{
    std::lock_guard<std::mutex> lock(fractionsMutex);
    sharedFractions.reset();
}

// ---- The rules ----

MainWindowContentViewController::TimelineAvailability MainWindowContentViewController::computeTimelineAvailability(
    bool timelineIsActive, NSView::Orientation orientation, const std::optional<CompleteTimeline>& completeTimeline)
{
    if (!timelineIsActive) return TimelineAvailability::unsupportedDateRange;
    if (!completeTimeline) return TimelineAvailability::noData;
    if (completeTimeline->orientation() != orientation) return TimelineAvailability::switchingOrientation;
    return TimelineAvailability::available;
}

MainWindowContentViewController::TimelineDisplayMode MainWindowContentViewController::displayMode(
    bool layoutMayShowTimeline, TimelineAvailability availability, bool shouldHideHintAboutMissingTimeline)
{
    if (!layoutMayShowTimeline) return TimelineDisplayMode::neither;
    switch (availability) {
    case TimelineAvailability::available:
        return TimelineDisplayMode::timeline;
    case TimelineAvailability::unsupportedDateRange:
        return shouldHideHintAboutMissingTimeline ? TimelineDisplayMode::neither : TimelineDisplayMode::explainer;
    case TimelineAvailability::notInitialized:
    case TimelineAvailability::switchingOrientation:
    case TimelineAvailability::noData:
        break;
    }
    return TimelineDisplayMode::neither;
}

double MainWindowContentViewController::timelineThickness(
    NSView::Orientation orientation, const std::vector<TimelineRow::DimensionConfiguration>& timelines,
    bool needsPrimaryScroller, double scrollerDimension)
{
    double total = orientation == NSView::Orientation::horizontal ? 36 : 34;
    if (timelines.empty()) total += 80;
    for (const TimelineRow::DimensionConfiguration& timeline : timelines) total += timeline.thickness();
    if (needsPrimaryScroller) total += scrollerDimension;
    return total;
}

double MainWindowContentViewController::integrationsAdvertisementHeight(NSView::Orientation orientation,
                                                                        const QStringList& preferredLocalizations)
{
    if (orientation == NSView::Orientation::horizontal) return 40;
    // German and French texts need a third line.
    const QString first = preferredLocalizations.isEmpty() ? QString() : preferredLocalizations.first();
    return first == QLatin1String("de") || first == QLatin1String("fr") ? 88 : 66;
}

std::optional<TimelineEventAligner::WidthRecommendation> MainWindowContentViewController::verticalTimelineWidthRecommendation(
    double width, const TimelineWidthFractions& fractions)
{
    if (width == 0 || !std::isfinite(width)) return std::nullopt;
    return TimelineEventAligner::WidthRecommendation{std::floor(width * fractions.minimum),
                                                     std::floor(width * fractions.maximum)};
}

// ---- Life cycle and view tree ----

MainWindowContentViewController::MainWindowContentViewController()
    : activityList(std::make_shared<ActivityListViewModel>())
    , timelineDataSource(std::make_shared<TimelineDataSource>())
    , timelineOrientation(NSView::orientationFromRawValue(int(MainAppPreferences::sharedInstance().timelineOrientation())))
    , projectListController(std::make_shared<GroupingListViewController>(
          std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects)))
    , timelineViewController(std::make_shared<TimelineViewController>())
    , dashboardViewController(std::make_shared<DashboardViewController>())
{
}

MainWindowContentViewController::~MainWindowContentViewController()
{
    disposeBag = rx::DisposeBag();
    timelineViewController->setDelegate(nullptr);
    if (m_emptyTimelineExplainerView) m_emptyTimelineExplainerView->setDelegate(nullptr);
    if (QWidget* root = viewIfLoaded()) root->removeEventFilter(this);
    // The child controllers' views go with their controllers, not with this
    // view: take them out of the stack first.
    if (m_innerStackView) {
        for (QWidget* arranged : m_innerStackView->arrangedSubviews()) m_innerStackView->removeView(arranged);
    }
}

namespace {

// The constraints pinEdges would activate, kept so that they can go again.
std::vector<LayoutConstraint::Pointer> pinConstraints(QWidget* view, QWidget* other, EdgeMask edges)
{
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    std::vector<LayoutConstraint::Pointer> constraints;
    if (edges.contains(EdgeMask::leading)) constraints.push_back(leadingAnchor(view).constraintEqualTo(leadingAnchor(other)));
    if (edges.contains(EdgeMask::trailing))
        constraints.push_back(trailingAnchor(view).constraintEqualTo(trailingAnchor(other)));
    if (edges.contains(EdgeMask::top)) constraints.push_back(topAnchor(view).constraintEqualTo(topAnchor(other)));
    if (edges.contains(EdgeMask::bottom)) constraints.push_back(bottomAnchor(view).constraintEqualTo(bottomAnchor(other)));
    LayoutConstraint::activate(constraints);
    return constraints;
}

UserInterfaceLayoutOrientation lineOrientation(NSView::Orientation orientation)
{
    return orientation == NSView::Orientation::horizontal ? UserInterfaceLayoutOrientation::horizontal
                                                          : UserInterfaceLayoutOrientation::vertical;
}

// What grows to fill the content: below the stacks' own gaps.
constexpr LayoutPriority innerStackHugging = 200;
constexpr LayoutPriority dashboardHugging = 100;

}  // namespace

void MainWindowContentViewController::loadView()
{
    auto* root = new QWidget;
    root->resize(1040, 800);
    root->setMinimumSize(400, 300);
    // Popovers anchored along its top show above it.
    setFlipped(root, false);

    m_backgroundView = new MainWindowBackgroundView(false, root);
    pinEdges(m_backgroundView, root, EdgeMask::all);

    m_topLayoutGuideAlignedView = new TopLayoutGuideAlignedView(m_backgroundView);
    pinEdges(m_topLayoutGuideAlignedView, m_backgroundView, EdgeMask(11));
    // Its top follows the window's content guide; outside a window it
    // stays at the top.
    auto top = topAnchor(m_topLayoutGuideAlignedView).constraintEqualTo(topAnchor(m_backgroundView));
    top->setPriority(LayoutPriorities::windowSizeStayPut);
    top->setActive(true);

    m_outerStackView = new StackView(m_topLayoutGuideAlignedView);
    m_outerStackView->setOrientation(UserInterfaceLayoutOrientation::vertical);
    m_outerStackView->setAlignment(LayoutAttribute::width);
    m_outerStackView->setDistribution(StackViewDistribution::gravityAreas);
    m_outerStackView->setSpacing(0);
    m_outerStackView->setDetachesHiddenViews(true);
    pinEdges(m_outerStackView, m_topLayoutGuideAlignedView, EdgeMask::all);

    m_emptyTimelineExplainerView = new EmptyTimelineExplainerView;
    m_emptyTimelineExplainerView->hide();
    m_outerStackView->addArrangedSubview(m_emptyTimelineExplainerView);

    m_timelineSeparatorView = new SolidBackgroundView(SystemColors::gridColor());
    m_timelineSeparatorView->configureAsSeparator();

    m_innerStackView = new StackView;
    m_innerStackView->setDistribution(StackViewDistribution::gravityAreas);
    m_innerStackView->setSpacing(0);
    m_innerStackView->setDetachesHiddenViews(true);
    m_innerStackView->setHuggingPriority(innerStackHugging, LayoutOrientation::horizontal);
    m_innerStackView->setHuggingPriority(innerStackHugging, LayoutOrientation::vertical);
    // Along the stack the dashboard takes what is left; across it all three
    // fill the stack (the timeline's thickness and the line's are fixed).
    for (QWidget* view : {dashboardViewController->view(), timelineViewController->view(),
                          static_cast<QWidget*>(m_timelineSeparatorView)}) {
        setContentHuggingPriority(view, LayoutOrientation::horizontal, dashboardHugging);
        setContentHuggingPriority(view, LayoutOrientation::vertical, dashboardHugging);
    }
    // Hidden until the first availability says otherwise.
    timelineViewController->view()->hide();
    m_timelineSeparatorView->hide();
    runOrientationLayout();
    m_outerStackView->addArrangedSubview(m_innerStackView);
    widthAnchor(m_innerStackView).constraintEqualTo(widthAnchor(m_outerStackView))->setActive(true);

    m_message = new QLabel;
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->hide();
    m_outerStackView->addArrangedSubview(m_message);

    updateTimelineDimensionConstraint();
    timelineViewController->setDelegate(this);
    m_emptyTimelineExplainerView->setDelegate(this);
    addChildViewController(timelineViewController);
    addChildViewController(dashboardViewController);

    root->installEventFilter(this);
    setView(root);
}

bool MainWindowContentViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == viewIfLoaded()) m_viewWidths.onNext(double(viewIfLoaded()->width()));
    return ViewController::eventFilter(watched, event);
}

void MainWindowContentViewController::runOrientationLayout()
{
    if (!m_innerStackView) return;
    const NSView::Orientation orientation = timelineOrientation.value();
    const bool horizontal = orientation == NSView::Orientation::horizontal;
    // A horizontal timeline lies above the dashboard: a column.
    const UserInterfaceLayoutOrientation stackOrientation =
        horizontal ? UserInterfaceLayoutOrientation::vertical : UserInterfaceLayoutOrientation::horizontal;
    if (m_innerStackView->orientation() == stackOrientation && !m_innerStackView->arrangedSubviews().isEmpty()) return;

    for (QWidget* arranged : m_innerStackView->arrangedSubviews()) m_innerStackView->removeView(arranged);
    LayoutConstraint::deactivate(m_orientationPins);
    m_orientationPins.clear();

    timelineViewController->setOrientation(orientation);
    updateTimelineDimensionConstraint();
    m_innerStackView->setOrientation(stackOrientation);
    m_innerStackView->setAlignment(horizontal ? LayoutAttribute::width : LayoutAttribute::height);

    m_timelineSeparatorView->setOrientation(lineOrientation(orientation));
    // Newer systems fade the separator towards its ends, along the line.
    if (ProcessInfo::isOperatingSystemAtLeastVersion(26)) m_separatorFadeOrientation = lineOrientation(orientation);

    QWidget* timeline = timelineViewController->view();
    QWidget* dashboard = dashboardViewController->view();
    LayoutConstraint::Pointer advertisement = timelineViewController->integrationsAdvertisementViewHeightConstraint();
    if (horizontal) {
        m_innerStackView->addArrangedSubview(timeline);
        m_innerStackView->addArrangedSubview(m_timelineSeparatorView);
        m_innerStackView->addArrangedSubview(dashboard);
        m_orientationPins = pinConstraints(timeline, m_innerStackView, EdgeMask(3));
    } else {
        m_innerStackView->addArrangedSubview(dashboard);
        m_innerStackView->addArrangedSubview(m_timelineSeparatorView);
        m_innerStackView->addArrangedSubview(timeline);
        m_orientationPins = pinConstraints(timeline, m_innerStackView, EdgeMask(12));
    }
    advertisement->setConstant(integrationsAdvertisementHeight(orientation, Bundle::main().preferredLocalizations()));
    advertisement->setActive(true);
}

// ---- Timeline thickness and visibility ----

double MainWindowContentViewController::timelineThickness()
{
    TimelineView* timelineView = timelineViewController->timelineView();
    std::vector<TimelineRow::DimensionConfiguration> timelines;
    const int count = timelineDataSource->numberOfTimelines();
    for (int index = 0; index < count; ++index) timelines.push_back(timelineDataSource->timelineView(timelineView, index));
    return timelineThickness(timelineOrientation.value(), timelines, timelineView->needsPrimaryScroller(),
                             Appearance::Size::systemScrollerSDimension());
}

void MainWindowContentViewController::updateTimelineDimensionConstraint()
{
    const double thickness = timelineThickness();
    QWidget* timeline = timelineViewController->timelineView();
    const LayoutAttribute attribute =
        timelineOrientation.value() == NSView::Orientation::horizontal ? LayoutAttribute::height : LayoutAttribute::width;
    if (timelineDimensionSConstraint && timelineDimensionSConstraint->constant() == thickness
        && timelineDimensionSConstraint->firstItem() == timeline && timelineDimensionSConstraint->firstAttribute() == attribute)
        return;
    if (timelineDimensionSConstraint) timelineDimensionSConstraint->setActive(false);
    timelineDimensionSConstraint = LayoutAnchor(timeline, attribute).constraintEqualToConstant(thickness);
    timelineDimensionSConstraint->setActive(true);
    ++m_dimensionReplacements;
}

MainWindowContentViewController::TimelineDisplayMode MainWindowContentViewController::timelineDisplayMode() const
{
    return displayMode(m_layout && m_layout->mayShowTimeline(), m_timelineAvailability,
                       MainAppPreferences::sharedInstance().shouldHideHintAboutMissingTimeline());
}

bool MainWindowContentViewController::setTimelineAvailability(TimelineAvailability availability)
{
    if (availability == m_timelineAvailability) return false;
    m_timelineAvailability = availability;
    updateTimelineVisibility();
    return true;
}

void MainWindowContentViewController::updateTimelineVisibility()
{
    if (!viewIfLoaded()) return;
    QWidget* timeline = timelineViewController->view();
    const bool wasHidden = timeline->isHidden();
    const TimelineDisplayMode mode = timelineDisplayMode();
    if (mode == TimelineDisplayMode::timeline) {
        m_emptyTimelineExplainerView->hide();
        timeline->show();
        m_timelineSeparatorView->show();
    } else {
        m_emptyTimelineExplainerView->setVisible(mode == TimelineDisplayMode::explainer);
        timeline->hide();
        m_timelineSeparatorView->hide();
        timelineViewController->timelineView()->setSelectionRange(std::nullopt);
    }
    if (wasHidden && !timeline->isHidden()) timelineViewController->timelineView()->hasBecomeVisible();
    if (mainWindowController) {
        if (Window* w = mainWindowController->windowIfLoaded())
            if (const auto toolbar = w->toolbar()) toolbar->validateVisibleItems();
    }
    // Before the window first shows, its showing lays the content out once;
    // solving here as well would only be redone.
    if (viewIfLoaded()->isVisible()) layoutSubtreeIfNeeded(viewIfLoaded());
}

void MainWindowContentViewController::orientationChanged(NSView::Orientation orientation)
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    if (preferences.timelineOrientation() != qint64(orientation)) preferences.setTimelineOrientation(qint64(orientation));
    const std::optional<DateRangeHolder> visible =
        timelineViewController->timelineView()->timelineContainer()->currentlyVisibleDateRange();
    // Hidden until the data source delivers a timeline for the new orientation.
    m_timelineAvailability = TimelineAvailability::switchingOrientation;
    updateTimelineVisibility();
    timelineViewController->setLastVisibleTimelineDateRange(visible);
    runOrientationLayout();
}

// ---- Wiring ----

void MainWindowContentViewController::prepare(std::shared_ptr<PotentiallyMutableDatabase> database,
                                              rx::Observable<DateRangeHolder> dateRange,
                                              UnfilteredActivityListViewModel* unfilteredActivityList,
                                              std::shared_ptr<CombinedGroupingListViewModel> projectGroupingList,
                                              std::shared_ptr<CombinedGroupingListViewModel> filterGroupingList,
                                              rx::Observable<std::optional<QString>> searchQuery,
                                              OperationQueue& queue)
{
    if (m_prepared) return;
    // 1
    db = std::move(database);
    queueForLongRunningTasks = &queue;
    m_prepared = PreparedInputs{dateRange, unfilteredActivityList, projectGroupingList, filterGroupingList, searchQuery};

    // 2
    dateRange.map([](const DateRangeHolder& range) { return std::optional<DateRangeHolder>(range); })
        .bind(currentDateRange)
        .disposed(disposeBag);

    if (!db || !unfilteredActivityList) return;
    loadViewIfNeeded();

    // 3. Clicks at once, drags at most every 200 ms (the latest one wins).
    auto sameRange = [](const std::optional<DateRangeHolder>& a, const std::optional<DateRangeHolder>& b) { return a == b; };
    const rx::Observable<std::optional<DateRangeHolder>> selection =
        rx::merge(timelineViewController->singleEventTimelineViewSelectionRange(),
                  timelineViewController->continuousTimelineViewSelectionRange().throttle(
                      0.2, rx::MainScheduler::instance(), true))
            .startWith(std::optional<DateRangeHolder>())
            .distinctUntilChanged(sameRange)
            .catchAndReturn(std::nullopt)
            .share(1, rx::ShareScope::whileConnected);
    m_selection = selection;

    // 4. The timeline shows ranges of less than two calendar days.
    const rx::Observable<bool> timelineIsActive =
        dateRange
            .map([](const DateRangeHolder& range) {
                const std::optional<qint64> days = range.numberOfCalendarDays(DateRangePickerValue::localTimeZone());
                return days.has_value() && *days < 2;
            })
            .share(1, rx::ShareScope::whileConnected);
    // 5
    const rx::Observable<bool> layoutSupportsTimeline = layoutVariable.map(
        [](const std::shared_ptr<MainWindowLayout>& layout) { return layout && layout->mayShowTimeline(); });

    // 6
    const rx::Observable<std::optional<ActivityPredicate>> filters =
        predicateForSelectedElements(filterGroupingList).catchAndReturn(std::nullopt);
    const rx::Observable<std::optional<ActivityPredicate>> projects =
        predicateForSelectedElements(projectGroupingList).catchAndReturn(std::nullopt);
    rx::Observable<std::shared_ptr<const ApplicationsHolder>> applications = db->applicationsHolder().asObservable();
    activityList->prepare(unfilteredActivityList->normalAppActivities(), unfilteredActivityList->normalTaskActivities(),
                          applications, searchQuery, filters, projects, queue);

    // 7
    m_integrationEventViewModel = std::make_unique<IntegrationEventViewModel>(db, dateRange, timelineIsActive, queue);
    const rx::Observable<std::vector<TimelineEvent>> integrationEvents =
        m_integrationEventViewModel->integrationEvents().catchError(
            [](rx::Error) { return rx::Observable<std::vector<TimelineEvent>>::empty(); });

    // 8. The vertical timeline's width follows the content's width.
    const TimelineWidthFractions fractions = TimelineWidthFractions::shared();
    m_widthRecommendation =
        m_viewWidths.asObservable()
            .compactMap([fractions](double width) { return verticalTimelineWidthRecommendation(width, fractions); })
            .distinctUntilChanged()
            .catchAndReturn(TimelineEventAligner::WidthRecommendation::zero())
            .share(1, rx::ShareScope::always);
    m_widthRecommendation.subscribe().disposed(disposeBag);
    m_viewWidths.onNext(double(viewIfLoaded()->width()));

    // 9
    timelineViewController->loadViewIfNeeded();
    TimelineView* timelineView = timelineViewController->timelineView();

    // 10
    rx::Observable<std::shared_ptr<const CombinedProjectsHolder>> projectsHolder =
        db->combinedProjectsHolder().asObservable().filter(
            [](const std::shared_ptr<const CombinedProjectsHolder>& holder) { return holder != nullptr; });
    timelineDataSource->prepare(db, *activityList, AppleCalendarEventSource::sharedInstance(), dateRange,
                                unfilteredActivityList->normalAppActivities(),
                                unfilteredActivityList->normalTaskActivities(), integrationEvents,
                                timelineOrientation.asObservable(), timelineIsActive, layoutSupportsTimeline, true, true,
                                true, projectsHolder, searchQuery, filters, projects,
                                timelineView->effectivePrimaryDimensionHasChanged(), m_widthRecommendation, queue);

    // 11. The timeline's selection narrows the lists.
    activityList->prepareTimeFilter(selection, queue);

    // 12. Whether the range's activities are in.
    rx::merge(dateRange.map([](const DateRangeHolder&) { return false; }),
              activityList->filteredAppActivitiesByTime().map(
                  [](const FilteredTimelineHolder<AppActivityWithStrings>& holder) {
                      return !holder.effective().isEmpty();
                  }))
        .bind(hasFinishedLoadingActivitiesRelay)
        .disposed(disposeBag);

    // 13. Each orientation (the current one first).
    timelineOrientation.distinctUntilChanged()
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, NSView::Orientation orientation) {
            self.orientationChanged(orientation);
        }))
        .disposed(disposeBag);

    // 14
    timelineDataSource->completeTimeline()
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, const std::optional<CompleteTimeline>&) {
            self.updateTimelineDimensionConstraint();
        }))
        .disposed(disposeBag);

    // 15
    rx::combineLatest(rx::debounceDependentUpdates, timelineIsActive, timelineOrientation.asObservable(),
                      timelineDataSource->completeTimeline().asObservable())
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, bool active,
                                       NSView::Orientation orientation, const std::optional<CompleteTimeline>& timeline) {
            self.setTimelineAvailability(computeTimelineAvailability(active, orientation, timeline));
        }))
        .disposed(disposeBag);

    // 16
    timelineViewController->prepare(db, *timelineDataSource, dateRange);

    // 17. Sample data is looked at, not pointed at, unless asked.
    timelineViewController->setTimelineHoverEnabled(
        !DatabaseWrapper::usingSampleData()
        || MainAppPreferences::sharedInstance().getBool(alwaysEnableTimelineHoverKey).value_or(false));

    // 18. The current layout's sections fill the dashboard.
    layoutVariable.filter([](const std::shared_ptr<MainWindowLayout>& layout) { return layout != nullptr; })
        .flatMapLatest([](const std::shared_ptr<MainWindowLayout>& layout) { return layout->sections(); })
        .distinctUntilChanged()
        .subscribe(rx::weakly(this, [](MainWindowContentViewController& self, const DashboardSections& sections) {
            self.dashboardViewController->setSections(sections);
        }))
        .disposed(disposeBag);

    // 19, 20. The current layout's selected ranges, shaded on the timeline.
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

    // 21
    reapplyRulesBehavior = ReapplyRulesBehavior::make(
        db, activityList->filteredAppActivitiesByTime(),
        ReapplyRulesBehavior::ReapplicationTarget::backgroundQueueAndController(queue, this));
    if (projectListController && !projectListController->isPrepared())
        projectListController->prepare(db, projectGroupingList, hasFinishedLoadingActivitiesRelay.asObservable(),
                                       GroupingListContentType::projects, reapplyRulesBehavior, QStringLiteral("TaskList"),
                                       false);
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
    updateTimelineVisibility();
    layoutVariable.accept(m_layout);
}

void MainWindowContentViewController::showMessage(const QString& text)
{
    loadViewIfNeeded();
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    m_innerStackView->setVisible(text.isEmpty());
}

QString MainWindowContentViewController::message() const
{
    return m_message && !m_message->isHidden() ? m_message->text() : QString();
}

void MainWindowContentViewController::screenIdentifierDidChange()
{
    if (mainWindowController) mainWindowController->updateScreenDurationTracking();
}

std::optional<qint64> MainWindowContentViewController::guessProject(const DateRange& range,
                                                                    TimelineDataSource& source)
{
    return suggestedProjectID(range.start(), range.end(), source);
}

void MainWindowContentViewController::timelineViewControllerRequestsReveal(TimelineViewController&, double date)
{
    if (m_layout) m_layout->revealActivity(date);
}

void MainWindowContentViewController::timelineViewControllerRequestsSizeReevaluation(TimelineViewController&)
{
    updateTimelineDimensionConstraint();
}
