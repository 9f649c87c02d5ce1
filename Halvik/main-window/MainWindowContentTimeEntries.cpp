// The content controller's time-entry actions: the popovers for adding an
// entry and starting a timer, the editor of a stored entry and its save, the
// batch creation from the range's activities and the project guess of a span.

#include "main-window/MainWindowContentViewController.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/ActivityMerger.h"
#include "HalvikUI/ActivityStore.h"
#include "HalvikUI/AddOrEditTaskActivityController.h"
#include "HalvikUI/BatchCreateTasksBehavior.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/StartTaskActivityController.h"
#include "HalvikUI/TaskActivityDescriptor.h"
#include "HalvikUI/TaskActivityPopoverPlacement.h"
#include "HalvikDatabase/values/SortedArray.h"
#include "appkit/Application.h"
#include "main-window/GroupingListViewController.h"

#include <algorithm>

namespace {

// Shown somewhere a window shows: a widget inside another one.
bool isInWindow(const QWidget* view)
{
    return view && view->window() && view->window() != view;
}

// The view or one of its ancestors below its window is hidden.
bool isTransitivelyHidden(const QWidget* view)
{
    for (const QWidget* w = view; w && !w->isWindow(); w = w->parentWidget())
        if (w->isHidden()) return true;
    return false;
}

constexpr std::uint64_t optionKeyFlag = 0x80000;

}  // namespace

std::optional<DateRangeHolder> MainWindowContentViewController::dateRangeForNewTaskActivity()
{
    if (const auto& selection = timelineViewController->timelineView()->selectionRange()) return selection;
    const std::vector<DateRangeHolder> ranges = dateRangesForSelectedActivities.value();
    if (ranges.empty()) return std::nullopt;
    double start = ranges.front().startSeconds();
    double end = ranges.front().endSeconds();
    for (const DateRangeHolder& range : ranges) {
        start = std::min(start, range.startSeconds());
        end = std::max(end, range.endSeconds());
    }
    return DateRangeHolder(start, end);
}

std::optional<Project> MainWindowContentViewController::selectedProject() const
{
    if (!projectListController || !projectListController->model() || !db) return std::nullopt;
    return soleProject(projectListController->model()->currentSelectedElements(), db->combinedProjectsHolder().value());
}

std::optional<qint64> MainWindowContentViewController::suggestedProjectID(double from, double to,
                                                                         TimelineDataSource& source)
{
    const DateRangeHolder requested(from, to);
    std::vector<AppActivityWithStrings> activities;
    if (const auto merged = source.allAppActivitiesMergedTimeline()) {
        for (const AlignedTimelineElement& element : merged->unfiltered.items())
            if (requested.contains(element.asDateRangeHolder())) activities.push_back(element);
    }
    const auto project = ActivityMerger::guessAppropriateProject(activities, to - from);
    if (!project) return std::nullopt;
    return project->rawValue;
}

