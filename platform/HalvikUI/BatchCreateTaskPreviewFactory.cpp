#include "HalvikUI/BatchCreateTaskPreviewFactory.h"

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/LatestComputation.h"

#include "foundation/OperationQueue.h"

#include <algorithm>

std::vector<DateRangeHolder> BatchCreateTaskPreviewFactory::uncoveredRuns(
    const std::vector<AppActivityWithStrings>& activities, const std::vector<TaskActivity>& entries,
    const DateRangeHolder& range, double now)
{
    // The activities' spans inside the range, joined into runs.
    std::vector<std::pair<double, double>> spans;
    for (const AppActivityWithStrings& a : activities) {
        const double start = std::max(a.startDate, range.startSeconds());
        const double end = std::min(a.endDate, range.endSeconds());
        if (end > start) spans.emplace_back(start, end);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> runs;
    for (const auto& span : spans) {
        if (!runs.empty() && span.first - runs.back().second < joinGap)
            runs.back().second = std::max(runs.back().second, span.second);
        else
            runs.push_back(span);
    }
    // The time the entries cover, merged.
    std::vector<std::pair<double, double>> covered;
    for (const TaskActivity& t : entries) {
        const double end = timeline_detail::endOf(t, now);
        if (end > t.startDate) covered.emplace_back(t.startDate, end);
    }
    std::sort(covered.begin(), covered.end());
    std::vector<DateRangeHolder> result;
    for (auto [start, end] : runs) {
        double cursor = start;
        for (const auto& [coveredStart, coveredEnd] : covered) {
            if (coveredEnd <= cursor) continue;
            if (coveredStart >= end) break;
            if (coveredStart - cursor >= minimumDuration) result.emplace_back(cursor, coveredStart);
            cursor = std::max(cursor, coveredEnd);
            if (cursor >= end) break;
        }
        if (end - cursor >= minimumDuration) result.emplace_back(cursor, end);
    }
    return result;
}

rx::Observable<std::optional<BatchCreateTaskPreviewFactory::Preview>> BatchCreateTaskPreviewFactory::previewObservable(
    rx::Observable<std::vector<GroupingListElement>> selectedProjects,
    rx::Observable<std::vector<AppActivityWithStrings>> appActivities,
    rx::Observable<std::vector<TaskActivity>> taskActivities, rx::Observable<DateRangeHolder> dateRange,
    OperationQueue& queueForLongRunningTasks)
{
    return previewObservable(
        std::move(selectedProjects),
        appActivities.map([](const std::vector<AppActivityWithStrings>& a) { return AppActivitiesHolder(a, DateRangeHolder()); }),
        taskActivities.map([](const std::vector<TaskActivity>& t) { return TaskActivitiesHolder(t, DateRangeHolder()); }),
        std::move(dateRange), queueForLongRunningTasks);
}

rx::Observable<std::optional<BatchCreateTaskPreviewFactory::Preview>> BatchCreateTaskPreviewFactory::previewObservable(
    rx::Observable<std::vector<GroupingListElement>> selectedProjects, rx::Observable<AppActivitiesHolder> appActivities,
    rx::Observable<TaskActivitiesHolder> taskActivities, rx::Observable<DateRangeHolder> dateRange,
    OperationQueue& queueForLongRunningTasks)
{
    OperationQueue* queue = &queueForLongRunningTasks;
    using Result = std::optional<Preview>;
    return rx::Observable<Result>::create([=](const rx::Observer<Result>& observer) {
                auto computation = std::make_shared<LatestComputation<Result>>(
                    *queue, [observer](const Result& preview) { observer.onNext(preview); });
                auto inputs = rx::combineLatest(selectedProjects, appActivities, taskActivities, dateRange);
                rx::Disposable subscription = inputs.subscribe(
                    [computation](const std::vector<GroupingListElement>& selected, const AppActivitiesHolder& apps,
                                  const TaskActivitiesHolder& tasks, const DateRangeHolder& range) {
                        std::optional<qint64> projectID;
                        if (selected.size() == 1 && selected.front().kind == GroupingListElement::Kind::project)
                            projectID = selected.front().identifier;
                        computation->request([projectID, apps, tasks, range](const Operation&) -> std::optional<Result> {
                            if (!projectID) return Result();
                            Preview preview{*projectID, uncoveredRuns(apps.items(), tasks.items(), range, activityListNow())};
                            if (preview.entries.empty()) return Result();
                            return Result(std::move(preview));
                        });
                    });
                // The computation lives as long as the subscription.
                return rx::Disposable::create([subscription, computation]() mutable {
                    subscription.dispose();
                    computation.reset();
                });
            })
        .distinctUntilChanged();
}
