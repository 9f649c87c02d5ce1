#include "main-window/MainWindowController.h"
#include "main-window/MainWindowFilters.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/ActivityStore.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/BatchCreateTaskPreviewFactory.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/OperationQueueObservables.h"
#include "HalvikUI/ProjectAndTimeHeaderView.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "appkit/Button.h"
#include "appkit/Layout.h"
#include "appkit/Popover.h"
#include "appkit/ProgressIndicator.h"
#include "appkit/Screen.h"
#include "appkit/Screenshots.h"
#include "appkit/SearchToolbarItem.h"
#include "appkit/Storyboard.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "dashboard-grid/DashboardSection.h"
#include "foundation/Dispatch.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "main-window/DetailLayout.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowGroupingPredicates.h"
#include "main-window/MainWindowToolbar.h"
#include "main-window/NoDataExplanation.h"
#include "main-window/OverviewLayout.h"
#include "main-window/ReportsLayout.h"
#include "main-window/SidebarViewController.h"
#include "main-window/TeamsLayout.h"
#include "shell/URLCommands.h"
#include "shell/WelcomeView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace {

[[maybe_unused]] const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("MainWindowController"));
    return log;
}

constexpr QSize defaultWindowSize(1100, 680);
constexpr int defaultSidebarWidth = 220;
// NSWindowCollectionBehaviorFullScreenAllowsTiling: kept on the window; the
// window manager decides about tiling here.
constexpr std::uint64_t fullScreenAllowsTiling = 1u << 11;

// A stream of the signal's emissions (the sender must outlive nothing: a
// gone sender ends nothing and sends nothing).
template <class Sender, class... Args>
rx::Observable<rx::Unit> signalEvents(Sender* sender, void (Sender::*signal)(Args...))
{
    QPointer<Sender> guard(sender);
    return rx::Observable<rx::Unit>::create([guard, signal](const rx::Observer<rx::Unit>& observer) {
        if (!guard) return rx::Disposable();
        auto connection = std::make_shared<QMetaObject::Connection>(
            QObject::connect(guard.data(), signal, guard.data(), [observer](auto&&...) { observer.onNext(rx::unit); }));
        return rx::Disposable::create([connection] { QObject::disconnect(*connection); });
    });
}

// The shifted day (in `zone`) that holds `dateTime`.
QDate shiftedDayHolding(const QDateTime& dateTime, const QTimeZone& zone, int hourShift)
{
    const QDate date = dateTime.toTimeZone(zone).date();
    const QDateTime start = DateRangeHolder::startOfDay(date, zone, hourShift);
    if (start.isValid() && dateTime < start) return date.addDays(-1);
    return date;
}

}  // namespace

QString MainWindowController::databaseUnavailableMessage()
{
    return L("The time database could not be opened.",
             "Main Window: Shown in place of the window's content when the time database is not available.");
}

MainWindowController::MainWindowController()
    : backgroundQueue(QStringLiteral("Data processing queue"), QualityOfService::UserInitiated)
    , prefetchQueue(QStringLiteral("Data prefetching queue"), QualityOfService::UserInitiated)
    , projectGroupingList(std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::projects))
    , filterGroupingList(std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters))
    , overviewLayout(std::make_shared<OverviewLayout>())
    , detailLayout(std::make_shared<DetailLayout>())
    , reportsLayout(std::make_shared<ReportsLayout>())
    , teamsLayout(std::make_shared<TeamsLayout>())
{
    filterListController = std::make_shared<GroupingListViewController>(filterGroupingList);
    MainWindowLayoutSelection::Host host;
    host.sidebarViewController = [this]() -> SidebarViewController* {
        Window* w = windowIfLoaded();
        return w ? dynamic_cast<SidebarViewController*>(w->contentViewController()) : nullptr;
    };
    host.hasContentController = [this] { return mainWindowContentViewController() != nullptr; };
    host.setCurrentLayout = [this](std::shared_ptr<MainWindowLayout> layout) {
        if (auto* content = mainWindowContentViewController()) content->setLayout(std::move(layout));
    };
    host.projectListController = [this]() -> std::shared_ptr<ViewController> {
        auto* content = mainWindowContentViewController();
        return content ? content->projectListController : nullptr;
    };
    host.updateScreenDurationTracking = [this] { updateScreenDurationTracking(); };
    host.window = [this] { return windowIfLoaded(); };
    layoutSelection = std::make_unique<MainWindowLayoutSelection>(
        std::vector<std::shared_ptr<MainWindowLayout>>{detailLayout, overviewLayout, reportsLayout, teamsLayout},
        std::move(host));
    registerAction("addProject:", [this](QObject* sender) { addProject(sender); });
    registerToolbarActions();
    registerCommandActions();
}

