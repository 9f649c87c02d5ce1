#include "HalvikUI/BatchCreateTasksBehavior.h"

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/ActivityMerger.h"
#include "HalvikUI/BatchCreateTaskPreviewFactory.h"
#include "HalvikUI/TaskActivityDescriptor.h"

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/DatabaseMutator.h"

#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/OperationQueue.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QString rangeText(const DateRangeHolder& range)
{
    const QLocale locale;
    const QDateTime start = ReferenceDate::dateTime(range.startSeconds()).toLocalTime();
    const QDateTime end = ReferenceDate::dateTime(range.endSeconds()).toLocalTime();
    QString text = locale.toString(start, QLocale::ShortFormat) + QStringLiteral(" – ");
    text += start.date() == end.date() ? locale.toString(end.time(), QLocale::ShortFormat)
                                       : locale.toString(end, QLocale::ShortFormat);
    return text;
}
}  // namespace

std::vector<BatchCreateTasksBehavior::ProposedTask> BatchCreateTasksBehavior::proposedTasks(
    const std::vector<AppActivityWithStrings>& activities, const std::vector<TaskActivity>& entries,
    const DateRangeHolder& range, const std::optional<Project>& suggestedProject, double now)
{
    std::vector<ProposedTask> tasks;
    for (const DateRangeHolder& run : BatchCreateTaskPreviewFactory::uncoveredRuns(activities, entries, range, now)) {
        ProposedTask task{run, std::nullopt};
        if (suggestedProject) {
            task.projectID = suggestedProject->id;
        } else {
            std::vector<AppActivityWithStrings> inRun;
            for (const auto& activity : activities) {
                const double start = std::max(activity.startDate, run.startSeconds());
                const double end = std::min(activity.endDate, run.endSeconds());
                if (end <= start) continue;
                AppActivityWithStrings clipped = activity;
                clipped.startDate = start;
                clipped.endDate = end;
                inRun.push_back(std::move(clipped));
            }
            task.projectID = ActivityMerger::guessAppropriateProject(inRun, run.duration());
        }
        tasks.push_back(task);
    }
    return tasks;
}

bool BatchCreateTasksBehavior::createProposedTasks(PotentiallyMutableDatabase& db, const std::vector<ProposedTask>& tasks)
{
    if (tasks.empty()) return true;
    return db.mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [tasks](DatabaseMutator& m) {
        for (const auto& task : tasks) {
            TaskActivityDescriptor descriptor;
            descriptor.startDate = task.range.startSeconds();
            descriptor.endDate = task.range.endSeconds();
            descriptor.projectID = task.projectID;
            descriptor.createTaskActivity(m, false);
        }
    });
}

void BatchCreateTasksBehavior::createTasks(std::shared_ptr<PotentiallyMutableDatabase> db,
                                           const SortedArray<AppActivityWithStrings>& fromAppActivities,
                                           const DateRangeHolder& forDateRange,
                                           const std::optional<Project>& suggestedProject, bool createImmediately,
                                           OperationQueue& queueForLongRunningTasks,
                                           ViewController* sheetHostingViewController)
{
    if (!db) return;
    QPointer<ViewController> host = sheetHostingViewController;
    const std::vector<AppActivityWithStrings> activities = fromAppActivities.elements();
    auto operation = BlockOperation::make([db, activities, forDateRange, suggestedProject, createImmediately, host] {
        auto entries = db->fetchOrPresentErrorAndReturnNil(QStringLiteral(__FILE__), __LINE__,
                                                           [&] { return db->taskActivities(forDateRange); });
        if (!entries) return;
        auto tasks = proposedTasks(activities, *entries, forDateRange, suggestedProject, activityListNow());
        if (tasks.empty()) return;
        if (createImmediately) {
            createProposedTasks(*db, tasks);
            return;
        }
        DispatchQueue::main().async([db, tasks = std::move(tasks), host]() mutable {
            if (!host) return;
            auto sheet = std::make_shared<BatchCreateTasksSheetController>(db, std::move(tasks),
                                                                           TaskActivityEditorView::projectChoices(*db));
            host->presentAsSheet(sheet);
        });
    });
    queueForLongRunningTasks.addOperation(operation);
}

BatchCreateTasksSheetController::BatchCreateTasksSheetController(
    std::shared_ptr<PotentiallyMutableDatabase> db, std::vector<BatchCreateTasksBehavior::ProposedTask> tasks,
    std::vector<TaskActivityEditorView::ProjectChoice> projects)
    : m_db(std::move(db)), m_tasks(std::move(tasks)), m_projects(std::move(projects))
{
    setTitle(L("Create Time Entries", "Batch Create: Title of the sheet that creates time entries from activities."));
}

