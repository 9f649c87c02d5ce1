// The Overview layout: its chart modes and section, the widths and heights
// of its cells at every width and scale, the grouping of a date range and
// the user's pick, the focus it follows, its sections before and after
// preparing, the collapse preference and the productivity picture.

#include "main-window/OverviewLayout.h"

#include "dashboard-grid/DashboardViewController.h"

#include "HalvikUI/ActivityListViewModel.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "HalvikDatabase/Database.h"

#include "appkit/Window.h"
#include "foundation/OperationQueue.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using Item = DashboardSection::Item;

template <class T>
std::optional<T> latest(const rx::Observable<T>& observable)
{
    std::optional<T> value;
    observable.subscribe([&](const T& v) { value = v; }).dispose();
    return value;
}

// One chart mode stored for the scope (none: unset).
class ScopedChartMode {
public:
    explicit ScopedChartMode(const std::optional<QVariant>& value)
    {
        auto& preferences = MainAppPreferences::sharedInstance();
        if (value) preferences.set(*value, OverviewLayout::chartModeKey);
        else preferences.removeObject(OverviewLayout::chartModeKey);
    }
    ~ScopedChartMode() { MainAppPreferences::sharedInstance().removeObject(OverviewLayout::chartModeKey); }
};

DashboardViewController::SizingContext context(double width, double height, double scale)
{
    DashboardViewController::SizingContext c;
    c.availableWidth = width;
    c.containerHeight = height;
    c.scale = scale;
    return c;
}

}  // namespace

TEST(OverviewLayoutTest, TheChartModeChoosesTheFirstRow)
{
    using Mode = OverviewLayout::ChartMode;
    struct Case {
        const char* name;
        std::optional<QVariant> stored;
        Mode mode;
        size_t items;
    };
    const std::vector<Case> cases{
        {"unset", std::nullopt, Mode::manySmallCharts, 6},
        {"negative", QVariant(qint64(-1)), Mode::manySmallCharts, 6},
        {"0", QVariant(qint64(0)), Mode::oneSmallChart, 5},
        {"1", QVariant(qint64(1)), Mode::manySmallCharts, 6},
        {"2", QVariant(qint64(2)), Mode::oneLargeChart, 4},
        {"3", QVariant(qint64(3)), Mode::manySmallCharts, 6},
        {"text", QVariant(QStringLiteral("0")), Mode::manySmallCharts, 6},
    };
    for (const Case& c : cases) {
        ScopedChartMode stored(c.stored);
        OverviewLayout overview;
        EXPECT_EQ(overview.chartMode(), c.mode) << c.name;
        const DashboardSection& section = overview.firstSection();
        ASSERT_EQ(section.items.size(), c.items) << c.name;
        EXPECT_FALSE(section.header);
        for (const Item& item : section.items) EXPECT_FALSE(item.isFullWidth) << c.name;
        // The tiles first, the two list cards last.
        EXPECT_EQ(section.items.front().kind.kind(), Item::Kind::Case::simpleView) << c.name;
        EXPECT_EQ(section.items[c.items - 2].kind.controller(), std::shared_ptr<ViewController>(overview.perAppController()))
            << c.name;
        EXPECT_EQ(section.items.back().kind.controller(),
                  std::shared_ptr<ViewController>(overview.perProjectController()))
            << c.name;
        EXPECT_EQ(section.items[c.items - 3].kind.controller(),
                  std::shared_ptr<ViewController>(overview.largeChartController()))
            << c.name;
        // Built once: the same section every time it is asked for.
        EXPECT_EQ(&overview.firstSection(), &section);
    }
}

TEST(OverviewLayoutTest, TheFirstRowStaysOnOneLineAndTwoRowsFillTheHeight)
{
    for (const auto& stored : {QVariant(qint64(0)), QVariant(qint64(1)), QVariant(qint64(2))}) {
        ScopedChartMode mode(stored);
        OverviewLayout overview;
        const auto& items = overview.firstSection().items;
        const bool large = overview.chartMode() == OverviewLayout::ChartMode::oneLargeChart;
        for (double scale : {1.0, 2.0, 3.0}) {
            for (int w = 600; w <= 2400; ++w) {
                const double height = 765;
                const auto c = context(w, height, scale);
                // The first row: the tiles and small charts, with the large
                // chart from 900 (or always when it takes the row).
                const size_t firstRow = items.size() - (w >= 900 || large ? 2 : 3);
                double sum = 0;
                for (size_t i = 0; i < firstRow; ++i) sum += DashboardViewController::sizeForItem(items[i], c).width();
                ASSERT_LE(sum, w + 1e-6) << "mode " << stored.toInt() << " W " << w << " scale " << scale;
                ASSERT_GE(sum, w - 3 * items.size()) << "mode " << stored.toInt() << " W " << w << " scale " << scale;
                if (w >= 900) {
                    const double rows = DashboardViewController::sizeForItem(items[0], c).height() +
                                        DashboardViewController::sizeForItem(items.back(), c).height();
                    ASSERT_NEAR(rows, height, 2) << "W " << w << " scale " << scale;
                    const double cards = DashboardViewController::sizeForItem(items[items.size() - 2], c).width() +
                                         DashboardViewController::sizeForItem(items.back(), c).width();
                    ASSERT_LE(cards, w + 1e-6);
                }
            }
        }
    }
    // The widths of the edge cases at a whole scale.
    ScopedChartMode many(std::nullopt);
    OverviewLayout overview;
    const auto& items = overview.firstSection().items;
    const auto width = [&](size_t i, double w) { return DashboardViewController::sizeForItem(items[i], context(w, 800, 1)).width(); };
    EXPECT_EQ(width(0, 1200), 150);
    EXPECT_EQ(width(1, 1200), 225);
    EXPECT_EQ(width(3, 1200), 600);
    EXPECT_EQ(width(4, 1200), 600);
    EXPECT_EQ(width(1, 800), 325);
    EXPECT_EQ(width(3, 800), 800);
    EXPECT_EQ(width(5, 800), 800);
}