MainWindowController::~MainWindowController()
{
    // Subscriptions first, then the window's content (its view models use
    // the queues, which go last).
    disposeBag = rx::DisposeBag();
    screenDurationTracker.reset();
    // The header's own subscriptions reach the queues: it goes now, not
    // later on the main queue.
    headerView.reset();
    delete m_headerWidget.data();
    if (Window* w = windowIfLoaded()) {
        w->setDelegate(nullptr);
        w->setWindowController(nullptr);
        delete w;
    }
    derivedValues.reset();
    unfilteredActivityList.reset();
    backgroundQueue.cancelAllOperations();
    prefetchQueue.cancelAllOperations();
}

MainWindowContentViewController* MainWindowController::mainWindowContentViewController() const
{
    Window* w = windowIfLoaded();
    if (!w) return nullptr;
    auto* sidebar = dynamic_cast<SidebarViewController*>(w->contentViewController());
    if (!sidebar || !sidebar->mainItem) return nullptr;
    return dynamic_cast<MainWindowContentViewController*>(sidebar->mainItem->viewController().get());
}

std::shared_ptr<MainWindowLayout> MainWindowController::layoutAtIndex(int index) const
{
    switch (index) {
    case details:
        return detailLayout;
    case overview:
        return overviewLayout;
    case reports:
        return reportsLayout;
    case teams:
        return teamsLayout;
    }
    return nullptr;
}

void MainWindowController::selectLayout(int index)
{
    layoutSelection->selectLayout(index);
}

std::optional<int> MainWindowController::selectedLayoutIndex() const
{
    auto* content = mainWindowContentViewController();
    if (!content || !content->layout()) return std::nullopt;
    for (int index = 0; index < numberOfLayouts; ++index)
        if (layoutAtIndex(index) == content->layout()) return index;
    return std::nullopt;
}

void MainWindowController::addProject(QObject* sender)
{
    if (auto* content = mainWindowContentViewController())
        if (content->projectListController) content->projectListController->addProject(sender);
}

void MainWindowController::updateScreenDurationTracking()
{
    std::optional<QString> name;
    if (auto* content = mainWindowContentViewController())
        if (content->layout()) name = content->layout()->screenIdentifier();
    const bool same = (!screenDurationTracker && !name)
                      || (screenDurationTracker && name && screenDurationTracker->screenName() == *name);
    Window* w = windowIfLoaded();
    const bool key = w && w->isKeyWindow();
    if (same && key) return;
    if (screenDurationTracker) {
        screenDurationTracker->endTracking();
        screenDurationTracker.reset();
    }
    if (!same && key && name) {
        screenDurationTracker = std::make_unique<ScreenDurationTracker>(*name);
        screenDurationTracker->startTracking();
    }
}

// ---- Loading ----

void MainWindowController::awakeFromNib()
{
    WindowController::awakeFromNib();
    setWindowFrameAutosaveName(QStringLiteral("MainWindowController"));
    setShouldCascadeWindows(false);
    if (Window* w = windowIfLoaded()) w->setCollectionBehavior(w->collectionBehavior() | fullScreenAllowsTiling);
}

DateRangePickerValue MainWindowController::initialDateRange(const std::optional<std::pair<quint64, qint64>>& pending,
                                                            const std::optional<QByteArray>& stored, int hourShift)
{
    if (pending) {
        const std::optional<CalendarUnit> unit = calendarUnitFromRawValue(pending->first);
        const qint64 offset = pending->second;
        if (unit && std::llabs(offset) <= DateRangePickerValue::maximumCount)
            return DateRangePickerValue::calendarUnit(*unit, int(offset), hourShift);
        // A pending range the picker cannot show reads as absent.
    }
    if (stored) {
        if (auto value = DateRangePickerValue::decoded(*stored)) return *value;
    }
    return DateRangePickerValue::calendarUnit(CalendarUnit::day, 0, hourShift);
}

