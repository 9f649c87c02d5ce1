#pragma once

// The main window's timeline data: what a day of recorded activities, time
// entries and events looks like once laid out in timelines and rows.
//
// A `CompleteTimeline` is an immutable snapshot built for one date range and
// one orientation: a list of timelines (recorded activities, time entries,
// calendar events, integration events), each with its row dimensions and its
// elements sorted by start date. Building is linear in the number of
// activities (one pass to merge runs, one to place entries in rows).
// Painting looks the visible elements up by binary search.

#include "HalvikUI/BatchCreateTaskPreviewFactory.h"
#include "HalvikUI/TimelineHolder.h"

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/values/DateRange.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The timeline's two orientations (as stored in the preferences).
namespace NSView {
enum class Orientation : int {
    horizontal = 0,  // lying across the top of the content, time running right
    vertical = 1,    // standing at the right edge, time running down
};
// "horizontal" or "vertical".
QString description(Orientation orientation);
// The other orientation.
inline Orientation opposite(Orientation orientation)
{
    return orientation == Orientation::horizontal ? Orientation::vertical : Orientation::horizontal;
}
// 0 or 1; anything else is horizontal.
inline Orientation orientationFromRawValue(int raw) { return raw == 1 ? Orientation::vertical : Orientation::horizontal; }
}  // namespace NSView

namespace TimelineRow {
// How a timeline's rows are sized along the secondary axis (height of a
// horizontal timeline's rows, width of a vertical one's).
struct DimensionConfiguration {
    int rows = 1;          // at least 1
    double rowSize = 0;    // points
    double inset = 0;      // before the first and after the last row
    double spacing = 0;    // between rows

    // rows × size + (rows − 1) × spacing + 2 × inset
    double thickness() const { return rows * rowSize + (rows - 1) * spacing + 2 * inset; }
    friend bool operator==(const DimensionConfiguration&, const DimensionConfiguration&) = default;
};
}  // namespace TimelineRow

namespace TimelineEventAligner {
// The width a vertical timeline should take, in points.
struct WidthRecommendation {
    double min = 0;
    double max = 0;
    static WidthRecommendation zero() { return {}; }
    friend bool operator==(const WidthRecommendation&, const WidthRecommendation&) = default;
};
}  // namespace TimelineEventAligner

// A calendar event or an event of a connected service, as the timeline shows it.
struct TimelineEvent {
    QString identifier;
    QString title;
    double startDate = 0;  // seconds since the reference date
    double endDate = 0;
    QColor color;
    bool isAllDay = false;
    friend bool operator==(const TimelineEvent&, const TimelineEvent&) = default;
};
using TimelineIntegrationEvent = TimelineEvent;
using TimelineCalendarEvent = TimelineEvent;

// One painted piece of a timeline.
struct TimelineElement {
    enum class Kind : int { appActivity = 0, taskActivity = 1, calendarEvent = 2, integrationEvent = 3, preview = 4 };

    Kind kind = Kind::appActivity;
    double startDate = 0;
    double endDate = 0;
    int row = 0;
    QString title;     // what a tooltip and a time entry's bar show
    QString subtitle;  // the application, or the project
    QColor color;
    std::optional<Identifier<Project>> projectID;
    qint64 sourceID = 0;   // the activity's or entry's id (0 for events)
    int mergedCount = 1;   // recorded activities this element stands for
    bool isRunning = false;  // a running timer: grows until now
    bool dimmed = false;     // left out by the current filters or search

    // The running end: a running entry lasts until `now`.
    double effectiveEnd(double now) const { return isRunning ? std::max(endDate, now) : endDate; }
    DateRangeHolder asDateRangeHolder() const { return {startDate, endDate}; }
};

// One merged run of recorded activities (same application and project,
// small gaps joined): the first activity's fields, spanning the whole run.
struct AlignedTimelineElement : AppActivityWithStrings {
    int mergedCount = 1;
    DateRangeHolder asDateRangeHolder() const { return {startDate, endDate}; }
};

// One timeline: a band of rows along the primary axis.
struct Timeline {
    enum class Kind : int { appActivities = 0, taskActivities = 1, calendarEvents = 2, integrationEvents = 3 };
    Kind kind = Kind::appActivities;
    TimelineRow::DimensionConfiguration dimension;
    // Sorted by start date.
    std::vector<TimelineElement> elements;
    // maxEnd[i]: the latest end of elements[0...i] (non-decreasing), for
    // finding the first element that reaches into a span.
    std::vector<double> maxEnd;
    // The first running element, if any.
    std::optional<size_t> firstRunning;

    // [first, last) of the elements that overlap [start, end]; running
    // elements count as lasting until `now`.
    std::pair<size_t, size_t> indicesOverlapping(double start, double end, double now) const;
};

// The inputs of one build.
struct TimelineBuildInput {
    DateRangeHolder dateRange;
    NSView::Orientation orientation = NSView::Orientation::horizontal;
    // The range is shorter than two calendar days (else: no rows).
    bool timelineIsActive = true;
    FilteredTimelineHolder<AppActivityWithStrings> appActivities;
    FilteredTimelineHolder<TaskActivity> taskActivities;
    std::shared_ptr<const CombinedProjectsHolder> projects;
    std::vector<TimelineEvent> calendarEvents;
    std::vector<TimelineEvent> integrationEvents;
    TimelineEventAligner::WidthRecommendation verticalWidthRecommendation;
    double now = 0;
};

class CompleteTimeline {
public:
    // None for a range without activities and time entries.
    static std::optional<CompleteTimeline> build(const TimelineBuildInput& input);

    const DateRangeHolder& dateRange() const { return m_data->dateRange; }
    NSView::Orientation orientation() const { return m_data->orientation; }
    // Empty for ranges of two days or more.
    const std::vector<Timeline>& timelines() const { return m_data->timelines; }
    // The recorded activities merged into runs (unfiltered; filtered: those
    // the filters and search keep, absent when nothing filters). Empty for
    // ranges of two days or more.
    const FilteredTimelineHolder<AlignedTimelineElement>& mergedAppActivities() const { return m_data->merged; }
    double builtAt() const { return m_data->builtAt; }

    // Snapshots are immutable: the same snapshot is equal.
    friend bool operator==(const CompleteTimeline& a, const CompleteTimeline& b) { return a.m_data == b.m_data; }

    // Activities of one run are joined across gaps up to this long (seconds).
    static constexpr double mergeGap = 60;
    // Time entries use at most this many rows; more overlapping ones share the last.
    static constexpr int maximumTaskRows = 4;

private:
    struct Data {
        DateRangeHolder dateRange;
        NSView::Orientation orientation = NSView::Orientation::horizontal;
        std::vector<Timeline> timelines;
        FilteredTimelineHolder<AlignedTimelineElement> merged;
        double builtAt = 0;
    };
    explicit CompleteTimeline(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

// The dashed entries of the batch preview, as elements of the time-entry timeline.
std::vector<TimelineElement> previewElements(const std::optional<BatchCreateTaskPreviewFactory::Preview>& preview,
                                             const std::shared_ptr<const CombinedProjectsHolder>& projects);
