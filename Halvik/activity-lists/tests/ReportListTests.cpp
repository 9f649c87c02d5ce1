#include "activity-lists/MultiColumnActivityListController.h"
#include "activity-lists/ReportCoordinator.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Prototype = ReportColumnSortDescriptorPrototype;
using Direction = ReportColumnSortDescriptorPrototype::Direction;

Prototype desc(ReportColumnType type) { return {type, Direction::descending}; }
Prototype asc(ReportColumnType type) { return {type, Direction::ascending}; }

// A report row with a title (and a project text) as the engine makes them.
FlatGroupPointer reportRow(const QString& key, const QString& title, double duration, const QString& project = {})
{
    auto row = std::make_shared<FlatActivityGroup>();
    ReportRowDescriptor descriptor;
    descriptor.title = title;
    descriptor.projectTitle = project;
    descriptor.key = key;
    row->reportRow = std::make_shared<ReportRowDescriptorWithHash>(descriptor);
    row->totalDuration = duration;
    return row;
}

std::shared_ptr<const ReportColumnGroupingWithContext> contextFor(ReportColumnGrouping::Settings settings = {})
{
    return std::make_shared<ReportColumnGroupingWithContext>(std::make_shared<ReportColumnGrouping>(settings),
                                                             std::make_shared<ReportContext>(nullptr));
}

class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Scheduler::install(scheduler);
        for (const QString& key : {MultiColumnActivityListController::autoResizeColumnsKey,
                                   ReportCoordinator::lastSortDescriptorsKey, ReportColumnSettingsController::settingsKey,
                                   OutlineView::tableColumnsDefaultsKey(ReportCoordinator::activityListAutosaveName)})
            MainAppPreferences::sharedInstance().removeObject(key);
        AnalyticsWrapper::resetForTesting();
        QFile::remove(AnalyticsWrapper::logFilePath());
    }
    void TearDown() override
    {
        list.reset();
        holder.reset();
        scheduler->runUntilIdle();
        Scheduler::reset();
    }

    // A list over `rows` in a view `width` points wide.
    MultiColumnActivityListController& makeList(std::vector<FlatGroupPointer> rows, int width = 900,
                                                std::shared_ptr<const ReportColumnGroupingWithContext> context = contextFor())
    {
        list = std::make_shared<MultiColumnActivityListController>();
        list->view()->resize(width, 400);
        list->view()->show();
        holder = std::make_shared<FlatActivityHolder>();
        holder->prepare(nullptr, lists.asObservable());
        list->prepare(holder, nullptr, nullptr, QStringLiteral("Reports"));
        lists.accept(FlatActivityHolder::List{std::move(rows), std::move(context)});
        return *list;
    }
    OutlineView& outline() { return *list->outlineView(); }
    TableColumn* column(ReportColumnType type) { return outline().tableColumnWithIdentifier(reportColumnIdentifier(type)); }
    int indexOf(ReportColumnType type) { return outline().columnWithIdentifier(reportColumnIdentifier(type)); }
    void showOnly(std::set<ReportColumnType> types)
    {
        for (TableColumn* c : outline().tableColumns())
            c->setHidden(!types.count(*reportColumnTypeFromColumnIdentifier(c->identifier())));
    }

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    rx::BehaviorRelay<std::optional<FlatActivityHolder::List>> lists{std::nullopt};
    std::shared_ptr<FlatActivityHolder> holder;
    std::shared_ptr<MultiColumnActivityListController> list;
};

// MARK: - The list

TEST_F(ReportListTest, TheReportsColumnsReplaceTheListsOwn)
{
    makeList({});
    QStringList identifiers;
    for (TableColumn* c : outline().tableColumns()) identifiers << c->identifier();
    EXPECT_EQ(identifiers, (QStringList{"report_duration", "report_project", "report_title", "report_notes",
                                        "report_timespan"}));
    EXPECT_EQ(outline().outlineTableColumn(), outline().tableColumns().front());
    EXPECT_TRUE(outline().isHeaderVisible());
    EXPECT_EQ(outline().indentationPerLevel(), 0);
    EXPECT_TRUE(outline().sortDescriptors().isEmpty());
    EXPECT_EQ(MultiColumnActivityListController::columnsWithFixedContentWidth(), std::set<QString>{"report_duration"});
}

