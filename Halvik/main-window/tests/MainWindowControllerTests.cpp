#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/TimeRecapNotifier.h"
#include "appkit/ProgressIndicator.h"
#include "appkit/SearchToolbarItem.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "dashboard-grid/DashboardSection.h"
#include "main-window/DetailLayout.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"
#include "shell/ShellAdapters.h"
#include "main-window/OverviewLayout.h"
#include "main-window/ReportsLayout.h"
#include "shell/URLCommands.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

const QTimeZone berlin("Europe/Berlin");

double seconds(const QDateTime& dateTime)
{
    return ReferenceDate::secondsSinceReferenceDate(dateTime);
}

QDateTime berlinTime(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), berlin);
}

int loggedCount(const QString& event, const QString& attribute = QString())
{
    QFile file(AnalyticsWrapper::logFilePath());
    if (!file.open(QIODevice::ReadOnly)) return 0;
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains(event.toUtf8()) && (attribute.isEmpty() || line.contains(attribute.toUtf8()))) ++count;
    return count;
}

class MainWindowControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The local zone of these tests: its clocks change on 29 March and
        // 25 October 2026.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void SetUp() override
    {
        ASSERT_EQ(QTimeZone::systemTimeZone().id(), QByteArray("Europe/Berlin"));
        // Saturday 28 March 2026, 23:30 in Berlin: the next day has 23 hours.
        scheduler = std::make_shared<VirtualScheduler>(berlinTime(2026, 3, 28, 23, 30).toSecsSinceEpoch());
        Scheduler::install(scheduler);
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        for (const QString& key : {MainWindowController::dateRangeKey, MainWindowController::mainWindowDisplayCountKey})
            preferences.removeObject(key);
        preferences.setHourShift(0);
        preferences.setTimelineOrientation(0);
        resetPendingMainWindowDateRangeForTesting();
        AnalyticsWrapper::resetForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
        registerMainWindowStoryboard();
    }

    void TearDown() override
    {
        controller.reset();
        DatabaseWrapper::resetForTesting();
        scheduler->drain(5);
        Storyboard::resetForTesting();
        resetPendingMainWindowDateRangeForTesting();
        Scheduler::reset();
    }

    void openDatabase()
    {
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("main-window-%1.sqlite").arg(++counter));
        DatabaseWrapper::setSharedInstance(
            std::make_shared<DatabaseWrapper>(PotentiallyMutableDatabase::open(configuration)));
    }

    // The window as the application delegate makes it; its queued work done.
    MainWindowController& load()
    {
        controller.reset();
        controller = Storyboard::named(MainWindowController::storyboardName())
                         .instantiateController<MainWindowController>(MainWindowController::storyboardIdentifier());
        EXPECT_TRUE(controller);
        scheduler->drain(2);
        return *controller;
    }

    std::optional<DateRangePickerValue> storedRange() const
    {
        const auto data = MainAppPreferences::sharedInstance().getData(MainWindowController::dateRangeKey);
        return data ? DateRangePickerValue::decoded(*data) : std::nullopt;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<MainWindowController> controller;
};

TEST_F(MainWindowControllerTest, WithoutADatabaseTheDisplayIsCountedAndTheMainAreaSaysWhy)
{
    for (qint64 expected : {1, 2}) {
        MainWindowController& window = load();
        EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(MainWindowController::mainWindowDisplayCountKey), expected);
        EXPECT_FALSE(window.isPrepared());
        ASSERT_NE(window.mainWindowContentViewController(), nullptr);
        EXPECT_EQ(window.mainWindowContentViewController()->message(),
                  QStringLiteral("The time database could not be opened."));
        EXPECT_FALSE(window.mainWindowContentViewController()->isPrepared());
        EXPECT_FALSE(storedRange());
    }
    // A window without its content controller (built in code) stops as early.
    MainWindowController bare;
    ASSERT_NE(bare.window(), nullptr);
    EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(MainWindowController::mainWindowDisplayCountKey), 3);
    EXPECT_FALSE(bare.isPrepared());
}

