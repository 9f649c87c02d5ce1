#include "TimersTestSupport.h"

#include "HalvikUI/ActivityMerger.h"
#include "HalvikUI/AddOrEditTaskActivityController.h"
#include "HalvikUI/BatchCreateTasksBehavior.h"
#include "HalvikUI/ReapplyRulesBehavior.h"
#include "HalvikUI/TaskActivityDescriptor.h"
#include "HalvikUI/TaskActivityPopoverPlacement.h"
#include "HalvikUI/UnassignedAppearance.h"

#include "appkit/Popover.h"
#include "appkit/ProgressSheet.h"
#include "foundation/OperationQueue.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {

// MARK: Saving an edited entry

class UpdateExistingTest : public TimersTest {
protected:
    // The editor's values for `opened`, changed by `change`.
    TaskActivityDescriptor edited(const TaskActivity& opened, const std::function<void(TaskActivityDescriptor&)>& change)
    {
        TaskActivityDescriptor d;
        d.startDate = opened.startDate;
        d.endDate = opened.endDate;
        d.title = opened.cachedTitle;
        d.projectID = opened.projectID;
        change(d);
        return d;
    }
    bool save(const TaskActivityDescriptor& d, const TaskActivity& opened, bool ignoreEndDate = false)
    {
        return db->mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [&](DatabaseMutator& m) {
            d.updateExistingTaskActivity(m, opened, ignoreEndDate);
        });
    }
};

TEST_F(UpdateExistingTest, TheSaveRereadsTheEntryInsideTheWrite)
{
    const double t = now();
    const Project client = makeProject(QStringLiteral("Client"));

    // Opened while running; the helper stops it before the user saves a new
    // title: the end the helper wrote stays.
    const TaskActivity timer = entry(t - 600, std::nullopt, QStringLiteral("Draft"), std::nullopt, QStringLiteral("keep me"));
    db->mutate([&](DatabaseMutator& m) { m.stopRunningTaskActivity(t - 60); });
    ASSERT_TRUE(save(edited(timer, [&](auto& d) {
        d.title = QStringLiteral("Final");
        d.projectID = client.id;
    }), timer));
    auto now1 = stored(timer.id);
    ASSERT_TRUE(now1);
    EXPECT_EQ(now1->endDate, t - 60);
    EXPECT_EQ(now1->cachedTitle, QStringLiteral("Final"));
    EXPECT_EQ(now1->projectID, client.id);
    EXPECT_EQ(now1->notes, QStringLiteral("keep me"));

    // The same, with an end the user chose: the user's end wins.
    const TaskActivity second = entry(t - 500, std::nullopt);
    db->mutate([&](DatabaseMutator& m) { m.stopRunningTaskActivity(t - 50); });
    ASSERT_TRUE(save(edited(second, [&](auto& d) { d.endDate = t - 100; }), second));
    EXPECT_EQ(stored(second.id)->endDate, t - 100);

    // ignoreEndDate keeps the stored end whatever the editor says.
    ASSERT_TRUE(save(edited(*stored(second.id), [&](auto& d) { d.endDate = t - 400; }), *stored(second.id), true));
    EXPECT_EQ(stored(second.id)->endDate, t - 100);
    EXPECT_TRUE(presentedErrors.empty());
}

TEST_F(UpdateExistingTest, ADeletedEntryOrASecondRunningTimerIsRefused)
{
    const double t = now();
    const TaskActivity finished = entry(t - 7200, t - 3600, QStringLiteral("Old"));
    const TaskActivity running = entry(t - 300, std::nullopt, QStringLiteral("Now"));

    // Making the finished entry run while another timer runs.
    EXPECT_FALSE(save(edited(finished, [](auto& d) { d.endDate.reset(); }), finished));
    ASSERT_EQ(presentedErrors.size(), 1u);
    EXPECT_EQ(presentedErrors.back(), DatabaseError::Kind::InvalidArgument);
    EXPECT_EQ(stored(finished.id)->endDate, t - 3600);
    // The running timer itself may be saved running.
    EXPECT_TRUE(save(edited(running, [](auto& d) { d.title = QStringLiteral("Now!"); }), running));
    EXPECT_TRUE(stored(running.id)->isRunning());

    // Deleted meanwhile: the handle's own error, nothing written.
    db->mutate([&](DatabaseMutator& m) { m.applyAny(AnyEntityMutation(TaskActivity::Delete{{finished.id}, true})); });
    EXPECT_FALSE(save(edited(finished, [](auto& d) { d.title = QStringLiteral("x"); }), finished));
    EXPECT_EQ(presentedErrors.back(), DatabaseError::Kind::NotFound);
    EXPECT_FALSE(stored(finished.id));
}