void BatchCreateTasksSheetController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("BatchCreateTasksSheet"));
    auto* heading = new QLabel(
        L("Create time entries for the activities that no time entry covers yet:",
          "Batch Create: Explanation above the list of time entries to create."),
        view);
    heading->setWordWrap(true);
    m_list = new QTreeWidget(view);
    m_list->setObjectName(QStringLiteral("tasks"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({L("Time", "Batch Create: Column of the time entry's time."),
                             L("Project", "Batch Create: Column of the time entry's project.")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (const auto& task : m_tasks) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, rangeText(task.range));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        auto* menu = new QComboBox(m_list);
        menu->addItem(L("No Project", "Time Entry Editor: Project menu item for no project."), QVariant());
        for (const auto& choice : m_projects) menu->addItem(choice.title, QVariant::fromValue(choice.id.rawValue));
        if (task.projectID) {
            const int index = menu->findData(QVariant::fromValue(task.projectID->rawValue));
            if (index >= 0) menu->setCurrentIndex(index);
        }
        m_list->setItemWidget(item, 1, menu);
    }
    connect(m_list, &QTreeWidget::itemChanged, this, [this] { updateCreateButton(); });

    m_create = new QPushButton(view);
    m_create->setObjectName(QStringLiteral("create"));
    m_create->setDefault(true);
    m_cancel = new QPushButton(L("Cancel", "Time Entry Editor: Button that closes the editor without saving."), view);
    connect(m_create, &QPushButton::clicked, this, [this] { create(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(heading);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    view->resize(520, 360);
    setView(view);
    updateCreateButton();
}

int BatchCreateTasksSheetController::rowCount()
{
    loadViewIfNeeded();
    return m_list->topLevelItemCount();
}

void BatchCreateTasksSheetController::setRowChecked(int row, bool checked)
{
    loadViewIfNeeded();
    if (auto* item = m_list->topLevelItem(row)) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void BatchCreateTasksSheetController::setRowProject(int row, std::optional<Identifier<Project>> projectID)
{
    loadViewIfNeeded();
    auto* item = m_list->topLevelItem(row);
    if (!item) return;
    auto* menu = qobject_cast<QComboBox*>(m_list->itemWidget(item, 1));
    if (!menu) return;
    menu->setCurrentIndex(projectID ? std::max(0, menu->findData(QVariant::fromValue(projectID->rawValue))) : 0);
}

std::vector<BatchCreateTasksBehavior::ProposedTask> BatchCreateTasksSheetController::checkedTasks()
{
    loadViewIfNeeded();
    std::vector<BatchCreateTasksBehavior::ProposedTask> result;
    for (int row = 0; row < m_list->topLevelItemCount() && row < int(m_tasks.size()); ++row) {
        auto* item = m_list->topLevelItem(row);
        if (item->checkState(0) != Qt::Checked) continue;
        BatchCreateTasksBehavior::ProposedTask task = m_tasks[size_t(row)];
        task.projectID.reset();
        if (auto* menu = qobject_cast<QComboBox*>(m_list->itemWidget(item, 1))) {
            const QVariant data = menu->currentData();
            if (data.isValid()) task.projectID = Identifier<Project>(data.toLongLong());
        }
        result.push_back(task);
    }
    return result;
}

void BatchCreateTasksSheetController::updateCreateButton()
{
    if (!m_create) return;
    int checked = 0;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        if (m_list->topLevelItem(row)->checkState(0) == Qt::Checked) ++checked;
    m_create->setText(checked == 1 ? L("Create 1 Time Entry", "Batch Create: Button that creates one time entry.")
                                   : Localization::localizedFormat("Create %@ Time Entries",
                                                                   "Batch Create: Button that creates the checked time entries.",
                                                                   QString::number(checked)));
    m_create->setEnabled(checked > 0);
}

bool BatchCreateTasksSheetController::create()
{
    const auto tasks = checkedTasks();
    if (tasks.empty() || !m_db) return false;
    if (!BatchCreateTasksBehavior::createProposedTasks(*m_db, tasks)) return false;
    dismiss();
    return true;
}

void BatchCreateTasksSheetController::cancel()
{
    dismiss();
}

QPushButton* BatchCreateTasksSheetController::createButton()
{
    loadViewIfNeeded();
    return m_create;
}