TEST_F(MainWindowControllerTest, TheInitialRangeComesFromTheURLThenTheStoredValueThenToday)
{
    const auto lastWeek = DateRangePickerValue::calendarUnit(CalendarUnit::weekOfYear, -1, 0);
    const auto custom = DateRangePickerValue::custom(seconds(berlinTime(2026, 1, 5, 0)), seconds(berlinTime(2026, 1, 9, 0)), 3);
    struct Case {
        const char* name;
        std::optional<std::pair<quint64, qint64>> pending;
        std::optional<QByteArray> stored;
        int hourShift;
        DateRangePickerValue expected;
    };
    const std::vector<Case> cases = {
        {"nothing: today", std::nullopt, std::nullopt, 4, DateRangePickerValue::today(4)},
        {"stored", std::nullopt, lastWeek.encoded(), 4, lastWeek},
        {"stored custom keeps its own shift", std::nullopt, custom.encoded(), 0, custom},
        {"undecodable: today", std::nullopt, QByteArray("{\"version\":1,\"form\":9}"), 2, DateRangePickerValue::today(2)},
        {"not JSON: today", std::nullopt, QByteArray("\x01\x02", 2), 0, DateRangePickerValue::today(0)},
        {"pending wins over stored", std::make_pair(quint64(4), qint64(-2)), lastWeek.encoded(), 4,
         DateRangePickerValue::calendarUnit(CalendarUnit::year, -2, 4)},
        {"pending day", std::make_pair(quint64(16), qint64(0)), std::nullopt, 0, DateRangePickerValue::today(0)},
        {"pending unknown unit: stored", std::make_pair(quint64(3), qint64(0)), lastWeek.encoded(), 0, lastWeek},
        {"pending offset out of bounds: today", std::make_pair(quint64(16), qint64(99999999)), std::nullopt, 1,
         DateRangePickerValue::today(1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindowController::initialDateRange(c.pending, c.stored, c.hourShift), c.expected) << c.name;
}

TEST_F(MainWindowControllerTest, TheInitialRangeIsShownAndStoredAtOnce)
{
    openDatabase();
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    preferences.setHourShift(4);

    // First launch: today with the hour shift.
    MainWindowController& first = load();
    ASSERT_TRUE(first.isPrepared());
    EXPECT_EQ(first.dateRangePicker->dateRange(), DateRangePickerValue::today(4));
    EXPECT_EQ(storedRange(), DateRangePickerValue::today(4));
    EXPECT_EQ(MainAppPreferences::sharedInstance().getInt(MainWindowController::mainWindowDisplayCountKey), 1);

    // A picked range is stored and comes back next time.
    const auto pastWeek = DateRangePickerValue::pastDays(7, 4);
    first.dateRangePicker->pick(pastWeek);
    EXPECT_EQ(storedRange(), pastWeek);
    EXPECT_EQ(load().dateRangePicker->dateRange(), pastWeek);

    // A URL's range replaces it, shown and stored at once.
    GetURLCommand::handleGetURL(TimeRecapNotifier::showRecapURL + QStringLiteral("?unit=8&offset=-1"));
    ASSERT_TRUE(pendingMainWindowDateRange());
    EXPECT_EQ(load().dateRangePicker->dateRange(), DateRangePickerValue::calendarUnit(CalendarUnit::month, -1, 4));
    EXPECT_EQ(storedRange(), DateRangePickerValue::calendarUnit(CalendarUnit::month, -1, 4));

    // Data the picker cannot read: today.
    resetPendingMainWindowDateRangeForTesting();
    preferences.set(QVariant(QByteArray("garbage")), MainWindowController::dateRangeKey);
    EXPECT_EQ(load().dateRangePicker->dateRange(), DateRangePickerValue::today(4));
    EXPECT_EQ(storedRange(), DateRangePickerValue::today(4));
}

TEST_F(MainWindowControllerTest, AnOpenWindowShowsALinkedRangeAtOnceAndIgnoresOneItCannotShow)
{
    openDatabase();
    MainAppPreferences::sharedInstance().setHourShift(4);
    MainWindowController& window = load();
    ASSERT_TRUE(window.isPrepared());
    int sent = 0;
    QObject::connect(window.dateRangePicker.data(), &DateRangePickerView::actionSent, [&sent] { ++sent; });

    MainWindowShellAdapter adapter(window);
    EXPECT_TRUE(adapter.setPickerDateRange({-1, 8, 4}));
    EXPECT_EQ(window.dateRangePicker->dateRange(), DateRangePickerValue::calendarUnit(CalendarUnit::month, -1, 4));
    EXPECT_EQ(storedRange(), DateRangePickerValue::calendarUnit(CalendarUnit::month, -1, 4));
    EXPECT_EQ(sent, 1);

    // An unknown unit or an offset beyond the picker's reach changes nothing.
    EXPECT_FALSE(adapter.setPickerDateRange({0, 3, 4}));
    EXPECT_FALSE(adapter.setPickerDateRange({40000, 16, 4}));
    EXPECT_EQ(window.dateRangePicker->dateRange(), DateRangePickerValue::calendarUnit(CalendarUnit::month, -1, 4));
    EXPECT_EQ(sent, 1);
}

TEST_F(MainWindowControllerTest, OnlyANewRangeCancelsTheQueuedWorkAndItDoesSoBeforeTheViewModelsSeeIt)
{
    openDatabase();
    MainWindowController& window = load();
    ASSERT_TRUE(window.isPrepared());

    struct Delivery {
        DateRangeHolder range;
        bool workCancelled;
    };
    std::vector<Delivery> deliveries;
    std::shared_ptr<Operation> work;
    rx::DisposeBag bag;
    window.dateRange
        .subscribe([&](const DateRangeHolder& range) { deliveries.push_back({range, work && work->isCancelled()}); })
        .disposed(bag);
    ASSERT_EQ(deliveries.size(), 1u);  // the replayed current range

    window.backgroundQueue.setSuspended(true);
    work = window.backgroundQueue.addOperation([] {});

    // The shown range again (the arrows back and forth, the same preset):
    // the work for it stays, and the value is still stored.
    MainAppPreferences::sharedInstance().removeObject(MainWindowController::dateRangeKey);
    window.dateRangePicker->pick(DateRangePickerValue::today(0));
    EXPECT_FALSE(work->isCancelled());
    EXPECT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(storedRange(), DateRangePickerValue::today(0));

    // Another range: cancelled before the new range reaches anyone.
    window.dateRangePicker->pick(DateRangePickerValue::pastDays(3, 0));
    EXPECT_TRUE(work->isCancelled());
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_TRUE(deliveries[1].workCancelled);
    EXPECT_EQ(deliveries[1].range,
              DateRangeHolder(seconds(berlinTime(2026, 3, 26, 0)), seconds(berlinTime(2026, 3, 29, 0))));
    EXPECT_EQ(storedRange(), DateRangePickerValue::pastDays(3, 0));

    // Setting the range (as the menu commands do) counts like a pick.
    auto more = window.backgroundQueue.addOperation([] {});
    window.dateRangePicker->setDateRange(DateRangePickerValue::pastDays(3, 0));
    EXPECT_FALSE(more->isCancelled());
    window.dateRangePicker->setDateRange(DateRangePickerValue::today(0));
    EXPECT_TRUE(more->isCancelled());
    EXPECT_EQ(deliveries.size(), 3u);
    window.backgroundQueue.setSuspended(false);
}

TEST_F(MainWindowControllerTest, TodayFollowsMidnightWhenTheWindowBecomesKey)
{
    openDatabase();
    MainWindowController& window = load();
    Window* w = window.window();
    w->makeKeyAndOrderFront();
    std::vector<DateRangeHolder> ranges;
    rx::DisposeBag bag;
    window.dateRange.subscribe([&](const DateRangeHolder& range) { ranges.push_back(range); }).disposed(bag);
    const DateRangeHolder saturday(seconds(berlinTime(2026, 3, 28, 0)), seconds(berlinTime(2026, 3, 29, 0)));
    ASSERT_EQ(ranges, std::vector<DateRangeHolder>{saturday});

    // Past midnight nothing moves until the user comes back to the window.
    scheduler->advanceWallClock(3600);
    EXPECT_EQ(ranges.size(), 1u);
    w->orderOut();
    w->makeKeyAndOrderFront();
    // Sunday, the 23-hour day.
    const DateRangeHolder sunday(seconds(berlinTime(2026, 3, 29, 0)), seconds(berlinTime(2026, 3, 30, 0)));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1], sunday);
    EXPECT_EQ(ranges[1].duration(), 23 * 3600);

    // Becoming key again the same day passes nothing on.
    w->orderOut();
    w->makeKeyAndOrderFront();
    EXPECT_EQ(ranges.size(), 2u);
}