void MainWindowContentViewController::presentTaskActivityPopover(bool adding, QWidget* sourceView)
{
    loadViewIfNeeded();
    TimelineView* timelineView = timelineViewController->timelineView();

    // 1. Where it hangs.
    QWidget* anchor = view();
    bool anchorIsTimeline = false;
    if (adding && !isTransitivelyHidden(timelineView) && timelineView->parentWidget() && isInWindow(timelineView)) {
        anchor = timelineView;
        anchorIsTimeline = true;
    } else if (isInWindow(sourceView)) {
        anchor = sourceView;
    }

    // 2. The new entry's range: the selection, else a point now (or at the
    // start of a range that does not hold now).
    DateRangeHolder range(0, 0);
    bool endingRightNow = false;
    if (const auto chosen = dateRangeForNewTaskActivity()) {
        range = *chosen;
    } else {
        const double now = trackingNow();
        const std::optional<DateRangeHolder> shown = currentDateRange.value();
        if (!shown || (shown->startSeconds() <= now && now <= shown->endSeconds())) {
            range = DateRangeHolder(now, now);
            endingRightNow = true;
        } else {
            range = DateRangeHolder(shown->startSeconds(), shown->startSeconds());
        }
    }

    // 3
    timelineView->setUserHasScrolledManually(true);

    // 4. Where on the anchor.
    QRect rect;
    RectEdge edge = RectEdge::maxY;
    bool placed = false;
    if (anchorIsTimeline) {
        TimelineContainerView* container = timelineView->timelineContainer();
        if (const std::optional<QRectF> entryRect = container->rect(range)) {
            const EdgeInsets insets = timelineView->scrollView()->contentInsets();
            TaskActivityPopoverPlacement::Input input;
            input.containerBounds = QRectF(container->rect());
            input.visibleRect = QRectF(container->visibleRect());
            input.notObscuredArea = QRectF(container->notObscuredArea());
            input.insets = QMarginsF(insets.left, insets.top, insets.right, insets.bottom);
            input.orientation = int(timelineView->orientation());
            input.entryRect = *entryRect;
            const TaskActivityPopoverPlacement placement = TaskActivityPopoverPlacement::onTimeline(input);
            if (placement.centringScrollTarget) container->scrollRectToVisible(placement.centringScrollTarget->toAlignedRect());
            const QRect inContainer = placement.positioningRect.toAlignedRect();
            container->scrollRectToVisible(inContainer);
            rect = QRect(container->mapTo(timelineView, inContainer.topLeft()), inContainer.size());
            edge = placement.preferredEdge;
            placed = true;
        }
    }
    if (!placed) {
        const bool fromSource = isInWindow(sourceView);
        anchor = fromSource ? sourceView : view();
        const TaskActivityPopoverPlacement placement =
            TaskActivityPopoverPlacement::fromView(QRectF(anchor->rect()), fromSource);
        rect = placement.positioningRect.toAlignedRect();
        edge = placement.preferredEdge;
    }

    if (adding) {
        // 5
        auto editor =
            std::make_shared<AddOrEditTaskActivityController>(db, TaskActivityDescriptor::AnalyticsAttributes::addedFromMainWindow());
        const QPointer<Popover> popover = AddOrEditTaskActivityController::presentInPopover(editor, rect, anchor, edge, this);
        editor->setDateRange(range.startSeconds(), range.endSeconds());
        editor->configureForAddingTaskActivity(endingRightNow);
        std::optional<qint64> suggested = suggestedProjectID(range.startSeconds(), range.endSeconds(), *timelineDataSource);
        if (!suggested) {
            if (const auto project = selectedProject()) suggested = project->id.rawValue;
        }
        editor->setSuggestedProjectID(suggested ? std::optional(Identifier<Project>(*suggested)) : std::nullopt);
        taskActivityEditorPopover = popover;
        timelineViewController->set(editor.get());
        if (const auto represented = timelineView->representedRange()) {
            const auto common = represented->intersectionWith(range);
            if (common && common->duration() > 0) timelineView->setSelectionRange(range);
        }
        return;
    }

    // 6. Starting: the selected project, else perhaps the latest entry's.
    std::optional<Identifier<Project>> suggested;
    if (const auto project = selectedProject()) {
        suggested = project->id;
    } else if (db && HelperPreferences::sharedInstance().ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault()) {
        try {
            if (const auto latest = TaskActivity::fetchLatestWithStartDateInPast(*db, trackingNow()))
                suggested = latest->projectID;
        } catch (const std::exception&) {
            // No suggestion when the entries cannot be read.
        }
    }
    taskActivityEditorPopover =
        StartTaskActivityController::presentForSendingNotification(db, rect, anchor, edge, suggested, std::nullopt);
}

void MainWindowContentViewController::editTaskActivity(qint64 id, QWidget* sourceView)
{
    loadViewIfNeeded();
    QWidget* anchor = isInWindow(sourceView) ? sourceView : view();
    if (!db) return;
    std::optional<TaskActivity> entry;
    try {
        entry = TaskActivity::fetch(*db, Identifier<TaskActivity>(id), false);
    } catch (const std::exception&) {
        return;
    }
    if (!entry) return;
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowContentViewController.editTaskActivity"));

    auto editor =
        std::make_shared<AddOrEditTaskActivityController>(db, TaskActivityDescriptor::AnalyticsAttributes::editedFromMainWindow());
    // The popover owns itself until it closes; edit popovers are not kept.
    AddOrEditTaskActivityController::presentInPopover(editor, anchor->rect(), anchor, RectEdge::maxY, this);
    editor->configureForEditing(*entry);
    // Written by id, the entry read again inside the write.
    QPointer<MainWindowContentViewController> self(this);
    const TaskActivity opened = *entry;
    editor->setSaveHandler([self, opened](const TaskActivityDescriptor& descriptor) {
        if (!self || !self->db) return;
        self->db->mutateAsynchronouslyOrPresentError(QStringLiteral(__FILE__), __LINE__,
                                                     [descriptor, opened](DatabaseMutator& mutator) {
                                                         descriptor.updateExistingTaskActivity(mutator, opened, false);
                                                     });
    });
}

void MainWindowContentViewController::createTasksFromAllActivities()
{
    createTasksFromAllActivities((NSApplication::currentModifierFlags() & optionKeyFlag) != 0);
}

void MainWindowContentViewController::createTasksFromAllActivities(bool createImmediately)
{
    if (!db || !queueForLongRunningTasks) return;
    const std::optional<DateRangeHolder> range = currentDateRange.value();
    if (!range) return;
    const std::optional<Project> project = selectedProject();
    activityList->filteredAppActivitiesByTime()
        .take(1)
        .subscribe(rx::weakly(this, [project, range, createImmediately](
                                        MainWindowContentViewController& self,
                                        const FilteredTimelineHolder<AppActivityWithStrings>& holder) {
            if (!self.db || !self.queueForLongRunningTasks) return;
            const auto sorted = SortedArray<AppActivityWithStrings>::byKey(
                holder.effective().items(), [](const AppActivityWithStrings& a) { return a.fastStartDate(); });
            BatchCreateTasksBehavior::createTasks(self.db, sorted,
                                                  DateRangeHolder(range->startSeconds(), range->endSeconds()), project,
                                                  createImmediately, *self.queueForLongRunningTasks, &self);
        }))
        .disposed(disposeBag);
}