DateRangeHolder MainWindowController::windowDateRange(const DateRangePickerValue& value, int hourShift)
{
    const QTimeZone zone = DateRangePickerValue::localTimeZone();
    const auto [pickerStart, pickerEnd] = value.bounds();
    double start = pickerStart;
    double end = pickerEnd;
    if (std::isfinite(pickerStart)) {
        const QDateTime startDate = ReferenceDate::dateTime(pickerStart);
        const QDateTime dayStart = DateRangeHolder::startOfDay(startDate.toTimeZone(zone).date(), zone, hourShift);
        if (dayStart.isValid()) start = ReferenceDate::secondsSinceReferenceDate(dayStart);
    }
    if (std::isfinite(pickerEnd)) {
        const QDateTime endDate = ReferenceDate::dateTime(pickerEnd);
        const QDate day = shiftedDayHolding(endDate, zone, hourShift);
        const QDateTime nextDayStart = DateRangeHolder::startOfDay(day.addDays(1), zone, hourShift);
        if (nextDayStart.isValid()) end = ReferenceDate::secondsSinceReferenceDate(nextDayStart);
    }
    return DateRangeHolder(start, end);
}

rx::Observable<bool> MainWindowController::progressIndicatorAnimation(rx::Observable<bool> hasUnfinishedOperations)
{
    // A value that arrives while the opposite one waits replaces it, so the
    // state shown never changes: the repeat is dropped.
    return hasUnfinishedOperations.distinctUntilChanged()
        .flatMapLatest([](bool busy) {
            return rx::Observable<bool>::just(busy).delay(busy ? 0.2 : 0.1, rx::MainScheduler::instance());
        })
        .distinctUntilChanged();
}

QRectF MainWindowController::sampleDataWindowFrame(const QSizeF& screen)
{
    const double width = 1360;
    const double height = 765;
    return QRectF(std::floor((screen.width() - width) * 0.5), std::floor((screen.height() - height) * 0.5), width,
                  height);
}