TEST_F(MainWindowControllerTest, TheWindowRangeIsWholeShiftedDaysAcrossClockChanges)
{
    struct Case {
        const char* name;
        DateRangePickerValue value;
        int hourShift;
        QDateTime start;
        QDateTime end;
    };
    // Sunday 29 March 2026 lacks 02:00-03:00; Sunday 25 October repeats it.
    const std::vector<Case> cases = {
        {"spring day", DateRangePickerValue::customDays(QDate(2026, 3, 29), QDate(2026, 3, 29)), 0,
         berlinTime(2026, 3, 29, 0), berlinTime(2026, 3, 30, 0)},
        {"spring day shifted", DateRangePickerValue::customDays(QDate(2026, 3, 29), QDate(2026, 3, 29), 4), 4,
         berlinTime(2026, 3, 29, 4), berlinTime(2026, 3, 30, 4)},
        {"autumn day", DateRangePickerValue::customDays(QDate(2026, 10, 25), QDate(2026, 10, 25)), 0,
         berlinTime(2026, 10, 25, 0), berlinTime(2026, 10, 26, 0)},
        {"autumn two days shifted", DateRangePickerValue::customDays(QDate(2026, 10, 24), QDate(2026, 10, 25), 4), 4,
         berlinTime(2026, 10, 24, 4), berlinTime(2026, 10, 26, 4)},
        // An end before the shift hour belongs to the day before.
        {"end before the shift hour", DateRangePickerValue::custom(seconds(berlinTime(2026, 6, 1, 10)), seconds(berlinTime(2026, 6, 3, 2)), 4),
         4, berlinTime(2026, 6, 1, 4), berlinTime(2026, 6, 3, 4)},
        // A start inside the day is taken back to the day's start.
        {"mid-day start", DateRangePickerValue::custom(seconds(berlinTime(2026, 6, 1, 10)), seconds(berlinTime(2026, 6, 1, 12)), 0),
         0, berlinTime(2026, 6, 1, 0), berlinTime(2026, 6, 2, 0)},
        {"today", DateRangePickerValue::today(0), 0, berlinTime(2026, 3, 28, 0), berlinTime(2026, 3, 29, 0)},
        {"past two days", DateRangePickerValue::pastDays(2, 0), 0, berlinTime(2026, 3, 27, 0), berlinTime(2026, 3, 29, 0)},
    };
    for (const Case& c : cases) {
        const DateRangeHolder range = MainWindowController::windowDateRange(c.value, c.hourShift);
        EXPECT_EQ(range, DateRangeHolder(seconds(c.start), seconds(c.end))) << c.name;
    }
    const double spring = MainWindowController::windowDateRange(cases[0].value, 0).duration();
    const double autumn = MainWindowController::windowDateRange(cases[2].value, 0).duration();
    EXPECT_EQ(spring, 23 * 3600);
    EXPECT_EQ(autumn, 25 * 3600);
}