TEST_F(ReportListTest, TheGroupingsVisibleColumnsShowTheOthersHide)
{
    ReportColumnGrouping::Settings settings;
    settings.visibleColumnTypes = {ReportColumnType::duration, ReportColumnType::title};
    makeList({reportRow("a", "Plan", 60)}, 900, contextFor(settings));
    QStringList shown;
    for (TableColumn* c : outline().tableColumns())
        if (!c->isHidden()) shown << c->identifier();
    EXPECT_EQ(shown, (QStringList{"report_duration", "report_title"}));
    settings.visibleColumnTypes = {ReportColumnType::project, ReportColumnType::timespan};
    lists.accept(FlatActivityHolder::List{{reportRow("a", "Plan", 60)}, contextFor(settings)});
    shown.clear();
    for (TableColumn* c : outline().tableColumns())
        if (!c->isHidden()) shown << c->identifier();
    EXPECT_EQ(shown, (QStringList{"report_project", "report_timespan"}));
}

TEST_F(ReportListTest, CellsNeedAContextAReportRowAndAKnownColumn)
{
    auto plain = std::make_shared<FlatActivityGroup>();
    plain->nodeType.value = QStringLiteral("not a report row");
    makeList({reportRow("a", "Design review", 60), plain});
    const OutlineItem row = outline().itemAtRow(0);
    const OutlineItem other = outline().itemAtRow(1);
    ASSERT_FALSE(row.isNull());
    ReportCell* cell = list->cellFor(column(ReportColumnType::title), row);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(), QStringLiteral("Design review"));
    EXPECT_EQ(list->cellFor(column(ReportColumnType::title), other), nullptr);
    EXPECT_EQ(list->cellFor(nullptr, row), nullptr);
    TableColumn foreign(QStringLiteral("report_colour"));
    EXPECT_EQ(list->cellFor(&foreign, row), nullptr);
    // Without a context (the holder's list had none) no cell is made.
    list->context = nullptr;
    EXPECT_EQ(list->cellFor(column(ReportColumnType::title), row), nullptr);
    EXPECT_EQ(list->cellForTableColumn(outline(), column(ReportColumnType::title), row).text, QString());
    // A holder that emits no list leaves no context and no rows.
    lists.accept(std::nullopt);
    EXPECT_EQ(list->context, nullptr);
    EXPECT_EQ(outline().numberOfRows(), 0);
}

TEST_F(ReportListTest, AReportWithoutRowsMeasuresEachColumnsMinimum)
{
    makeList({});
    for (int i = 0; i < outline().numberOfColumns(); ++i) {
        TableColumn* c = outline().tableColumns()[i];
        EXPECT_EQ(list->sizeToFitWidth(i), std::min(c->minWidth(), c->maxWidth())) << c->identifier().toStdString();
    }
    column(ReportColumnType::title)->setMaxWidth(40);
    column(ReportColumnType::title)->setMinWidth(20);
    EXPECT_EQ(list->sizeToFitWidth(indexOf(ReportColumnType::title)), 20);
}

TEST_F(ReportListTest, MeasuringStopsAtTheMaximumAndSeesOnlyRowsNearTheVisibleOnes)
{
    std::vector<FlatGroupPointer> rows;
    for (int i = 0; i < 400; ++i) rows.push_back(reportRow(QString::number(i), QStringLiteral("t"), 400 - i));
    rows[300] = reportRow(QStringLiteral("300"), QString(300, QLatin1Char('W')), 100);
    makeList(rows);
    const int title = indexOf(ReportColumnType::title);
    const int nearTop = list->sizeToFitWidth(title);
    EXPECT_LT(nearTop, 200) << "row 300 lies more than 50 rows below the visible ones";
    outline().scrollRowToVisible(300);
    const int nearLongRow = list->sizeToFitWidth(title);
    EXPECT_GT(nearLongRow, 1000);
    column(ReportColumnType::title)->setMaxWidth(250);
    EXPECT_EQ(list->sizeToFitWidth(title), 250);
}

TEST_F(ReportListTest, WishesThatFitAreGivenExactly)
{
    makeList({reportRow("a", "Plan", 3600, "Client"), reportRow("b", "Call", 60, "Admin")}, 1100);
    showOnly({ReportColumnType::duration, ReportColumnType::project, ReportColumnType::title});
    list->autoResizeColumns();
    const int duration = indexOf(ReportColumnType::duration);
    const int project = indexOf(ReportColumnType::project);
    const int title = indexOf(ReportColumnType::title);
    EXPECT_EQ(column(ReportColumnType::duration)->width(), list->sizeToFitWidth(duration));
    EXPECT_EQ(column(ReportColumnType::project)->width(), list->sizeToFitWidth(project));
    // The last visible column takes the rest of the view.
    EXPECT_GE(column(ReportColumnType::title)->width(), list->sizeToFitWidth(title));
    const int used = column(ReportColumnType::duration)->width() + column(ReportColumnType::project)->width() +
                     column(ReportColumnType::title)->width();
    EXPECT_NEAR(used, outline().viewport()->width(), 2);
}