void MainWindowController::windowDidLoad()
{
    // The display is counted even when nothing else can be done.
    WindowController::windowDidLoad();
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    const qint64 displayCount = preferences.getInt(mainWindowDisplayCountKey).value_or(0) + 1;
    preferences.setInt(displayCount, mainWindowDisplayCountKey);

    Window* w = windowIfLoaded();
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (content) content->projectListController->setModel(projectGroupingList);

    // Without the picker, the content controller or the database the
    // window shows its storyboard content.
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!dateRangePicker || !content || !wrapper || !wrapper->db()) {
        if (content && (!wrapper || !wrapper->db())) content->showMessage(databaseUnavailableMessage());
        return;
    }

    // 4-6
    db = wrapper->db();
    content->mainWindowController = this;
    ongoingTaskActivityManager = OngoingTaskActivityManager::make(db, OngoingTaskActivityManager::modeFromRawValue(1));

    // The hour shift.
    hourShift = preferences.hourShiftObservable()
                    .distinctUntilChanged()
                    .share(1, rx::ShareScope::whileConnected)
                    .markAsHavingNoDependencies();
    hourShift.subscribe(rx::weakly(this, [](MainWindowController& self, qint64 shift) {
                 if (self.dateRangePicker) self.dateRangePicker->setHourShift(int(shift));
             }))
        .disposed(disposeBag);

    // The picker and the toolbar buttons.
    dateRangePicker->setSegmentStyle(SegmentStyle::separated);
    dateRangePicker->setDelegate(this);
    if (newProjectButton) {
        if (auto image = NSImageExtensions::fromSystemSymbolName(QStringLiteral("folder.badge.plus"), QString(), 22,
                                                                QFont::Medium, SymbolScale::large, false))
            newProjectButton->setImage(*image);
        if (!newProjectButton->title().isEmpty()) newProjectButton->setToolTip(newProjectButton->title());
        if (preferences.getBool(hideToolbarButtonLabelsKey).value_or(false)) {
            newProjectButton->setImagePosition(CellImagePosition::imageOnly);
            newProjectButton->setTitle(QString());
        } else {
            newProjectButton->setImagePosition(CellImagePosition::imageLeft);
        }
    }
    if (searchItem) searchItem->setPreferredWidthForSearchField(200);
    // Title-bar separator style and transparency are the window
    // manager's here.

    // The spinner follows the background queue.
    if (progressIndicator) {
        progressIndicatorAnimation(hasUnfinishedOperations(backgroundQueue).observeOn(rx::MainScheduler::instance()))
            .subscribe(rx::weakly(this, [](MainWindowController& self, bool animate) {
                if (!self.progressIndicator) return;
                if (animate) self.progressIndicator->startAnimation();
                else self.progressIndicator->stopAnimation();
            }))
            .disposed(disposeBag);
    }

    // The date range.
    buildDateRangeStreams();

    // The device filter, the unfiltered activities, the grouping lists'
    // contents, the filter button and the filter list.
    prepareMainWindowFiltersAndGroupingLists(*this);

    // The timer buttons follow the timer, here and in the helper.
    rx::fromNotification(TaskActivity::DidChangePropertiesNotification)
        .subscribe(rx::weakly(this, [](MainWindowController& self, const Notification&) { self.updateTaskActivityItems(); }))
        .disposed(disposeBag);
    rx::fromDistributedNotification(DistributedNotificationCenter::defaultCenter(),
                                    OngoingTaskActivityManager::updatedNotification)
        .subscribe(rx::weakly(this, [](MainWindowController& self, const DistributedNotification&) {
            if (self.ongoingTaskActivityManager) self.ongoingTaskActivityManager->reload();
            self.updateTaskActivityItems();
        }))
        .disposed(disposeBag);
    updateTaskActivityItems();

    // The time filter: the timeline's selection, by click or by drag.
    timeFilter = rx::merge(content->timelineViewController->singleEventTimelineViewSelectionRange(),
                           content->timelineViewController->continuousTimelineViewSelectionRange())
                     .startWith(std::optional<DateRangeHolder>())
                     .share(1, rx::ShareScope::always);
    timeFilter.subscribe().disposed(disposeBag);

    // The search query.
    if (!searchItem || !searchItem->searchField()) qFatal("MainWindowController: the search item is missing");
    {
        QPointer<SearchField> field = searchItem->searchField();
        searchQuery = signalEvents(field.data(), &SearchField::searchTriggered)
                          .startWith(rx::unit)
                          .map([field](const rx::Unit&) {
                              return field ? std::optional<QString>(field->stringValue()) : std::nullopt;
                          })
                          .share(1, rx::ShareScope::whileConnected)
                          .markAsHavingNoDependencies();
    }

    // The content controller.
    content->prepare(db, dateRange, unfilteredActivityList.get(), projectGroupingList, filterGroupingList, searchQuery,
                     backgroundQueue);

    // The header, the totals, the no-data explanation and the
    // sections the layouts show without data.
    buildHeaderAndSectionStreams(*content, displayCount);

    // The duration threshold of the activity lists.
    activityDurationThreshold = preferences.activityDurationThresholdObservable()
                                    .distinctUntilChanged()
                                    .share(1, rx::ShareScope::whileConnected)
                                    .markAsHavingNoDependencies();

    // The layouts, in this order.
    prepareLayouts();
    bindTaskSuggestionsHint();

    // The sidebar.
    layoutSelection->prepareSidebar();
    if (auto* sidebar = dynamic_cast<SidebarViewController*>(w->contentViewController()))
        sidebar->splitView()->setSizes({defaultSidebarWidth, defaultWindowSize.width() - defaultSidebarWidth});

    // The window title and the right sidebar follow the current layout.
    layoutSelection->bindWindowTitleAndRightSidebar(content->layoutVariable, disposeBag);

    // The Details layout first.
    content->setLayout(detailLayout);

    // Then the most recent layout, and every later one is remembered.
    layoutSelection->restoreMostRecentLayout();
    layoutSelection->rememberMostRecentLayout(content->layoutVariable, disposeBag);
    m_prepared = true;

    // A first look at the sample data gets a well-sized window.
    if (DatabaseWrapper::usingSampleData()) {
        if (const std::optional<Screen> screen = Screen::mainScreen()) {
            const QSizeF size = screen->frame().size();
            QPointer<Window> target = w;
            DispatchQueue::main().async([target, size] {
                if (target) target->setFrame(sampleDataWindowFrame(size), true);
            });
        }
    }

    // The orientation item shows the other orientation.
    followTimelineOrientation();
}