TEST_F(MainWindowControllerTest, TheSpinnerIgnoresShortWorkAndShortGaps)
{
    rx::PublishSubject<bool> busy;
    std::vector<std::pair<double, bool>> shown;
    const double start = scheduler->clock().uptime();
    rx::DisposeBag bag;
    MainWindowController::progressIndicatorAnimation(busy)
        .subscribe([&](bool animate) { shown.emplace_back(scheduler->clock().uptime() - start, animate); })
        .disposed(bag);

    // 150 ms of work: never shown.
    busy.onNext(true);
    scheduler->advance(0.15);
    busy.onNext(false);
    scheduler->advance(1);
    EXPECT_EQ(shown, (std::vector<std::pair<double, bool>>{{0.25, false}}));

    // Long work shows at 200 ms; an 80 ms gap does not stop it; it stops
    // 100 ms after the work ended.
    shown.clear();
    const double t0 = scheduler->clock().uptime() - start;
    busy.onNext(true);
    scheduler->advance(0.5);
    busy.onNext(false);
    scheduler->advance(0.08);
    busy.onNext(true);
    busy.onNext(true);  // repeats change nothing
    scheduler->advance(0.5);
    busy.onNext(false);
    scheduler->advance(0.5);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].first - t0, 0.2, 1e-6);
    EXPECT_TRUE(shown[0].second);
    EXPECT_NEAR(shown[1].first - t0, 0.5 + 0.08 + 0.5 + 0.1, 1e-6);
    EXPECT_FALSE(shown[1].second);
}

