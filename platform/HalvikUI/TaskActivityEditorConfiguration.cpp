#include "HalvikUI/TaskActivityEditorConfiguration.h"

#include "foundation/Dispatch.h"

TaskActivityEditorConfiguration::TaskActivityEditorConfiguration(
    std::shared_ptr<PotentiallyMutableDatabase> db, TaskActivityDescriptor::AnalyticsAttributes analyticsAttributes)
    : m_db(std::move(db)), m_analyticsAttributes(std::move(analyticsAttributes))
{
}

void TaskActivityEditorConfiguration::configureForAddingTaskActivity(bool endingRightNow)
{
    m_configuredForAdding = true;
    if (endingRightNow) endDate = trackingNow();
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
    // A finished entry with given dates, not yet stored.
    request.kind = TaskActivityEditorRequest::Kind::idlePeriod;
    request.values.startDate = startDate;
    request.values.endDate = endDate;
    request.values.title = title;
    request.values.projectID = preselectedProjectID;
    request.center = center;
    const auto handler = saveHandler;
    const TaskActivityEditorConfiguration copy = *this;
    request.save = [handler, copy](const TaskActivityValues& values) {
        if (!handler) return false;
        handler(copy.descriptor(values));
        return true;
    };
    request.cancel = [] {};
    return request;
}

QPointer<AddOrEditTaskActivityController> presentEditorInPopoverSubstituteWindow(
    const TaskActivityEditorConfiguration& editor, bool obtainFocus, bool center)
{
    DispatchQueue::main().checkCurrent("presentEditorInPopoverSubstituteWindow");
    QPointer<AddOrEditTaskActivityController> controller =
        AddOrEditTaskActivityController::presentEditorInPopoverSubstituteWindow(editor.request(center));
    if (!controller) return controller;
    if (editor.headingLabel) controller->setWindowTitle(*editor.headingLabel);
    if (obtainFocus) {
        controller->raise();
        controller->activateWindow();
    }
    return controller;
}
