#pragma once

// Time entries made in one go from app activities: one entry per run of the
// activities that no time entry covers yet (BatchCreateTaskPreviewFactory's
// runs), each with the suggested project, or else the project that holds
// most of its run (ActivityMerger). Created at once in one write, or offered
// first in a sheet that lists them with check boxes and project menus.
//
// Main thread, except where a member says otherwise.

#include "HalvikUI/AddOrEditTaskActivityController.h"

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/values/DateRange.h"
#include "HalvikDatabase/values/SortedArray.h"

#include "appkit/ViewController.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class OperationQueue;
class PotentiallyMutableDatabase;
class QLabel;
class QPushButton;
class QTreeWidget;

class BatchCreateTasksBehavior {
public:
    struct ProposedTask {
        DateRangeHolder range;
        std::optional<Identifier<Project>> projectID;
        friend bool operator==(const ProposedTask&, const ProposedTask&) = default;
    };

    // The entries to offer for `activities` (sorted by start) inside `range`,
    // given the time entries already there. Any thread.
    static std::vector<ProposedTask> proposedTasks(const std::vector<AppActivityWithStrings>& activities,
                                                   const std::vector<TaskActivity>& entries,
                                                   const DateRangeHolder& range,
                                                   const std::optional<Project>& suggestedProject, double now);

    // Stores `tasks` as time entries in one write (an error is presented by
    // the database handle); answers whether the write succeeded. Nothing to
    // write answers true. Any thread.
    static bool createProposedTasks(PotentiallyMutableDatabase& db, const std::vector<ProposedTask>& tasks);

    // createTasks(db:fromAppActivities:forDateRange:suggestedProject:
    // createImmediately:queueForLongRunningTasks:sheetHostingViewController:):
    // reads the range's time entries and works the runs out on the queue,
    // then on the main thread either writes them (createImmediately) or shows
    // the sheet on `sheetHostingViewController`'s window. Nothing to offer:
    // nothing happens. The queue must outlive the work; a host that is gone by
    // then shows nothing. The sheet is among the host's presented
    // controllers while it shows.
    static void createTasks(std::shared_ptr<PotentiallyMutableDatabase> db,
                            const SortedArray<AppActivityWithStrings>& fromAppActivities,
                            const DateRangeHolder& forDateRange, const std::optional<Project>& suggestedProject,
                            bool createImmediately, OperationQueue& queueForLongRunningTasks,
                            ViewController* sheetHostingViewController);
};

// The sheet: one row per proposed entry (check box, time, project menu),
// Cancel and "Create Time Entries".
class BatchCreateTasksSheetController : public ViewController {
    Q_OBJECT

public:
    BatchCreateTasksSheetController(std::shared_ptr<PotentiallyMutableDatabase> db,
                                    std::vector<BatchCreateTasksBehavior::ProposedTask> tasks,
                                    std::vector<TaskActivityEditorView::ProjectChoice> projects);

    void loadView() override;

    // The rows' current choice: the checked rows with their projects.
    std::vector<BatchCreateTasksBehavior::ProposedTask> checkedTasks();
    // Row access (tests).
    int rowCount();
    void setRowChecked(int row, bool checked);
    void setRowProject(int row, std::optional<Identifier<Project>> projectID);

    // Writes the checked rows and closes; answers whether the write went.
    bool create();
    void cancel();
    QPushButton* createButton();

private:
    void updateCreateButton();

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::vector<BatchCreateTasksBehavior::ProposedTask> m_tasks;
    std::vector<TaskActivityEditorView::ProjectChoice> m_projects;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
};
