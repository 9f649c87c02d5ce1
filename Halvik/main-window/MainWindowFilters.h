#pragma once

// What the main window works on and what its grouping lists hold: the
// device filter, the unfiltered activities, the durations per project, the
// contents of the project and filter lists, the filter button's look and
// the filter-selection events, the filter list's set-up and the reload of
// both lists when the appearance changes. Built once, right after the
// window's date range, in this order.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"

#include <vector>

class Button;
class MainWindowController;

void prepareMainWindowFiltersAndGroupingLists(MainWindowController& controller);

// The project list's sections for one combination of holders: one per
// projects holder, in the combined holder's order, each with its team's
// membership (found by team; none for the personal list).
std::vector<std::shared_ptr<GroupingListViewModel>> projectGroupingListSections(
    const std::shared_ptr<PotentiallyMutableDatabase>& db, const std::shared_ptr<const CombinedProjectsHolder>& combined,
    const std::shared_ptr<const TeamMembershipsHolder>& memberships, rx::Observable<ItemDurations> durations,
    rx::Observable<TaskActivitiesHolder> normalTaskActivities);

// The project and filter list screenshots.
void registerProjectListScreenshots();

// The filter button for the selected filter elements: "Filters" and the
// plain look for none (or a lone virtual element), the filter's title for
// one, "%d Filters" for more; the highlighted look for one or more.
void updateFiltersButton(Button* button, const std::vector<GroupingListElement>& elements);