// MARK: The editor as popover content

TEST_F(UpdateExistingTest, TheEditorControllerAddsAndEditsThroughItsSetUp)
{
    const double t = now();
    const Project client = makeProject(QStringLiteral("Client"));
    auto added = TaskActivityDescriptor::AnalyticsAttributes::addedFromMainWindow();
    auto editing = TaskActivityDescriptor::AnalyticsAttributes::editedFromMainWindow();
    EXPECT_EQ(std::make_pair(added.operation, added.origin), std::make_pair(0, 3));
    EXPECT_EQ(std::make_pair(editing.operation, editing.origin), std::make_pair(1, 4));
    EXPECT_EQ(std::make_pair(added.variant, added.detail), std::make_pair(editing.variant, editing.detail));

    // Adding without a save handler: the editor writes the entry and closes
    // the popover that hosts it.
    QWidget anchor;
    anchor.resize(300, 40);
    anchor.setAttribute(Qt::WA_DontShowOnScreen, true);
    anchor.show();
    auto editor = std::make_shared<AddOrEditTaskActivityController>(db, added);
    Popover popover;
    popover.setAnimates(false);
    popover.setContentViewController(editor);
    editor->setHostingPopover(&popover, true);
    popover.show(anchor.rect(), &anchor, RectEdge::maxY);
    editor->setDateRange(t - 3600, t - 1800);
    editor->configureForAddingTaskActivity(false);
    editor->setSuggestedProjectID(client.id);
    QDateTimeEdit* start = editor->startEdit();
    EXPECT_EQ(editor->currentValues().startDate, t - 3600);
    EXPECT_EQ(editor->currentValues().projectID, client.id);
    editor->editorView()->titleEdit()->setText(QStringLiteral("Planning"));
    editor->editorView()->saveButton()->click();
    EXPECT_FALSE(popover.isShown());
    const auto entries = db->taskActivities(DateRangeHolder(t - 7200, t));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].cachedTitle, QStringLiteral("Planning"));
    EXPECT_EQ(entries[0].projectID, client.id);
    EXPECT_EQ(*entries[0].endDate - entries[0].startDate, 1800);

    // Ending right now: the end is the current time; the form stays the same
    // widget (the timeline follows its fields).
    scheduler->advance(90);
    editor->setDateRange(now() - 30, now() - 30);
    editor->configureForAddingTaskActivity(true);
    EXPECT_EQ(editor->startEdit(), start);
    EXPECT_EQ(*editor->currentValues().endDate, now());

    // A popover nobody owns goes once the editor is done with it.
    QPointer<Popover> own = AddOrEditTaskActivityController::presentInPopover(
        std::make_shared<AddOrEditTaskActivityController>(db, added), anchor.rect(), &anchor, RectEdge::maxY);
    ASSERT_TRUE(own && own->isShown());
    std::dynamic_pointer_cast<AddOrEditTaskActivityController>(own->contentViewController())->editorView()->cancelButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(own);
    EXPECT_EQ(db->taskActivities(DateRangeHolder(t - 7200, t)).size(), 1u);

    // Editing with a save handler: the handler gets the user's values.
    std::vector<TaskActivityDescriptor> saved;
    auto edit = std::make_shared<AddOrEditTaskActivityController>(db, editing);
    edit->configureForEditing(entries[0]);
    edit->setSaveHandler([&](const TaskActivityDescriptor& d) { saved.push_back(d); });
    EXPECT_EQ(edit->editorView()->titleEdit()->text(), QStringLiteral("Planning"));
    EXPECT_FALSE(edit->editorView()->runningCheckBox()->isChecked());
    edit->editorView()->titleEdit()->setText(QStringLiteral("Planning, part 2"));
    ASSERT_TRUE(edit->editorView()->save());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, QStringLiteral("Planning, part 2"));
    EXPECT_EQ(saved[0].analyticsAttributes, editing);
    EXPECT_EQ(saved[0].endDate, entries[0].endDate);
}

