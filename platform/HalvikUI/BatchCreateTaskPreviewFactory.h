#pragma once

// The batch preview of the main window: while exactly one project is
// selected, the time entries that could be created for it, one per run of
// the shown activities that no time entry covers yet. Runs join activities
// separated by less than `joinGap` seconds; parts a time entry covers are
// cut out; what is left shorter than `minimumDuration` seconds is dropped.

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/GroupingListViewModel.h"

#include <optional>
#include <vector>

class OperationQueue;

class BatchCreateTaskPreviewFactory {
public:
    static constexpr double joinGap = 300;
    static constexpr double minimumDuration = 60;

    struct Preview {
        // The project the entries would get.
        qint64 projectID = 0;
        // The entries' ranges, in order; none overlaps a time entry.
        std::vector<DateRangeHolder> entries;

        int count() const { return int(entries.size()); }
        friend bool operator==(const Preview&, const Preview&) = default;
    };

    // The runs of `activities` (any order) inside `range` that `entries`
    // leave uncovered (a running entry covers up to `now`).
    static std::vector<DateRangeHolder> uncoveredRuns(const std::vector<AppActivityWithStrings>& activities,
                                                      const std::vector<TaskActivity>& entries,
                                                      const DateRangeHolder& range, double now);

    // One preview (absent: nothing to offer) per change of the inputs,
    // computed on `queueForLongRunningTasks`, delivered on the main thread;
    // repeats dropped. The queue must outlive the subscription. The holders
    // are shared snapshots: a year of activities is never copied here.
    static rx::Observable<std::optional<Preview>> previewObservable(
        rx::Observable<std::vector<GroupingListElement>> selectedProjects,
        rx::Observable<AppActivitiesHolder> appActivities, rx::Observable<TaskActivitiesHolder> taskActivities,
        rx::Observable<DateRangeHolder> dateRange, OperationQueue& queueForLongRunningTasks);
    // The same over plain lists.
    static rx::Observable<std::optional<Preview>> previewObservable(
        rx::Observable<std::vector<GroupingListElement>> selectedProjects,
        rx::Observable<std::vector<AppActivityWithStrings>> appActivities,
        rx::Observable<std::vector<TaskActivity>> taskActivities, rx::Observable<DateRangeHolder> dateRange,
        OperationQueue& queueForLongRunningTasks);
};