TEST_F(ReportListTest, WideRowsShareTheFlexibleWidthInProportionWithinTheLimits)
{
    makeList({reportRow("a", QString(120, QLatin1Char('x')), 3600, QString(60, QLatin1Char('p'))),
              reportRow("b", "Call", 60, "Admin")},
             700);
    showOnly({ReportColumnType::duration, ReportColumnType::project, ReportColumnType::title, ReportColumnType::notes});
    column(ReportColumnType::notes)->setMinWidth(90);
    const int project = indexOf(ReportColumnType::project);
    const int title = indexOf(ReportColumnType::title);
    list->autoResizeColumns();
    EXPECT_EQ(column(ReportColumnType::duration)->width(), list->sizeToFitWidth(indexOf(ReportColumnType::duration)));
    const double projectWidth = column(ReportColumnType::project)->width();
    const double titleWidth = column(ReportColumnType::title)->width();
    const double projectWish = list->sizeToFitWidth(project);
    const double titleWish = list->sizeToFitWidth(title);
    EXPECT_LT(projectWidth, projectWish) << "cut to its share";
    EXPECT_LT(titleWidth, titleWish);
    // The running totals lose each width set: a later column gets a smaller
    // share of its wish than an earlier one.
    EXPECT_LT(titleWidth / titleWish, projectWidth / projectWish);
    const int used = column(ReportColumnType::duration)->width() + int(projectWidth) + int(titleWidth) +
                     column(ReportColumnType::notes)->width();
    EXPECT_NEAR(used, outline().viewport()->width(), 2) << "the last column takes what is left";
    // Notes ask for little but keep their minimum; the last column takes what is left.
    EXPECT_GE(column(ReportColumnType::notes)->width(), 90);
    for (TableColumn* c : outline().tableColumns())
        if (!c->isHidden()) {
            EXPECT_GE(c->width(), c->minWidth()) << c->identifier().toStdString();
        }
}

TEST_F(ReportListTest, TurnedOffAutomaticSizingKeepsTheUsersWidths)
{
    makeList({reportRow("a", QString(80, QLatin1Char('x')), 3600)});
    MainAppPreferences::sharedInstance().setBool(false, MultiColumnActivityListController::autoResizeColumnsKey);
    column(ReportColumnType::title)->setWidth(123);
    column(ReportColumnType::project)->setWidth(77);
    list->autoResizeColumns();
    EXPECT_EQ(column(ReportColumnType::title)->width(), 123);
    EXPECT_EQ(column(ReportColumnType::project)->width(), 77);
}

TEST_F(ReportListTest, ADividerDoubleClickSizesThatColumnByTheSameMeasure)
{
    makeList({reportRow("a", QString(50, QLatin1Char('x')), 3600)});
    TableColumn* title = column(ReportColumnType::title);
    title->setWidth(70);
    const int expected = list->sizeToFitWidth(indexOf(ReportColumnType::title));
    ASSERT_NE(expected, 70);
    const int logical = outline().header()->logicalIndex(indexOf(ReportColumnType::title));
    emit outline().header()->sectionHandleDoubleClicked(logical);
    EXPECT_EQ(title->width(), expected);
}

TEST_F(ReportListTest, ReportRowsKeepTheirSelectionByTheirKey)
{
    makeList({reportRow("a", "Plan", 3600), reportRow("b", "Call", 60)});
    outline().selectRowIndexes({1}, false);
    lists.accept(FlatActivityHolder::List{{reportRow("b", "Call", 120), reportRow("a", "Plan", 30)}, contextFor()});
    ASSERT_EQ(outline().selectedRowIndexes(), RowIndexes{0});
    const DisplayablePointer selected = ActivityListController::displayableOf(outline().itemAtRow(0));
    ASSERT_TRUE(selected && reportRowDescriptor(selected.get()));
    EXPECT_EQ(reportRowDescriptor(selected.get())->descriptor().key, QStringLiteral("b"));
}

// MARK: - The coordinator

