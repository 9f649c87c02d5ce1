#include "HalvikUI/timeline/TimelineScreenshots.h"

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/BatchCreateTaskPreviewFactory.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/timeline/TimelineView.h"

#include "HalvikDatabase/Database.h"

#include "appkit/Screenshots.h"
#include "foundation/Scheduler.h"

#include <QStyle>
#include <QTimeZone>

#include <memory>
#include <stdexcept>

namespace {

// Today's complete timeline of the shared (demo) database.
CompleteTimeline todaysTimeline(NSView::Orientation orientation)
{
    auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) throw std::runtime_error("no database");
    const auto& db = wrapper->db();
    const double now = activityListNow();
    const QDate today = ReferenceDate::dateTime(now).toLocalTime().date();
    const DateRangeHolder range = DateRangeHolder::day(today, QTimeZone::systemTimeZone());
    TimelineBuildInput input;
    input.dateRange = range;
    input.orientation = orientation;
    input.appActivities.unfiltered = AppActivitiesHolder(db->appActivities(range), range);
    input.taskActivities.unfiltered = TaskActivitiesHolder(db->taskActivities(range), range);
    input.projects = db->combinedProjectsHolder().value();
    input.verticalWidthRecommendation = {300, 420};
    input.now = now;
    // A meeting from a connected calendar.
    const double nine = ReferenceDate::secondsSinceReferenceDate(QDateTime(today, QTime(9, 30)));
    input.calendarEvents.push_back({QStringLiteral("standup"), QStringLiteral("Team stand-up"), nine, nine + 1800,
                                    QColor(0x34, 0x8f, 0xe0), false});
    input.calendarEvents.push_back({QStringLiteral("review"), QStringLiteral("Design review"), nine + 4 * 3600,
                                    nine + 5 * 3600, QColor(0xd0, 0x6a, 0x2c), false});
    auto timeline = CompleteTimeline::build(input);
    if (!timeline) throw std::runtime_error("no activities today");
    return *timeline;
}

double thicknessOf(const CompleteTimeline& timeline, NSView::Orientation orientation)
{
    double total = orientation == NSView::Orientation::horizontal ? 36 : 34;
    for (const Timeline& t : timeline.timelines()) total += t.dimension.thickness();
    return total;
}

QImage renderDay(NSView::Orientation orientation)
{
    TimelineView view;
    view.setOrientation(orientation);
    const CompleteTimeline timeline = todaysTimeline(orientation);
    const int thickness = int(thicknessOf(timeline, orientation));
    view.resize(orientation == NSView::Orientation::horizontal ? QSize(1200, thickness) : QSize(std::max(thickness, 320), 900));
    view.setCompleteTimeline(timeline);
    return screenshots::grab(&view);
}

QImage renderZoomedSelection()
{
    TimelineView view;
    const CompleteTimeline timeline = todaysTimeline(NSView::Orientation::horizontal);
    const int thickness = int(thicknessOf(timeline, NSView::Orientation::horizontal)) +
                          view.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    view.resize(1200, thickness);
    view.setCompleteTimeline(timeline);
    const double start = timeline.dateRange().startSeconds();
    const DateRangeHolder selection(start + 10 * 3600, start + 11.25 * 3600);
    view.setSelectionRange(selection);
    view.setHighlightRanges({DateRangeHolder(start + 12 * 3600, start + 12.5 * 3600)});
    // A batch preview: one dashed entry where no time entry lies.
    BatchCreateTaskPreviewFactory::Preview preview;
    const auto projects = DatabaseWrapper::sharedInstance()->db()->combinedProjectsHolder().value();
    if (projects) {
        for (const ProjectWrapper* wrapper : projects->allByRuleListPosition()) {
            if (wrapper->backingEntity) {
                preview.projectID = wrapper->backingEntity->id.rawValue;
                break;
            }
        }
    }
    preview.entries.push_back(DateRangeHolder(start + 11.5 * 3600, start + 11.9 * 3600));
    view.setPreviewElements(previewElements(preview, projects));
    view.timelineContainer()->setZoom(4, (selection.startSeconds() + selection.endSeconds()) / 2);
    return screenshots::grab(&view);
}

}  // namespace

void registerTimelineScreenshots()
{
    screenshots::add(
        QStringLiteral("timeline-day-horizontal"),
        [](const screenshots::Context&) { return renderDay(NSView::Orientation::horizontal); }, true);
    screenshots::add(QStringLiteral("timeline-day-vertical"),
                     [](const screenshots::Context&) { return renderDay(NSView::Orientation::vertical); });
    screenshots::add(QStringLiteral("timeline-zoomed-selection"),
                     [](const screenshots::Context&) { return renderZoomedSelection(); });
}