void MainWindowController::buildDateRangeStreams()
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    CustomizedDateRangePickerView* picker = dateRangePicker.data();

    // The initial value; the formatter; the picker shows it.
    std::optional<std::pair<quint64, qint64>> pending;
    if (const auto range = pendingMainWindowDateRange()) pending = std::make_pair(range->unit, range->offset);
    const DateRangePickerValue initial =
        initialDateRange(pending, preferences.getData(dateRangeKey), int(preferences.hourShift()));
    DateRangePickerDateFormatter formatter = picker->dateFormatter();
    formatter.setLocalizedDateFormatFromTemplate(QStringLiteral("EEE dd MMM y"));
    picker->setDateFormatter(formatter);
    picker->setDateRange(initial);

    // Every value the picker sends, the initial one first.
    QPointer<CustomizedDateRangePickerView> guard(picker);
    pickerDateRange = signalEvents(static_cast<DateRangePickerView*>(picker), &DateRangePickerView::actionSent)
                          .compactMap([guard](const rx::Unit&) {
                              return guard ? guard->dateRange() : std::optional<DateRangePickerValue>();
                          })
                          .startWith(initial)
                          .markAsHavingNoDependencies();

    // Before anything else sees a value, work for a different range is
    // cancelled; every value is stored.
    pickerDateRange
        .subscribe(rx::weakly(this, [](MainWindowController& self, const DateRangePickerValue& value) {
            if (self.m_lastPickerValue != value) self.backgroundQueue.cancelAllOperations();
            self.m_lastPickerValue = value;
            MainAppPreferences::sharedInstance().set(QVariant(value.encoded()), dateRangeKey);
        }))
        .disposed(disposeBag);

    // Whole shifted days, again each time the window becomes key (so
    // that today follows midnight).
    dateRange = rx::combineLatest(rx::withoutDebouncingDependentUpdates, pickerDateRange,
                                  windowDidBecomeKeySubject.asObservable().startWith(rx::unit),
                                  hourShift.catchAndReturn(0))
                    .map([](const DateRangePickerValue& value, const rx::Unit&, qint64 shift) {
                        return windowDateRange(value, int(shift));
                    })
                    .distinctUntilChanged()
                    .markAsHavingNoDependencies()
                    .share(1, rx::ShareScope::whileConnected);
}