class CoordinatorTest : public ReportListTest {
protected:
    void TearDown() override
    {
        coordinator.reset();
        ReportListTest::TearDown();
    }
    ReportCoordinator& prepare()
    {
        coordinator = std::make_shared<ReportCoordinator>();
        coordinator->activityListController->view()->resize(900, 400);
        coordinator->prepare(nullptr, mode.asObservable(), rx::Observable<DateRangeHolder>(), nullptr, active, queue);
        return *coordinator;
    }
    OutlineView& coordinatorOutline() { return *coordinator->activityListController->outlineView(); }
    static ReportColumnSortDescriptorPrototypes stored()
    {
        const auto data = MainAppPreferences::sharedInstance().getData(ReportCoordinator::lastSortDescriptorsKey);
        return data ? decodeSortDescriptorPrototypes(*data) : ReportColumnSortDescriptorPrototypes{};
    }
    static QList<SortDescriptor> nsDescriptors(const ReportColumnSortDescriptorPrototypes& prototypes)
    {
        QList<SortDescriptor> out;
        for (const auto& p : prototypes) out << p.asNSSortDescriptor();
        return out;
    }
    void clickHeader(ReportColumnType type)
    {
        OutlineView& view = coordinatorOutline();
        emit view.header()->sectionClicked(view.header()->logicalIndex(view.columnWithIdentifier(reportColumnIdentifier(type))));
    }

    rx::BehaviorRelay<ReportMode> mode{ReportMode::new_};
    rx::BehaviorRelay<bool> active{true};
    OperationQueue queue{QStringLiteral("Data processing queue")};
    std::shared_ptr<ReportCoordinator> coordinator;
};

TEST_F(CoordinatorTest, SortListsReadFromTheStoreOrTheBuiltInOne)
{
    const auto builtIn = ReportCoordinator::builtInSortDescriptors();
    EXPECT_EQ(builtIn, (ReportColumnSortDescriptorPrototypes{desc(ReportColumnType::duration), asc(ReportColumnType::project),
                                                             asc(ReportColumnType::title)}));
    struct Case {
        std::optional<QByteArray> stored;
        ReportColumnSortDescriptorPrototypes expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, builtIn},
        {QByteArray("not json"), builtIn},
        {QByteArray("{\"column\":\"duration\",\"direction\":1}"), builtIn},
        {QByteArray("[{\"column\":\"colour\",\"direction\":1}]"), builtIn},
        {QByteArray("[{\"column\":\"title\",\"direction\":1}]"), {desc(ReportColumnType::title)}},
    };
    for (const Case& c : cases) {
        if (c.stored) MainAppPreferences::sharedInstance().set(QVariant(*c.stored), ReportCoordinator::lastSortDescriptorsKey);
        else MainAppPreferences::sharedInstance().removeObject(ReportCoordinator::lastSortDescriptorsKey);
        EXPECT_EQ(ReportCoordinator::lastSortDescriptors(), c.expected) << (c.stored ? c.stored->toStdString() : "none");
    }
}

TEST_F(CoordinatorTest, TheVisibleColumnsRestrictTheOrderAndDurationIsAlwaysLast)
{
    const std::set<ReportColumnType> noDuration{ReportColumnType::project, ReportColumnType::title};
    EXPECT_EQ(ReportCoordinator::sortDescriptorsKeepingVisibleColumns(ReportCoordinator::builtInSortDescriptors(), noDuration),
              (ReportColumnSortDescriptorPrototypes{asc(ReportColumnType::project), asc(ReportColumnType::title),
                                                    desc(ReportColumnType::duration)}));
    EXPECT_EQ(ReportCoordinator::sortDescriptorsKeepingVisibleColumns({asc(ReportColumnType::duration)},
                                                                      {ReportColumnType::duration}),
              (ReportColumnSortDescriptorPrototypes{asc(ReportColumnType::duration)}))
        << "a duration key is not added twice";
    EXPECT_EQ(ReportCoordinator::sortDescriptorPrototypes({SortDescriptor{QStringLiteral("report_title"), false},
                                                          SortDescriptor{QString(), true},
                                                          SortDescriptor{QStringLiteral("duration"), true},
                                                          SortDescriptor{QStringLiteral("report_colour"), true}}),
              (ReportColumnSortDescriptorPrototypes{desc(ReportColumnType::title), asc(ReportColumnType::duration)}));
}

TEST_F(CoordinatorTest, TheFirstPrepareStoresTheBuiltInListAndShowsItInTheHeader)
{
    prepare();
    EXPECT_EQ(stored(), ReportCoordinator::builtInSortDescriptors());
    EXPECT_EQ(coordinatorOutline().sortDescriptors(), nsDescriptors(ReportCoordinator::builtInSortDescriptors()));
    EXPECT_EQ(coordinatorOutline().autosaveName(), ReportCoordinator::activityListAutosaveName);
    EXPECT_TRUE(coordinatorOutline().autosaveTableColumns());
    EXPECT_EQ(coordinator->reportColumnSettingsController->delegate(), coordinator.get());
    EXPECT_EQ(coordinator->activityListController->contentIdentifier, std::optional(QStringLiteral("Reports")));
    EXPECT_EQ(coordinator->activityListController->title(), QStringLiteral("Report"));
}