TEST_F(MainWindowControllerTest, TheToolbarSpinnerFollowsTheBackgroundQueue)
{
    openDatabase();
    MainWindowController& window = load();
    ASSERT_TRUE(window.progressIndicator);
    EXPECT_FALSE(window.progressIndicator->isAnimating());

    auto runFor = [&](double seconds) {
        bool everAnimated = false;
        for (double t = 0; t < seconds; t += 0.01) {
            scheduler->advance(0.01);
            everAnimated = everAnimated || window.progressIndicator->isAnimating();
        }
        return everAnimated;
    };

    // 150 ms of queued work.
    window.backgroundQueue.setSuspended(true);
    window.backgroundQueue.addOperation([] {});
    EXPECT_FALSE(runFor(0.15));
    window.backgroundQueue.setSuspended(false);
    scheduler->runUntilIdle();
    EXPECT_FALSE(runFor(1));

    // Work for 300 ms, a gap of 80 ms, work again.
    window.backgroundQueue.setSuspended(true);
    window.backgroundQueue.addOperation([] {});
    runFor(0.3);
    EXPECT_TRUE(window.progressIndicator->isAnimating());
    window.backgroundQueue.setSuspended(false);
    scheduler->runUntilIdle();
    runFor(0.08);
    window.backgroundQueue.setSuspended(true);
    window.backgroundQueue.addOperation([] {});
    scheduler->advance(0.05);
    EXPECT_TRUE(window.progressIndicator->isAnimating());
    window.backgroundQueue.setSuspended(false);
    scheduler->runUntilIdle();
    scheduler->advance(0.09);
    EXPECT_TRUE(window.progressIndicator->isAnimating());
    scheduler->advance(0.02);
    EXPECT_FALSE(window.progressIndicator->isAnimating());
}

TEST_F(MainWindowControllerTest, ScreenTimeIsTrackedForTheShownLayoutWhileTheWindowIsKey)
{
    openDatabase();
    MainWindowController& window = load();
    Window* w = window.window();
    const QString details = window.detailLayout->screenIdentifier();
    const QString event = ScreenDurationTracker::eventName;

    // Not key: nothing tracked.
    EXPECT_FALSE(window.screenDurationTracker);
    w->makeKeyAndOrderFront();
    ASSERT_TRUE(window.screenDurationTracker);
    EXPECT_EQ(window.screenDurationTracker->screenName(), details);
    EXPECT_TRUE(window.screenDurationTracker->isTracking());

    struct Step {
        const char* name;
        std::function<void()> action;
        std::optional<QString> tracked;  // the tracker's screen afterwards
        int loggedDetails;               // ended stretches of the Details screen so far
    };
    const std::vector<Step> steps = {
        {"the same state again changes nothing", [&] { window.updateScreenDurationTracking(); }, details, 0},
        {"another layout while key", [&] { window.selectLayout(MainWindowController::overview); },
         QStringLiteral("OverviewLayout"), 1},
        {"resigning key ends it", [&] { w->orderOut(); }, std::nullopt, 1},
        {"a layout change while not key tracks nothing", [&] { window.selectLayout(MainWindowController::details); },
         std::nullopt, 1},
        {"becoming key starts a new one", [&] { w->makeKeyAndOrderFront(); }, details, 1},
        {"the grouping mode is a new screen", [&] {
             window.detailLayout->modeSegment()->setSelectedSegment(DetailLayout::chronological);
             window.detailLayout->segmentSelected(window.detailLayout->modeSegment());
         },
         QStringLiteral("DetailLayout.ChronologicalGrouping"), 2},
    };
    for (const Step& step : steps) {
        scheduler->advance(30);
        step.action();
        if (step.tracked) {
            ASSERT_TRUE(window.screenDurationTracker) << step.name;
            EXPECT_EQ(window.screenDurationTracker->screenName(), *step.tracked) << step.name;
        } else {
            EXPECT_FALSE(window.screenDurationTracker) << step.name;
        }
        EXPECT_EQ(loggedCount(event, details), step.loggedDetails) << step.name;
    }
    EXPECT_EQ(loggedCount(event, QStringLiteral("\"OverviewLayout\"")), 1);
}

TEST_F(MainWindowControllerTest, SampleDataCentresAWindowOfFixedSizeOnTheMainScreen)
{
    EXPECT_EQ(MainWindowController::sampleDataWindowFrame(QSizeF(1440, 900)), QRectF(40, 67, 1360, 765));
    EXPECT_EQ(MainWindowController::sampleDataWindowFrame(QSizeF(1361, 766)), QRectF(0, 0, 1360, 765));
    // A smaller screen gives a negative origin; the window manager keeps
    // the window reachable.
    EXPECT_EQ(MainWindowController::sampleDataWindowFrame(QSizeF(1280, 800)), QRectF(-40, 17, 1360, 765));
}