void MainWindowController::buildHeaderAndSectionStreams(MainWindowContentViewController& content, qint64 displayCount)
{
    // The header and the batch preview (shown dashed on the timeline).
    auto* header = new ProjectAndTimeHeaderView;
    headerView = DashboardSection::retainView(header);
    m_headerWidget = header;
    const rx::Observable<std::vector<GroupingListElement>> selectedProjects = selectedElements(projectGroupingList);
    // The holders themselves (shared snapshots, never copied lists).
    const auto appActivities = content.activityList->filteredAppActivities().map(
        [](const FilteredTimelineHolder<AppActivityWithStrings>& holder) { return holder.effective(); });
    const rx::Observable<TaskActivitiesHolder> taskActivities = unfilteredActivityList->normalTaskActivities();
    const rx::Observable<std::optional<BatchCreateTaskPreviewFactory::Preview>> batchPreview =
        BatchCreateTaskPreviewFactory::previewObservable(selectedProjects, appActivities, taskActivities, dateRange,
                                                         backgroundQueue)
            .share(1, rx::ShareScope::whileConnected);
    content.timelineDataSource->connectBatchCreateTaskPreviewObservable(batchPreview);

    // The header follows the current layout.
    const rx::Observable<std::shared_ptr<MainWindowLayout>> layouts = content.layoutVariable.asObservable();
    const auto visibleTotal =
        layouts.filter([](const std::shared_ptr<MainWindowLayout>& layout) { return layout != nullptr; })
            .flatMapLatest([](const std::shared_ptr<MainWindowLayout>& layout) {
                return layout->totalVisibleDurationObservable().map([](const TotalVisibleDuration& total) {
                    return ProjectAndTimeHeaderView::VisibleTotal{total.duration, total.includedActivityTypes};
                });
            })
            .share(1, rx::ShareScope::whileConnected);
    header->prepare(db, visibleTotal, selectedProjects, dateRange, timeFilter,
                    content.dateRangesForSelectedActivities.asObservable(),
                    layouts.map([](const std::shared_ptr<MainWindowLayout>& layout) {
                        return layout && layout->batchCreateTaskPreviewEnabled();
                    }),
                    batchPreview,
                    layouts.map([](const std::shared_ptr<MainWindowLayout>& layout) {
                        return QPointer<QWidget>(layout ? layout->accessoryView() : nullptr);
                    }),
                    &content, backgroundQueue);

    // The visible totals.
    derivedValues = std::make_unique<ActivityListDerivedValues>(*content.activityList, backgroundQueue);

    // The no-data view: a centred label in a plain container.
    auto* container = new QWidget;
    auto* label = new TextFieldWithLinkSupport(container);
    convertToLabelStyle(label);
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(container);
    layout->addWidget(label, 0, Qt::AlignCenter);
    m_noDataLabel = label;
    const DashboardSection::ViewPointer noDataView = DashboardSection::retainView(container);

    // Why there is nothing to show.
    const rx::Observable<std::optional<DateRangeHolder>> completeTimelineRange =
        content.timelineDataSource->completeTimeline().asObservable().map(
            [](const std::optional<CompleteTimeline>& timeline) {
                return timeline ? std::optional<DateRangeHolder>(timeline->dateRange()) : std::nullopt;
            });
    rx::Observable<std::optional<NoDataExplanation>> explanations =
        rx::combineLatest(rx::debounceDependentUpdates, completeTimelineRange, searchQuery,
                          predicateForSelectedElements(filterGroupingList),
                          predicateForSelectedElements(projectGroupingList),
                          rx::Observable<DeviceFilter>::just(DeviceFilter()), derivedValues->total(), timeFilter)
            .map(&NoDataExplanations::explanation);
    if (displayCount > 1) explanations = explanations.startWith(std::optional<NoDataExplanation>());
    QPointer<TextFieldWithLinkSupport> labelGuard(label);
    const rx::Observable<DashboardSection::ViewPointer> noDataViewStream =
        explanations.distinctUntilChanged()
            .map([labelGuard, noDataView](const std::optional<NoDataExplanation>& explanation) {
                if (!labelGuard || !noDataView) return DashboardSection::ViewPointer();
                QWidget* view = NoDataExplanations::view(NoDataExplanations::text(explanation), *labelGuard, *noDataView);
                return view ? noDataView : DashboardSection::ViewPointer();
            })
            .share(1, rx::ShareScope::always);

    // The sections the layouts show without data, and the welcome screen.
    auto sameSections = [](const OptionalDashboardSections& a, const OptionalDashboardSections& b) { return a == b; };
    const DashboardSection::ViewPointer headerPointer = headerView;
    noDataSectionsWithoutHeader =
        noDataViewStream.map([](const DashboardSection::ViewPointer& view) { return DashboardSection::fullAreaSections(view); })
            .distinctUntilChanged(sameSections)
            .share(1, rx::ShareScope::always);
    noDataSectionsWithHeader = noDataViewStream
                                   .map([headerPointer](const DashboardSection::ViewPointer& view) {
                                       return DashboardSection::fullAreaSections(view, headerPointer);
                                   })
                                   .distinctUntilChanged(sameSections)
                                   .share(1, rx::ShareScope::always);
    welcomeSections = WelcomeLayout::observable()
                          .map([](const std::shared_ptr<WelcomeView>& view) {
                              return DashboardSection::fullAreaSections(
                                  WelcomeLayout::isAlive(view) ? DashboardSection::ViewPointer(view) : nullptr);
                          })
                          .distinctUntilChanged(sameSections)
                          .share(1, rx::ShareScope::always);
    noDataSectionsWithoutHeader.subscribe().disposed(disposeBag);
    noDataSectionsWithHeader.subscribe().disposed(disposeBag);
    welcomeSections.subscribe().disposed(disposeBag);
}

void MainWindowController::prepareLayouts()
{
    MainWindowContentViewController* content = mainWindowContentViewController();
    Window* w = windowIfLoaded();
    if (!w) qFatal("MainWindowController: the window is missing");
    const auto projects = selectedElements(projectGroupingList);
    const DashboardSection::ViewPointer header = headerView;
    overviewLayout->prepare(db, this, dateRange, content->activityList.get(), unfilteredActivityList.get(), projects,
                            noDataSectionsWithoutHeader, w, backgroundQueue);
    detailLayout->prepare(db, dateRange, content->activityList.get(), content->timelineDataSource.get(),
                          unfilteredActivityList.get(), projects,
                          activityDurationThreshold, header, noDataSectionsWithHeader, welcomeSections, w,
                          backgroundQueue);
    reportsLayout->prepare(db, dateRange, pickerDateRange, content->activityList.get(), unfilteredActivityList.get(),
                           activityDurationThreshold, projects, header, noDataSectionsWithHeader, backgroundQueue);
    if (const auto& wrapper = teamsLayout->controller())
        wrapper->teamsLayoutController()->prepare(db, teamsLayout->active.asObservable());
}

