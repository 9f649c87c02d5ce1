#include "HalvikUI/TaskActivityEditorConfiguration.h"

#include "HalvikUI/AddOrEditTaskActivityController.h"

#include "HalvikDatabase/DatabaseMutator.h"

#include "foundation/Dispatch.h"

TaskActivityEditorConfiguration::TaskActivityEditorConfiguration(
    std::shared_ptr<PotentiallyMutableDatabase> db, TaskActivityDescriptor::AnalyticsAttributes analyticsAttributes)
    : m_db(std::move(db)), m_analyticsAttributes(std::move(analyticsAttributes))
{
}

void TaskActivityEditorConfiguration::configureForAddingTaskActivity(bool endingRightNow)
{
    m_configuredForAdding = true;
    m_editedTaskActivity.reset();
    if (endingRightNow) {
        endDate = trackingNow();
        if (startDate > endDate) startDate = endDate;
    }
}

void TaskActivityEditorConfiguration::configureForEditing(const TaskActivity& taskActivity)
{
    m_configuredForAdding = false;
    m_editedTaskActivity = taskActivity;
    startDate = taskActivity.startDate;
    endDate = taskActivity.endDate.value_or(taskActivity.startDate);
    title = taskActivity.cachedTitle;
    preselectedProjectID = taskActivity.projectID;
}

TaskActivityDescriptor TaskActivityEditorConfiguration::descriptor(const TaskActivityValues& values) const
{
    TaskActivityDescriptor d;
    d.startDate = values.startDate;
    d.endDate = values.endDate;
    d.title = values.title;
    d.projectID = values.projectID;
    d.provenanceMetadata = provenanceMetadata;
    d.analyticsAttributes = m_analyticsAttributes;
    return d;
}

TaskActivityEditorRequest TaskActivityEditorConfiguration::request(bool center) const
{
    TaskActivityEditorRequest request;
    // A finished entry with given dates, not yet stored; or a stored one.
    request.kind = m_editedTaskActivity ? TaskActivityEditorRequest::Kind::edit : TaskActivityEditorRequest::Kind::idlePeriod;
    if (m_editedTaskActivity) request.taskID = m_editedTaskActivity->id;
    request.values.startDate = startDate;
    if (!m_editedTaskActivity || m_editedTaskActivity->endDate) request.values.endDate = endDate;
    request.values.title = title;
    request.values.projectID = preselectedProjectID;
    request.center = center;
    const auto handler = saveHandler;
    const TaskActivityEditorConfiguration copy = *this;
    request.save = [handler, copy](const TaskActivityValues& values) {
        const TaskActivityDescriptor descriptor = copy.descriptor(values);
        if (handler) {
            handler(descriptor);
            return true;
        }
        if (!copy.m_db) return false;
        const auto edited = copy.m_editedTaskActivity;
        return copy.m_db->mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [descriptor, edited](DatabaseMutator& m) {
            if (edited)
                descriptor.updateExistingTaskActivity(m, *edited, false);
            else
                descriptor.createTaskActivity(m, false);
        });
    };
    request.cancel = [] {};
    return request;
}

QPointer<TaskActivityEditorView> presentEditorInPopoverSubstituteWindow(
    const TaskActivityEditorConfiguration& editor, bool obtainFocus, bool center)
{
    DispatchQueue::main().checkCurrent("presentEditorInPopoverSubstituteWindow");
    QPointer<TaskActivityEditorView> controller =
        TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(editor.request(center));
    if (!controller) return controller;
    if (editor.headingLabel) controller->setWindowTitle(*editor.headingLabel);
    if (obtainFocus) {
        controller->raise();
        controller->activateWindow();
    }
    return controller;
}
