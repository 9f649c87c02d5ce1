#pragma once

// What the application shell reaches in the main window and the preferences
// window. The main window controller and the preferences window controller
// answer these (the shell finds them with a dynamic cast), so the shell's
// URL commands, scripting and launch work with whichever window is open.

#include "HalvikDatabase/Holders.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class IntegrationDescriptor;
class ViewController;

// A calendar-unit range of the date-range picker: `offset` periods of
// `unit` (an NSCalendar unit mask) from the current one, days starting at
// `hourShift`.
struct CalendarUnitDateRange {
    qint64 offset = 0;
    quint64 unit = 16;
    qint64 hourShift = 0;
    friend bool operator==(const CalendarUnitDateRange&, const CalendarUnitDateRange&) = default;
};

// The sidebar's project list (GroupingListViewController).
class ProjectListShellAccess {
public:
    virtual ~ProjectListShellAccess() = default;
    // The list's outline view exists.
    virtual bool hasOutlineView() const = 0;
    // Rows of the outline view (0 until the list has loaded).
    virtual int numberOfRows() const = 0;
    // describeProjects(clickedOrSelectedItems, includeSubprojectCount: true).
    virtual std::optional<QString> describeClickedOrSelectedItems() const = 0;
    // The ids of the clicked-or-selected items that are projects with a
    // backing project, in row order.
    virtual QList<qint64> clickedOrSelectedProjectIDs() const = 0;
    // selectItems(wrappers, expandingParents: true).
    virtual void selectProjects(const std::vector<std::shared_ptr<const ProjectWrapper>>& wrappers) = 0;
    // selectItems([model.allActivitiesElement] or [], expandingParents: false).
    virtual void selectAllActivitiesElement() = 0;
};

// The main window controller (MainWindowController).
class MainWindowShellAccess {
public:
    virtual ~MainWindowShellAccess() = default;
    // Sets the toolbar's date-range picker; false when it does not exist yet.
    virtual bool setPickerDateRange(const CalendarUnitDateRange& range) = 0;
    // selectLayout(at:).
    virtual void selectLayout(int index) = 0;
    // The Details layout's mode segment set to `segment`, then its
    // segmentSelected: action with that control.
    virtual void selectDetailGroupingMode(int segment) = 0;
    // editTaskActivity(withID:).
    virtual void editTaskActivity(qint64 timeEntryID) = 0;
    // mainWindowContentViewController.projectListController, or null.
    virtual ProjectListShellAccess* projectListController() = 0;
};

// The preferences window controller (PreferencesWindowControllerWithUndo
// on the preferences-window kit).
class PreferencesWindowShellAccess {
public:
    virtual ~PreferencesWindowShellAccess() = default;
    // Shows the window and centres it on its screen.
    virtual void showWindowAndCenter() = 0;
    // Makes `pane` current without animation and selects its toolbar item.
    virtual void selectPane(ViewController& pane) = 0;
    // The pane shown now (null before any).
    virtual ViewController* currentPane() const = 0;
    // The pane's identifier ("info.kestrova.Halvik2.preferences.<suffix>"),
    // also its toolbar item's; empty when it gives none.
    virtual QString paneIdentifier(const ViewController& pane) const = 0;
    // IntegrationsPreferencesViewController.selectOrAddIntegration(_:) on
    // the Integrations pane.
    virtual void selectOrAddIntegration(ViewController& integrationsPane, const IntegrationDescriptor& descriptor) = 0;
};