void MainWindowController::followTimelineOrientation()
{
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content) return;
    content->timelineOrientation.distinctUntilChanged()
        .subscribe(rx::weakly(this, [](MainWindowController& self, NSView::Orientation orientation) {
            if (!self.toggleTimelineOrientationItem) return;
            self.toggleTimelineOrientationItem->setImage(SystemSymbols::image(
                orientation == NSView::Orientation::vertical ? QStringLiteral("timeline.orientation.horizontal")
                                 : QStringLiteral("timeline.orientation.vertical"),
                self.toggleTimelineOrientationItem->label()));
        }))
        .disposed(disposeBag);
}

void MainWindowController::finishPreparingData(int maximumRounds)
{
    // Each round lets the queues finish and the main thread take their
    // results, which may queue the next stage (activities, then their
    // filtering, then the timeline).
    for (int round = 0; round < maximumRounds; ++round) {
        backgroundQueue.waitUntilAllOperationsAreFinished();
        prefetchQueue.waitUntilAllOperationsAreFinished();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (!backgroundQueue.hasUnfinishedOperations() && !prefetchQueue.hasUnfinishedOperations()) {
            QCoreApplication::processEvents();
            if (!backgroundQueue.hasUnfinishedOperations() && !prefetchQueue.hasUnfinishedOperations()) return;
        }
    }
}

// ---- Window delegate ----

void MainWindowController::windowDidBecomeKey(const Notification&)
{
    AnalyticsWrapper::logEvent(QStringLiteral("Marlune.Interaction.windowDidBecomeKey"));
    windowDidBecomeKeySubject.onNext(rx::unit);
    updateScreenDurationTracking();
}

void MainWindowController::windowDidResignKey(const Notification&)
{
    updateScreenDurationTracking();
}

// ---- Toolbar ----

std::shared_ptr<ToolbarItem> MainWindowController::toolbarItemForIdentifier(Toolbar&, const QString& identifier, bool)
{
    if (identifier == dateRangePickerItemIdentifier) return dateRangePickerItem;
    if (identifier == newProjectItemIdentifier) return newProjectItem;
    if (identifier == progressIndicatorItemIdentifier) return progressIndicatorItem;
    if (identifier == timelineOrientationToggleItemIdentifier) return toggleTimelineOrientationItem;
    if (identifier == searchItemIdentifier) return searchItem;
    if (identifier == addTaskActivityItemIdentifier) return addTaskActivityItem;
    if (identifier == startTaskActivityItemIdentifier) return startTaskActivityItem;
    if (identifier == showFiltersItemIdentifier) return showFiltersItem;
    return nullptr;
}

QStringList MainWindowController::toolbarDefaultItemIdentifiers(Toolbar&)
{
    return {newProjectItemIdentifier,         QString(ToolbarFlexibleSpaceItemIdentifier),
            dateRangePickerItemIdentifier,    QString(ToolbarFlexibleSpaceItemIdentifier),
            progressIndicatorItemIdentifier,  timelineOrientationToggleItemIdentifier,
            addTaskActivityItemIdentifier,    startTaskActivityItemIdentifier,
            showFiltersItemIdentifier,        searchItemIdentifier};
}

// ---- Storyboard ----