TEST_F(CoordinatorTest, AStoredListNamingHiddenColumnsIsRestrictedOnTheFirstPass)
{
    MainAppPreferences::sharedInstance().set(
        QVariant(encodeSortDescriptorPrototypes({asc(ReportColumnType::notes), desc(ReportColumnType::duration)})),
        ReportCoordinator::lastSortDescriptorsKey);
    prepare();
    const ReportColumnSortDescriptorPrototypes expected{desc(ReportColumnType::duration)};
    EXPECT_EQ(coordinator->sortDescriptors.value(), expected);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(coordinatorOutline().sortDescriptors(), nsDescriptors(expected));
}

TEST_F(CoordinatorTest, AHeaderClickReSortsOnceAndStoresOnce)
{
    prepare();
    const int changesBefore = coordinator->sortDescriptorChanges();
    std::vector<ReportColumnSortDescriptorPrototypes> seen;
    rx::DisposeBag bag;
    coordinator->sortDescriptors.asObservable().skip(1).subscribe([&seen](const auto& p) { seen.push_back(p); }).disposed(bag);

    clickHeader(ReportColumnType::title);
    const ReportColumnSortDescriptorPrototypes byTitle{asc(ReportColumnType::title), desc(ReportColumnType::duration),
                                                       asc(ReportColumnType::project)};
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), byTitle);
    EXPECT_EQ(coordinator->sortDescriptorChanges(), changesBefore + 1);
    EXPECT_EQ(stored(), byTitle);
    EXPECT_EQ(coordinatorOutline().sortDescriptors(), nsDescriptors(byTitle));

    // A click on the first key flips it.
    clickHeader(ReportColumnType::title);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().front(), desc(ReportColumnType::title));

    // The same order again from the header changes nothing and stores nothing.
    MainAppPreferences::sharedInstance().removeObject(ReportCoordinator::lastSortDescriptorsKey);
    coordinatorOutline().setSortDescriptors(coordinatorOutline().sortDescriptors());
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(MainAppPreferences::sharedInstance().getData(ReportCoordinator::lastSortDescriptorsKey));
}

TEST_F(CoordinatorTest, HidingTheDurationColumnMovesItsKeyToTheEnd)
{
    prepare();
    ReportColumnGrouping::Settings settings = coordinator->reportColumnSettingsController->reportColumnGroupingSettings().value();
    settings.visibleColumnTypes = {ReportColumnType::project, ReportColumnType::title};
    coordinator->reportColumnSettingsController->setSettings(settings);
    EXPECT_EQ(coordinator->sortDescriptors.value(),
              (ReportColumnSortDescriptorPrototypes{asc(ReportColumnType::project), asc(ReportColumnType::title),
                                                    desc(ReportColumnType::duration)}));
    EXPECT_EQ(stored(), coordinator->sortDescriptors.value());
}

TEST_F(CoordinatorTest, TheColumnSettingsSortRequestGoesThroughTheVisibleColumns)
{
    prepare();
    const int before = coordinator->sortDescriptorChanges();
    coordinator->reportColumnSettingsControllerDidChange(*coordinator->reportColumnSettingsController, std::nullopt);
    EXPECT_EQ(coordinator->sortDescriptorChanges(), before);
    coordinator->reportColumnSettingsControllerDidChange(*coordinator->reportColumnSettingsController,
                                                         ReportColumnSortDescriptorPrototypes{asc(ReportColumnType::notes),
                                                                                              asc(ReportColumnType::title)});
    EXPECT_EQ(coordinator->sortDescriptors.value(),
              (ReportColumnSortDescriptorPrototypes{asc(ReportColumnType::title), desc(ReportColumnType::duration)}));
    EXPECT_EQ(coordinator->sortDescriptorChanges(), before + 1);
}

TEST_F(CoordinatorTest, EachColumnGroupingIsLoggedOnce)
{
    prepare();
    ReportColumnGrouping::Settings settings = coordinator->reportColumnSettingsController->reportColumnGroupingSettings().value();
    settings.includedEntities = ReportColumnGrouping::Settings::IncludedEntities::timeEntries;
    coordinator->reportColumnSettingsController->setSettings(settings);
    QFile file(AnalyticsWrapper::logFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int logged = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (QJsonDocument::fromJson(line).object().value(QStringLiteral("name")).toString() ==
            QStringLiteral("ReportCoordinator.ReportColumnGroupingUpdated"))
            ++logged;
    EXPECT_EQ(logged, 2) << "the first settings and the change";
}

}  // namespace