// MARK: The project guess

TEST(ActivityMergerTest, TheProjectHoldingAtLeastHalfTheTime)
{
    auto activity = [](double start, double end, std::optional<qint64> project) {
        AppActivityWithStrings a;
        a.startDate = start;
        a.endDate = end;
        if (project) a.projectID = Identifier<Project>(*project);
        return a;
    };
    const auto none = std::optional<Identifier<Project>>();
    struct Case {
        const char* name;
        std::vector<AppActivityWithStrings> activities;
        double total;
        std::optional<Identifier<Project>> expected;
    };
    const std::vector<Case> cases{
        {"empty list", {}, 100, none},
        {"total zero", {activity(0, 60, 1)}, 0, none},
        {"total not a number", {activity(0, 60, 1)}, std::numeric_limits<double>::quiet_NaN(), none},
        {"exactly half", {activity(0, 50, 1), activity(50, 100, std::nullopt)}, 100, Identifier<Project>(1)},
        {"just under half", {activity(0, 49, 1), activity(49, 100, std::nullopt)}, 100, none},
        {"most time wins over count", {activity(0, 10, 2), activity(10, 20, 2), activity(20, 80, 3)}, 80, Identifier<Project>(3)},
        {"split across activities adds up", {activity(0, 30, 4), activity(30, 40, 5), activity(40, 70, 4)}, 100, Identifier<Project>(4)},
        {"unassigned only", {activity(0, 100, std::nullopt)}, 100, none},
        {"a tie: the first met", {activity(0, 50, 7), activity(50, 100, 6)}, 100, Identifier<Project>(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivityMerger::guessAppropriateProject(c.activities, c.total), c.expected);
    }
    EXPECT_EQ(UnassignedAppearance::minimumTotalTimeToColorUnassignedItem, 1800);
}

// MARK: Where the popover goes

TEST(TaskActivityPopoverPlacementTest, CentresAnEntryOutOfSightThenShowsAtIt)
{
    using P = TaskActivityPopoverPlacement;
    struct Case {
        const char* name;
        P::Input input;
        std::optional<QRectF> scroll;
        QRectF rect;
        RectEdge edge;
    };
    const QRectF container(0, 0, 4000, 200);
    const QRectF visible(1000, 0, 800, 200);
    const QMarginsF insets(10, 20, 0, 0);  // left 10, top 20
    const std::vector<Case> cases{
        {"horizontal, in sight", {container, visible, visible, insets, 0, QRectF(1200, 30, 100, 20)}, std::nullopt,
         QRectF(1200, 0, 100, 200), RectEdge::maxY},
        {"horizontal, right of sight", {container, visible, visible, insets, 0, QRectF(3000, 30, 0.2, 20)},
         QRectF(std::floor(3000 - 400 - 5), 0, std::floor(800), 200), QRectF(3000, 0, 1, 200), RectEdge::maxY},
        {"horizontal, near the start clamps to the inset", {container, visible, visible, insets, 0, QRectF(100, 0, 50, 9)},
         QRectF(-10, 0, 800, 200), QRectF(100, 0, 50, 200), RectEdge::maxY},
        {"horizontal, near the end stops at the container", {container, visible, visible, insets, 0, QRectF(3900, 0, 50, 9)},
         QRectF(3495, 0, 505, 200), QRectF(3900, 0, 50, 200), RectEdge::maxY},
        {"horizontal, touching the unobscured edge counts as outside",
         {container, visible, QRectF(1000, 0, 800, 200), insets, 0, QRectF(900, 0, 100, 5)},
         QRectF(495, 0, 800, 200), QRectF(900, 0, 100, 200), RectEdge::maxY},
        {"vertical, below sight",
         {QRectF(0, 0, 300, 3000), QRectF(0, 0, 300, 600), QRectF(0, 0, 300, 600), insets, 1, QRectF(40, 2000, 80, 30)},
         QRectF(0, std::floor(2000 - 300 - 10), 300, 600), QRectF(0, 2000, 300, 30), RectEdge::minX},
        {"vertical, in sight",
         {QRectF(0, 0, 300, 3000), QRectF(0, 0, 300, 600), QRectF(0, 0, 300, 600), insets, 1, QRectF(40, 100, 80, 0)},
         std::nullopt, QRectF(0, 100, 300, 1), RectEdge::minX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const P placement = P::onTimeline(c.input);
        EXPECT_EQ(placement.centringScrollTarget, c.scroll);
        EXPECT_EQ(placement.positioningRect, c.rect);
        EXPECT_EQ(placement.preferredEdge, c.edge);
    }
    // Without the timeline: the button's bounds, or the content's top row.
    EXPECT_EQ(P::fromView(QRectF(0, 0, 40, 30), true).positioningRect, QRectF(0, 0, 40, 30));
    const P strip = P::fromView(QRectF(0, 0, 1200, 700), false);
    EXPECT_EQ(strip.positioningRect, QRectF(0, 0, 1200, 1));
    EXPECT_EQ(strip.preferredEdge, RectEdge::maxY);
    EXPECT_FALSE(strip.centringScrollTarget);
}

// MARK: Batch creation

class BatchCreateTest : public TimersTest {
protected:
    void SetUp() override
    {
        TimersTest::SetUp();
        queue = std::make_unique<OperationQueue>(QStringLiteral("batch"), QualityOfService::UserInitiated);
        day = now() - 10 * 3600;
        client = makeProject(QStringLiteral("Client"), QStringLiteral("windowTitle CONTAINS \"client\""));
        // Two runs: 9:00-9:40 (client) and 11:00-11:30 (nothing), a time
        // entry covering 11:10-11:20.
        record(day + 9 * 3600, day + 9 * 3600 + 2400, QStringLiteral("client plan"));
        record(day + 11 * 3600, day + 11 * 3600 + 1800, QStringLiteral("mail"));
        entry(day + 11 * 3600 + 600, day + 11 * 3600 + 1200, QStringLiteral("Call"));
    }
    void TearDown() override
    {
        queue.reset();
        TimersTest::TearDown();
    }
    SortedArray<AppActivityWithStrings> shown() const
    {
        return SortedArray<AppActivityWithStrings>::byKey(activities(day, day + 86400),
                                                          [](const AppActivityWithStrings& a) { return a.fastStartDate(); });
    }
    std::vector<TaskActivity> created() const
    {
        std::vector<TaskActivity> result;
        for (const auto& t : db->taskActivities(DateRangeHolder(day, day + 86400)))
            if (t.cachedTitle != QStringLiteral("Call")) result.push_back(t);
        return result;
    }

    std::unique_ptr<OperationQueue> queue;
    double day = 0;
    Project client;
};

TEST_F(BatchCreateTest, ImmediatelyOneWriteOfTheUncoveredRuns)
{
    const DateRangeHolder range(day, day + 86400);
    // Without a suggestion each run gets the project holding most of it.
    const auto proposed = BatchCreateTasksBehavior::proposedTasks(shown().elements(), db->taskActivities(range), range,
                                                                  std::nullopt, now());
    ASSERT_EQ(proposed.size(), 3u);
    EXPECT_EQ(proposed[0].projectID, client.id);
    EXPECT_EQ(proposed[1].range, DateRangeHolder(day + 11 * 3600, day + 11 * 3600 + 600));
    EXPECT_FALSE(proposed[1].projectID);
    const Project other = makeProject(QStringLiteral("Other"));
    for (const auto& task : BatchCreateTasksBehavior::proposedTasks(shown().elements(), {}, range, other, now()))
        EXPECT_EQ(task.projectID, other.id);

    BatchCreateTasksBehavior::createTasks(db, shown(), range, std::nullopt, true, *queue, nullptr);
    scheduler->runUntilIdle();
    queue->waitUntilAllOperationsAreFinished();
    scheduler->runUntilIdle();
    ASSERT_EQ(created().size(), 3u);
    EXPECT_EQ(created()[0].projectID, client.id);
    // One write: one undo takes all three away.
    ASSERT_TRUE(db->undoManager()->canUndo());
    db->undoManager()->undo();
    EXPECT_TRUE(created().empty());
}

TEST_F(BatchCreateTest, OtherwiseASheetOffersTheEntries)
{
    auto host = std::make_shared<ViewController>();
    host->view()->resize(600, 400);
    const DateRangeHolder range(day, day + 86400);
    BatchCreateTasksBehavior::createTasks(db, shown(), range, client, false, *queue, host.get());
    queue->waitUntilAllOperationsAreFinished();
    scheduler->runUntilIdle();
    EXPECT_TRUE(created().empty());
    ASSERT_EQ(host->presentedViewControllers().size(), 1u);
    auto sheet = std::dynamic_pointer_cast<BatchCreateTasksSheetController>(host->presentedViewControllers().front());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->rowCount(), 3);
    EXPECT_EQ(sheet->createButton()->text(), QStringLiteral("Create 3 Time Entries"));
    sheet->setRowChecked(1, false);
    sheet->setRowProject(2, std::nullopt);
    EXPECT_EQ(sheet->createButton()->text(), QStringLiteral("Create 2 Time Entries"));
    ASSERT_TRUE(sheet->create());
    const auto made = created();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].projectID, client.id);
    EXPECT_FALSE(made[1].projectID);
    EXPECT_TRUE(host->presentedViewControllers().empty());

    // Nothing to offer: no sheet.
    const auto nothing = SortedArray<AppActivityWithStrings>::byKey({}, [](const AppActivityWithStrings& a) { return a.fastStartDate(); });
    BatchCreateTasksBehavior::createTasks(db, nothing, range, client, false, *queue, host.get());
    queue->waitUntilAllOperationsAreFinished();
    scheduler->runUntilIdle();
    EXPECT_TRUE(host->presentedViewControllers().empty());
}