TEST(OverviewLayoutTest, TheGroupingFollowsTheCalendarDaysOfTheRange)
{
    const QTimeZone berlin("Europe/Berlin");
    const auto range = [&](QDate from, QDate to, QTime fromTime = QTime(0, 0), QTime toTime = QTime(0, 0)) {
        return DateRangeHolder(ReferenceDate::secondsSinceReferenceDate(QDateTime(from, fromTime, berlin)),
                               ReferenceDate::secondsSinceReferenceDate(QDateTime(to, toTime, berlin)));
    };
    const QDate day(2026, 3, 2);
    struct Case {
        const char* name;
        DateRangeHolder range;
        TimeGroupingMode mode;
    };
    const std::vector<Case> cases{
        {"inside a day", range(day, day, QTime(9, 0), QTime(17, 0)), TimeGroupingMode::hour},
        {"one day", range(day, day.addDays(1)), TimeGroupingMode::hour},
        {"two days", range(day, day.addDays(2)), TimeGroupingMode::day},
        {"eight days", range(day, day.addDays(8)), TimeGroupingMode::day},
        {"nine days", range(day, day.addDays(9)), TimeGroupingMode::week},
        {"35 days", range(day, day.addDays(35)), TimeGroupingMode::week},
        {"36 days", range(day, day.addDays(36)), TimeGroupingMode::month},
        {"a week over the change to summer time", range(QDate(2026, 3, 23), QDate(2026, 3, 30)), TimeGroupingMode::day},
        {"an invalid range", DateRangeHolder(10, 5), TimeGroupingMode::hour},
    };
    for (const Case& c : cases) EXPECT_EQ(timeGroupingModeForDateRange(c.range, berlin), c.mode) << c.name;
}

TEST(OverviewLayoutDeathTest, SectionsBeforePrepareStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OverviewLayout overview;
            overview.sections();
        },
        "Fatal error");
}

namespace {

// A prepared Overview over an empty database on virtual time.
class PreparedOverviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("overview-%1.sqlite").arg(++counter));
        db = PotentiallyMutableDatabase::open(configuration);
        ASSERT_TRUE(db);
        queue = std::make_unique<OperationQueue>(QStringLiteral("Data processing queue"));
        prefetch = std::make_unique<OperationQueue>(QStringLiteral("Prefetch"));
        const QDateTime start(QDate(2026, 3, 2), QTime(0, 0));
        dateRange = std::make_unique<rx::BehaviorRelay<DateRangeHolder>>(DateRangeHolder(
            ReferenceDate::secondsSinceReferenceDate(start), ReferenceDate::secondsSinceReferenceDate(start.addDays(1))));
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, dateRange->asObservable(), *queue, *prefetch);
        activityList = std::make_unique<ActivityListViewModel>();
        activityList->prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                              db->applicationsHolder().asObservable(),
                              rx::Observable<std::optional<QString>>::just(std::nullopt),
                              rx::Observable<std::optional<ActivityPredicate>>::just(std::nullopt),
                              rx::Observable<std::optional<ActivityPredicate>>::just(std::nullopt), *queue);
        activityList->prepareTimeFilter(rx::Observable<std::optional<DateRangeHolder>>::just(std::nullopt), *queue);
        window = std::make_unique<Window>();
    }
    void TearDown() override
    {
        overview.reset();
        window.reset();
        activityList.reset();
        unfiltered.reset();
        scheduler->drain(5);
        queue.reset();
        prefetch.reset();
        db.reset();
        Scheduler::reset();
        MainAppPreferences::sharedInstance().removeObject(OverviewLayout::collapseProjectsKey);
    }

    OverviewLayout& prepare()
    {
        overview = std::make_unique<OverviewLayout>();
        overview->prepare(db, nullptr, dateRange->asObservable(), activityList.get(), unfiltered.get(),
                          rx::Observable<std::vector<GroupingListElement>>::just({}), noData.asObservable(), window.get(),
                          *queue);
        scheduler->drain(5);
        return *overview;
    }

    void setRange(int days)
    {
        const QDateTime start(QDate(2026, 3, 2), QTime(0, 0));
        dateRange->accept(DateRangeHolder(ReferenceDate::secondsSinceReferenceDate(start),
                                          ReferenceDate::secondsSinceReferenceDate(start.addDays(days))));
        scheduler->drain(5);
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<OperationQueue> prefetch;
    std::unique_ptr<rx::BehaviorRelay<DateRangeHolder>> dateRange;
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    std::unique_ptr<ActivityListViewModel> activityList;
    std::unique_ptr<Window> window;
    rx::BehaviorRelay<OptionalDashboardSections> noData{std::nullopt};
    std::unique_ptr<OverviewLayout> overview;
};

}  // namespace