TEST_F(MainWindowControllerTest, TheLoadedWindowHandsItsStreamsToTheContentAndTheLayouts)
{
    openDatabase();
    MainWindowController& window = load();
    ASSERT_TRUE(window.isPrepared());
    MainWindowContentViewController* content = window.mainWindowContentViewController();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->mainWindowController, &window);
    EXPECT_EQ(content->db, window.db);
    EXPECT_EQ(content->queueForLongRunningTasks, &window.backgroundQueue);
    ASSERT_TRUE(content->preparedInputs());
    EXPECT_EQ(content->preparedInputs()->unfilteredActivityList, window.unfilteredActivityList.get());
    EXPECT_EQ(content->preparedInputs()->projectGroupingList, window.projectGroupingList);
    EXPECT_EQ(content->preparedInputs()->filterGroupingList, window.filterGroupingList);
    EXPECT_EQ(content->currentDateRange.value(),
              DateRangeHolder(seconds(berlinTime(2026, 3, 28, 0)), seconds(berlinTime(2026, 3, 29, 0))));
    EXPECT_TRUE(window.overviewLayout->isPrepared());
    EXPECT_TRUE(window.detailLayout->isPrepared());
    EXPECT_TRUE(window.reportsLayout->isPrepared());
    EXPECT_EQ(content->layout(), std::shared_ptr<MainWindowLayout>(window.detailLayout));
    EXPECT_TRUE(window.detailLayout->active.value());
    EXPECT_EQ(window.selectedLayoutIndex(), MainWindowController::details);
    EXPECT_EQ(window.backgroundQueue.name(), QStringLiteral("Data processing queue"));
    EXPECT_EQ(window.prefetchQueue.name(), QStringLiteral("Data prefetching queue"));
    EXPECT_EQ(window.backgroundQueue.qualityOfService(), QualityOfService::UserInitiated);
    EXPECT_EQ(window.windowFrameAutosaveName(), QStringLiteral("MainWindowController"));
    EXPECT_FALSE(window.shouldCascadeWindows());
    EXPECT_EQ(window.window()->collectionBehavior() & 0x800, 0x800u);
    EXPECT_EQ(window.searchItem->preferredWidthForSearchField(), 200);

    // The search field's text reaches the search stream.
    std::vector<std::optional<QString>> queries;
    rx::DisposeBag bag;
    window.searchQuery.subscribe([&](const std::optional<QString>& q) { queries.push_back(q); }).disposed(bag);
    window.searchItem->searchField()->setText(QStringLiteral("mail"));
    emit window.searchItem->searchField()->searchTriggered(QStringLiteral("mail"));
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries.back(), QStringLiteral("mail"));

    // An empty database: the layouts get the no-data explanation, with the
    // header in the Details and Reports layouts' sections.
    std::optional<OptionalDashboardSections> withoutHeader;
    std::optional<OptionalDashboardSections> withHeader;
    window.noDataSectionsWithoutHeader.subscribe([&](const OptionalDashboardSections& s) { withoutHeader = s; }).disposed(bag);
    window.noDataSectionsWithHeader.subscribe([&](const OptionalDashboardSections& s) { withHeader = s; }).disposed(bag);
    scheduler->drain(2);
    ASSERT_TRUE(withoutHeader && *withoutHeader);
    ASSERT_EQ((*withoutHeader)->size(), 1u);
    EXPECT_EQ((**withoutHeader)[0].header, nullptr);
    ASSERT_TRUE(withHeader && *withHeader);
    EXPECT_EQ((**withHeader)[0].header, window.headerView);

    // The orientation item toggles the timeline; the choice is stored.
    ASSERT_TRUE(window.toggleTimelineOrientationItem);
    EXPECT_TRUE(window.toggleTimelineOrientationItem->sendAction());
    EXPECT_EQ(content->timelineOrientation.value(), NSView::Orientation::vertical);
    EXPECT_EQ(MainAppPreferences::sharedInstance().timelineOrientation(), 1);
    window.toggleTimelineOrientationItem->sendAction();
    EXPECT_EQ(MainAppPreferences::sharedInstance().timelineOrientation(), 0);

    // Switching layouts leaves exactly the new one active.
    window.selectLayout(MainWindowController::overview);
    EXPECT_TRUE(window.overviewLayout->active.value());
    EXPECT_FALSE(window.detailLayout->active.value());
    EXPECT_EQ(content->layoutVariable.value(), std::shared_ptr<MainWindowLayout>(window.overviewLayout));
}

}  // namespace