// MARK: Re-applying rules

TEST_F(BatchCreateTest, ReapplyingRulesCoversTheShownRangeAndTheRequestsProjects)
{
    // Rules made after recording: nothing assigned yet.
    record(day + 14 * 3600, day + 14 * 3600 + 600, QStringLiteral("memo"));
    record(day + 15 * 3600, day + 15 * 3600 + 600, QStringLiteral("budget plan"));
    record(day - 7200, day - 3600, QStringLiteral("memo"));
    const Project memo = makeProject(QStringLiteral("Memo"), QStringLiteral("windowTitle == \"memo\""));
    const Project plan = makeProject(QStringLiteral("Plan"), QStringLiteral("windowTitle CONTAINS \"plan\""));
    auto projectOf = [&](const QString& title, double from, double to) -> std::optional<Identifier<Project>> {
        for (const auto& a : activities(from, to))
            if (a.windowTitle == title) return a.projectID;
        return std::nullopt;
    };
    ASSERT_FALSE(projectOf(QStringLiteral("memo"), day, day + 86400));

    rx::ReplaySubject<FilteredTimelineHolder<AppActivityWithStrings>> shownActivities(1);
    auto host = std::make_shared<ViewController>();
    auto behavior = ReapplyRulesBehavior::make(db, shownActivities,
                                               ReapplyRulesBehavior::ReapplicationTarget::backgroundQueueAndController(*queue, host.get()));
    // Before any range: dropped.
    behavior->requestRelay.accept({});
    EXPECT_FALSE(behavior->isApplying());

    shownActivities.onNext({AppActivitiesHolder(activities(day, day + 86400), DateRangeHolder(day, day + 86400)), std::nullopt});
    behavior->requestRelay.accept({std::set{memo.id}});
    EXPECT_TRUE(behavior->isApplying());
    ASSERT_TRUE(behavior->progressSheet());
    queue->waitUntilAllOperationsAreFinished();
    scheduler->runUntilIdle();
    EXPECT_FALSE(behavior->isApplying());
    EXPECT_EQ(behavior->lastChangeCount(), 1);
    EXPECT_EQ(projectOf(QStringLiteral("memo"), day, day + 86400), memo.id);
    EXPECT_FALSE(projectOf(QStringLiteral("budget plan"), day, day + 86400));
    EXPECT_FALSE(projectOf(QStringLiteral("memo"), day - 7200, day - 3600));  // outside the shown range

    // All projects: the first matching rule in rule order, the top of the
    // rule-order list (here the newest project, Plan) first.
    behavior->requestRelay.accept({});
    queue->waitUntilAllOperationsAreFinished();
    scheduler->runUntilIdle();
    EXPECT_EQ(projectOf(QStringLiteral("budget plan"), day, day + 86400), plan.id);
    EXPECT_EQ(projectOf(QStringLiteral("client plan"), day, day + 86400), plan.id);
    EXPECT_FALSE(projectOf(QStringLiteral("memo"), day - 7200, day - 3600));
}

}  // namespace