TEST_F(PreparedOverviewTest, SectionsAreTheNoDataSectionsOrTheOverviewsOwn)
{
    OverviewLayout& layout = prepare();
    EXPECT_EQ(latest(layout.sections()), DashboardSections{layout.firstSection()});
    const DashboardSections message = *DashboardSection::fullAreaSections(DashboardSection::retainView(new QLabel("none")));
    noData.accept(message);
    EXPECT_EQ(latest(layout.sections()), message);
    noData.accept(std::nullopt);
    EXPECT_EQ(latest(layout.sections()), DashboardSections{layout.firstSection()});
    // The project list's total, once the layout is shown.
    layout.activate();
    scheduler->drain(5);
    const auto total = latest(layout.totalVisibleDurationObservable());
    ASSERT_TRUE(total);
    EXPECT_EQ(total->duration, std::optional<double>(0));
    EXPECT_EQ(total->includedActivityTypes, (std::set<ActivityType>{ActivityType::appActivities, ActivityType::taskActivities}));
}

TEST_F(PreparedOverviewTest, TheUsersPickHoldsUntilTheRangesGroupingChanges)
{
    OverviewLayout& layout = prepare();
    auto& mode = layout.largeChartController()->timeGroupingMode;
    EXPECT_EQ(mode.value(), TimeGroupingMode::hour);
    setRange(7);
    EXPECT_EQ(mode.value(), TimeGroupingMode::day);
    QComboBox* menu = layout.largeChartController()->timeGroupingModeSelector();
    EXPECT_EQ(menu->currentIndex(), 1);
    // The user picks "Month"; a range of the same grouping keeps it.
    menu->setCurrentIndex(3);
    emit menu->activated(3);
    EXPECT_EQ(mode.value(), TimeGroupingMode::month);
    setRange(5);
    EXPECT_EQ(mode.value(), TimeGroupingMode::month);
    // A range that groups otherwise takes over again.
    setRange(20);
    EXPECT_EQ(mode.value(), TimeGroupingMode::week);
    EXPECT_EQ(menu->currentIndex(), 2);
}

TEST_F(PreparedOverviewTest, TheFocusedListIsTheSelectedController)
{
    OverviewLayout& layout = prepare();
    ASSERT_EQ(layout.availableControllers().size(), 2u);
    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    auto* otherOutline = new OutlineView(content);
    layout.perAppController()->view()->setParent(content);
    layout.perProjectController()->view()->setParent(content);
    window->setContentView(content);
    window->show();
    QApplication::setActiveWindow(window.get());
    struct Case {
        const char* name;
        QWidget* focus;
        ActivityListController* selected;
    };
    const std::vector<Case> cases{
        {"the application list", layout.perAppController()->appListController()->outlineView(),
         layout.perAppController()->appListController().get()},
        {"a text field", field, nullptr},
        {"the project list", layout.perProjectController()->projectListController()->outlineView(),
         layout.perProjectController()->projectListController().get()},
        {"another outline view", otherOutline, nullptr},
    };
    for (const Case& c : cases) {
        c.focus->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        layout.firstResponderDidChange();
        EXPECT_EQ(layout.selectedControllerVariable.value(), c.selected) << c.name;
        if (!c.selected) EXPECT_EQ(latest(layout.dateRangesForSelectedActivities()), std::vector<DateRangeHolder>{}) << c.name;
    }
    layout.perAppController()->view()->setParent(nullptr);
    layout.perProjectController()->view()->setParent(nullptr);
    window->hide();
}

TEST_F(PreparedOverviewTest, CollapsingFoldsTheTimeChartsOnlyWhileThePreferenceAllows)
{
    for (bool collapse : {true, false}) {
        MainAppPreferences::sharedInstance().setBool(collapse, OverviewLayout::collapseProjectsKey);
        OverviewLayout& layout = prepare();
        const auto before = layout.timeUnitGroupedActivityList().runsStarted();
        layout.perProjectController()->collapsedProjectsMap.accept(CollapsedProjectsMap{{2, 1}});
        scheduler->drain(5);
        EXPECT_EQ(layout.timeUnitGroupedActivityList().runsStarted() > before, collapse) << collapse;
    }
}

TEST_F(PreparedOverviewTest, TheProductivityPictureIsWhole)
{
    OverviewLayout& layout = prepare();
    const QImage image = layout.productivityChartsImage();
    EXPECT_EQ(image.size(), QSize(1200, 720));
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 3);
}
