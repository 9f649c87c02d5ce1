#pragma once

// What the time-entry editor is set up with: for adding one finished entry
// with known dates (a detected call, a span of the main window's timeline)
// or for editing a stored entry: a heading, the start and end, the title,
// where the entry came from, a preselected project and what to do with the
// entry the user saves. `presentEditorInPopoverSubstituteWindow` opens the
// editor in a window with it; AddOrEditTaskActivityController shows it as
// popover content.
//
// Main thread (presenting); the values can be set anywhere.

#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TaskActivityDescriptor.h"

#include "HalvikDatabase/Database.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TaskActivityEditorView;

class TaskActivityEditorConfiguration {
public:
    // AddOrEditTaskActivityController(db:analyticsAttributes:).
    TaskActivityEditorConfiguration(std::shared_ptr<PotentiallyMutableDatabase> db,
                                    TaskActivityDescriptor::AnalyticsAttributes analyticsAttributes);

    // configureForAddingTaskActivity(endingRightNow:): a new, finished entry;
    // with `endingRightNow` the end is the current time.
    void configureForAddingTaskActivity(bool endingRightNow);
    bool isConfiguredForAdding() const { return m_configuredForAdding; }
    // configure(forEditing:): the stored entry, its dates, title and project.
    void configureForEditing(const TaskActivity& taskActivity);
    const std::optional<TaskActivity>& editedTaskActivity() const { return m_editedTaskActivity; }
    // The date range of a new entry.
    void setDateRange(double start, double end)
    {
        startDate = start;
        endDate = end;
    }

    std::optional<QString> headingLabel;
    // A line under the heading.
    std::optional<QString> subheadingLabel;
    double startDate = 0;  // seconds since the reference date
    double endDate = 0;
    std::optional<QString> title;
    std::optional<TaskActivityDescriptor::ProvenanceMetadata> provenanceMetadata;
    // The suggested project (the editor preselects it).
    std::optional<Identifier<Project>> preselectedProjectID;
    // Called with the entry the user saves.
    std::function<void(const TaskActivityDescriptor& descriptor)> saveHandler;

    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }
    const TaskActivityDescriptor::AnalyticsAttributes& analyticsAttributes() const { return m_analyticsAttributes; }

    // The entry the editor would save from `values` (the editor's fields).
    TaskActivityDescriptor descriptor(const TaskActivityValues& values) const;
    // The editor request for these values; its save hands the descriptor to
    // `saveHandler`, or without one stores it: a new entry is created, an
    // edited one updated (TaskActivityDescriptor::updateExistingTaskActivity),
    // in one write whose error the database handle presents.
    TaskActivityEditorRequest request(bool center) const;

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    TaskActivityDescriptor::AnalyticsAttributes m_analyticsAttributes;
    bool m_configuredForAdding = false;
    std::optional<TaskActivity> m_editedTaskActivity;
};

// presentEditorInPopoverSubstituteWindow(editor:obtainFocus:center:): opens
// the editor in a window of its own (titled with the heading); with
// `obtainFocus` the window is raised and activated. Main thread.
QPointer<TaskActivityEditorView> presentEditorInPopoverSubstituteWindow(
    const TaskActivityEditorConfiguration& editor, bool obtainFocus, bool center);
