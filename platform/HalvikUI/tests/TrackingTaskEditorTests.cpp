#include "TrackingTestSupport.h"

#include "HalvikUI/AddOrEditTaskActivityController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>

namespace {

class TaskEditorTest : public TrackingTest {
protected:
    void SetUp() override
    {
        TrackingTest::SetUp();
        store = std::make_shared<MemoryActivityStore>();
        manager = OngoingTaskActivityManager::make(store);
        manager->setEditorPresenter(presenter);
    }
    void TearDown() override
    {
        if (auto editor = presenter->lastEditor()) delete editor.data();
        // Closed windows delete themselves later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        manager.reset();
        TrackingTest::TearDown();
    }

    TaskActivityEditorView* editor() const { return presenter->lastEditor().data(); }

    std::shared_ptr<MemoryActivityStore> store;
    std::shared_ptr<OngoingTaskActivityManager> manager;
    std::shared_ptr<WindowTaskActivityEditorPresenter> presenter = std::make_shared<WindowTaskActivityEditorPresenter>();
};

TEST_F(TaskEditorTest, StartingATimerFromTheEditor)
{
    manager->showEditorToStartTaskActivity();
    ASSERT_TRUE(editor());
    EXPECT_TRUE(editor()->isVisible());
    EXPECT_FALSE(editor()->endEdit()->isVisible());
    editor()->titleEdit()->setText(QStringLiteral("  Budget review  "));
    editor()->saveButton()->click();
    ASSERT_TRUE(manager->hasRunningActivity());
    EXPECT_EQ(manager->runningActivity()->cachedTitle, QStringLiteral("Budget review"));
    EXPECT_FALSE(editor() && editor()->isVisible());
}

TEST_F(TaskEditorTest, EditingKeepsUntouchedDatesExactAndRefusesAnEndBeforeTheStart)
{
    TaskActivityValues values;
    values.startDate = now() - 3600.25;
    values.endDate = now() - 1800.5;
    values.title = QStringLiteral("Old title");
    const auto entry = store->insertTaskActivity(values, QStringLiteral("manual"));
    std::vector<TaskActivityEditorView::ProjectChoice> projects = {{Identifier<Project>(5), QStringLiteral("Client ▸ Web")}};

    TaskActivityEditorRequest request;
    bool cancelled = false;
    std::optional<TaskActivityValues> saved;
    request.kind = TaskActivityEditorRequest::Kind::edit;
    request.taskID = entry.id;
    request.values = values;
    request.save = [&](const TaskActivityValues& v) {
        saved = v;
        return true;
    };
    request.cancel = [&] { cancelled = true; };
    auto editor = TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(request, projects);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->runningCheckBox()->isChecked());

    editor->endEdit()->setDateTime(editor->startEdit()->dateTime().addSecs(-60));
    EXPECT_FALSE(editor->save());
    EXPECT_FALSE(saved);
    EXPECT_FALSE(editor->errorText().isEmpty());

    // Back to a valid end; start untouched, project chosen.
    editor->endEdit()->setDateTime(editor->startEdit()->dateTime().addSecs(600));
    editor->projectComboBox()->setCurrentIndex(1);
    editor->titleEdit()->clear();
    EXPECT_TRUE(editor->save());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->startDate, values.startDate);
    ASSERT_TRUE(saved->endDate);
    EXPECT_NEAR(*saved->endDate - saved->startDate, 600, 60);
    EXPECT_EQ(saved->projectID, Identifier<Project>(5));
    EXPECT_FALSE(saved->title);  // an empty title means none
    EXPECT_FALSE(cancelled);
}

TEST_F(TaskEditorTest, CancelAndClosingTheWindowAnswerCancel)
{
    int cancels = 0;
    int saves = 0;
    TaskActivityEditorRequest request;
    request.kind = TaskActivityEditorRequest::Kind::idlePeriod;
    request.values.startDate = now() - 600;
    request.values.endDate = now();
    request.save = [&](const TaskActivityValues&) { return ++saves > 0; };
    request.cancel = [&] { ++cancels; };

    auto first = TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(request, {});
    first->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    auto second = TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(request, {});
    second->close();
    EXPECT_EQ(cancels, 2);
    auto third = TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(request, {});
    EXPECT_FALSE(third->runningCheckBox()->isVisible());  // the away time always ends
    EXPECT_TRUE(third->save());
    third->close();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(saves, 1);
}

TEST_F(TaskEditorTest, AFailingSaveKeepsTheEditorOpen)
{
    TaskActivityEditorRequest request;
    request.kind = TaskActivityEditorRequest::Kind::startTimer;
    request.values.startDate = now();
    request.save = [](const TaskActivityValues&) { return false; };
    auto editor = TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(request, {});
    EXPECT_FALSE(editor->save());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->errorText().isEmpty());
    delete editor.data();
}

}  // namespace