void registerMainWindowStoryboard()
{
    Storyboard::registerScene(
        MainWindowController::storyboardName(), MainWindowController::storyboardIdentifier(),
        [](Storyboard&) -> std::shared_ptr<Responder> {
            auto controller = std::make_shared<MainWindowController>();
            auto* window = new Window;
            window->setTitle(QStringLiteral("Halvik"));
            window->setContentMinSize(QSize(640, 420));
            window->resize(defaultWindowSize);
            controller->setWindow(window);
            window->setDelegate(controller.get());

            // The toolbar's items and their outlets.
            auto* picker = new CustomizedDateRangePickerView;
            controller->dateRangePicker = picker;
            controller->dateRangePickerItem =
                std::make_shared<ToolbarItem>(MainWindowController::dateRangePickerItemIdentifier);
            controller->dateRangePickerItem->setLabel(
                L("Date Range", "Main Window: Label of the toolbar item that picks the date range."));
            controller->dateRangePickerItem->setView(picker);

            const QString newProjectLabel = L("New Project", "Main Window: Label of the toolbar item that creates a project.");
            auto* newProject = Button::buttonWithTitle(newProjectLabel, controller.get(), "addProject:");
            newProject->setImage(SystemSymbols::image(QStringLiteral("folder.badge.plus"), newProjectLabel));
            controller->newProjectButton = newProject;
            controller->newProjectItem = std::make_shared<ToolbarItem>(MainWindowController::newProjectItemIdentifier);
            controller->newProjectItem->setLabel(newProjectLabel);
            controller->newProjectItem->setToolTip(newProjectLabel);
            controller->newProjectItem->setImage(newProject->image());
            controller->newProjectItem->setTarget(controller.get());
            controller->newProjectItem->setAction("addProject:");
            controller->newProjectItem->setView(newProject);

            auto* spinner = new ProgressIndicator;
            spinner->setIndicatorStyle(ProgressIndicatorStyle::spinning);
            spinner->setDisplayedWhenStopped(false);
            controller->progressIndicator = spinner;
            controller->progressIndicatorItem =
                std::make_shared<ToolbarItem>(MainWindowController::progressIndicatorItemIdentifier);
            controller->progressIndicatorItem->setView(spinner);

            const QString orientationLabel =
                L("Timeline Orientation", "Main Window: Label of the toolbar item that switches the timeline's orientation.");
            controller->toggleTimelineOrientationItem =
                std::make_shared<ToolbarItem>(MainWindowController::timelineOrientationToggleItemIdentifier);
            controller->toggleTimelineOrientationItem->setLabel(orientationLabel);
            controller->toggleTimelineOrientationItem->setToolTip(orientationLabel);
            controller->toggleTimelineOrientationItem->setTarget(controller.get());
            controller->toggleTimelineOrientationItem->setAction("toggleTimelineOrientation:");
            // Replaced by the orientation the window loads with.
            controller->toggleTimelineOrientationItem->setImage(
                SystemSymbols::image(QStringLiteral("timeline.orientation.vertical"), orientationLabel));

            MainWindowToolbar::installTimerAndFilterItems(*controller);

            controller->searchItem = std::make_shared<SearchToolbarItem>(MainWindowController::searchItemIdentifier);
            controller->searchItem->setLabel(L("Search", "Main Window: Label of the toolbar's search field."));

            auto toolbar = std::make_shared<Toolbar>(QStringLiteral("MainWindowToolbar"));
            toolbar->setDelegate(controller.get());
            window->setToolbar(toolbar);

            auto content = std::make_shared<MainWindowContentViewController>();
            controller->setContentViewController(
                std::make_shared<SidebarViewController>(std::make_shared<SidebarContentController>(), content));
            // Popovers anchored at the content (the filter list opened from
            // the menu) stand above it, as at an unflipped view.
            if (QWidget* contentView = window->contentView()) setFlipped(contentView, false);
            return controller;
        });
}

// ---- Screenshots ----

namespace {

QImage renderMainWindow()
{
    registerMainWindowStoryboard();
    auto controller = Storyboard::named(MainWindowController::storyboardName())
                          .instantiateController<MainWindowController>(MainWindowController::storyboardIdentifier());
    if (!controller) return QImage();
    Window* window = controller->window();
    window->makeKeyAndOrderFront();
    controller->finishPreparingData();
    const QImage image = screenshots::grab(window, defaultWindowSize);
    window->close();
    return image;
}

}  // namespace

void registerMainWindowScreenshots()
{
    screenshots::add(QStringLiteral("main-window"), [](const screenshots::Context&) { return renderMainWindow(); }, true);
    screenshots::add(QStringLiteral("main-window-empty"), [](const screenshots::Context&) {
        // The same window without a database.
        const auto wrapper = DatabaseWrapper::sharedInstance();
        DatabaseWrapper::setSharedInstance(nullptr);
        QImage image = renderMainWindow();
        DatabaseWrapper::setSharedInstance(wrapper);
        return image;
    }, true);
}
