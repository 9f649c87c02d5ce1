#include "HalvikUI/timeline/TimelineModel.h"

#include "foundation/Localization.h"

#include <algorithm>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>

QString NSView::description(Orientation orientation)
{
    return orientation == Orientation::vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
}

std::pair<size_t, size_t> Timeline::indicesOverlapping(double start, double end, double now) const
{
    // The first element whose run of ends reaches the span's start (maxEnd is
    // non-decreasing); a running element reaches until now.
    size_t first = size_t(std::lower_bound(maxEnd.begin(), maxEnd.end(), start) - maxEnd.begin());
    if (firstRunning && *firstRunning < first && elements[*firstRunning].effectiveEnd(now) >= start)
        first = *firstRunning;
    const auto last = std::upper_bound(elements.begin(), elements.end(), end,
                                       [](double value, const TimelineElement& e) { return value < e.startDate; });
    return {first, std::max(first, size_t(last - elements.begin()))};
}

namespace {

void finish(Timeline& timeline)
{
    timeline.maxEnd.resize(timeline.elements.size());
    double running = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < timeline.elements.size(); ++i) {
        running = std::max(running, timeline.elements[i].endDate);
        timeline.maxEnd[i] = running;
        if (timeline.elements[i].isRunning && !timeline.firstRunning) timeline.firstRunning = i;
    }
}

// Puts elements (sorted by start) into rows: each into the first row that is
// free at its start; at most `maximumRows` rows. Answers the rows used.
int placeInRows(std::vector<TimelineElement>& elements, int maximumRows, double now)
{
    std::vector<double> rowEnds;
    for (TimelineElement& e : elements) {
        int row = -1;
        for (size_t r = 0; r < rowEnds.size(); ++r) {
            if (rowEnds[r] <= e.startDate) {
                row = int(r);
                break;
            }
        }
        if (row < 0) {
            if (int(rowEnds.size()) < maximumRows) {
                rowEnds.push_back(0);
                row = int(rowEnds.size()) - 1;
            } else {
                row = maximumRows - 1;
            }
        }
        e.row = row;
        rowEnds[size_t(row)] = std::max(rowEnds[size_t(row)], e.effectiveEnd(now));
    }
    return std::max(1, int(rowEnds.size()));
}

class ProjectLookup {
public:
    explicit ProjectLookup(const std::shared_ptr<const CombinedProjectsHolder>& projects) : m_projects(projects) {}

    const Project* project(std::optional<Identifier<Project>> id)
    {
        if (!id || !m_projects) return nullptr;
        auto found = m_cache.find(*id);
        if (found != m_cache.end()) return found->second.get();
        auto wrapper = m_projects->wrapper(*id);
        std::shared_ptr<const Project> project = wrapper ? wrapper->backingEntity : nullptr;
        m_cache.emplace(*id, project);
        return project.get();
    }

private:
    std::shared_ptr<const CombinedProjectsHolder> m_projects;
    std::unordered_map<Identifier<Project>, std::shared_ptr<const Project>> m_cache;
};

QColor applicationColor(const AppActivityWithStrings& activity)
{
    if (activity.application && activity.application->color.isValid()) return activity.application->color;
    // A stable colour per application id.
    const int hue = int((quint64(activity.applicationID.rawValue) * 2654435761u) % 360);
    return QColor::fromHsv(hue, 90, 200);
}

QString entryTitle(const TaskActivity& entry)
{
    if (entry.cachedTitle && !entry.cachedTitle->isEmpty()) return *entry.cachedTitle;
    return L("Untitled", "Timeline: Title shown for a time entry without a title.");
}

Timeline eventTimeline(Timeline::Kind kind, const std::vector<TimelineEvent>& events, const DateRangeHolder& range,
                       NSView::Orientation orientation)
{
    Timeline timeline;
    timeline.kind = kind;
    for (const TimelineEvent& event : events) {
        if (!(event.endDate >= range.startSeconds() && event.startDate <= range.endSeconds())) continue;
        TimelineElement e;
        e.kind = kind == Timeline::Kind::calendarEvents ? TimelineElement::Kind::calendarEvent
                                                         : TimelineElement::Kind::integrationEvent;
        e.startDate = event.startDate;
        e.endDate = std::max(event.startDate, event.endDate);
        e.title = event.title;
        e.color = event.color.isValid() ? event.color : QColor(0x8e, 0x8e, 0x93);
        timeline.elements.push_back(std::move(e));
    }
    std::stable_sort(timeline.elements.begin(), timeline.elements.end(),
                     [](const TimelineElement& a, const TimelineElement& b) { return a.startDate < b.startDate; });
    const int rows = placeInRows(timeline.elements, 3, 0);
    timeline.dimension = orientation == NSView::Orientation::horizontal
                             ? TimelineRow::DimensionConfiguration{rows, 18, 3, 2}
                             : TimelineRow::DimensionConfiguration{rows, 70, 3, 2};
    finish(timeline);
    return timeline;
}

}  // namespace

std::optional<CompleteTimeline> CompleteTimeline::build(const TimelineBuildInput& input)
{
    const auto& apps = input.appActivities.unfiltered.items();
    const auto& entries = input.taskActivities.unfiltered.items();
    if (apps.empty() && entries.empty()) return std::nullopt;

    auto data = std::make_shared<Data>();
    data->dateRange = input.dateRange;
    data->orientation = input.orientation;
    data->builtAt = input.now;
    const bool horizontal = input.orientation == NSView::Orientation::horizontal;
    ProjectLookup projects(input.projects);

    // Which activities and entries the filters keep (by id; absent: all).
    std::unordered_set<qint64> keptApps;
    const bool appsFiltered = input.appActivities.filtered.has_value();
    if (appsFiltered && input.timelineIsActive) {
        keptApps.reserve(input.appActivities.filtered->items().size() * 2);
        for (const auto& a : input.appActivities.filtered->items()) keptApps.insert(a.id.rawValue);
    }
    std::unordered_set<qint64> keptEntries;
    const bool entriesFiltered = input.taskActivities.filtered.has_value();
    if (entriesFiltered) {
        for (const auto& t : input.taskActivities.filtered->items()) keptEntries.insert(t.id.rawValue);
    }

    // Merged runs of activities: one pass over the activities by start.
    std::unordered_map<qint64, std::pair<QString, QColor>> appearances;
    // The runs as the project guess reads them, and as the timeline paints
    // them (index for index).
    std::vector<AlignedTimelineElement> merged;
    std::vector<TimelineElement> runs;
    std::vector<AlignedTimelineElement> mergedKept;
    // Ranges of two days or more carry no rows and no runs: a year of
    // activities is neither copied nor merged for a timeline nobody sees.
    const std::span<const AppActivityWithStrings> runSource =
        input.timelineIsActive ? std::span<const AppActivityWithStrings>(apps) : std::span<const AppActivityWithStrings>();
    if (input.timelineIsActive) {
        merged.reserve(apps.size() / 2 + 1);
        runs.reserve(apps.size() / 2 + 1);
    }
    for (const AppActivityWithStrings& activity : runSource) {
        const bool kept = !appsFiltered || keptApps.count(activity.id.rawValue) > 0;
        if (!merged.empty()) {
            AlignedTimelineElement& last = merged.back();
            TimelineElement& lastRun = runs.back();
            if (last.applicationID == activity.applicationID && last.projectID == activity.projectID &&
                lastRun.dimmed == !kept && activity.startDate <= last.endDate + mergeGap) {
                last.endDate = std::max(last.endDate, activity.endDate);
                lastRun.endDate = last.endDate;
                ++last.mergedCount;
                ++lastRun.mergedCount;
                continue;
            }
        }
        AlignedTimelineElement run;
        static_cast<AppActivityWithStrings&>(run) = activity;
        TimelineElement e;
        e.kind = TimelineElement::Kind::appActivity;
        e.startDate = activity.startDate;
        e.endDate = activity.endDate;
        e.projectID = activity.projectID;
        e.sourceID = activity.id.rawValue;
        e.dimmed = !kept;
        // Names and colours once per application.
        auto app = appearances.find(activity.applicationID.rawValue);
        if (app == appearances.end())
            app = appearances
                      .emplace(activity.applicationID.rawValue,
                               std::pair{activity.application ? activity.application->displayName() : QString(),
                                         applicationColor(activity)})
                      .first;
        const Project* project = projects.project(activity.projectID);
        e.color = project && project->color.isValid() ? project->color : app->second.second;
        e.title = app->second.first;
        if (project) e.subtitle = project->title;
        merged.push_back(std::move(run));
        runs.push_back(std::move(e));
    }
    if (appsFiltered) {
        for (size_t i = 0; i < merged.size(); ++i)
            if (!runs[i].dimmed) mergedKept.push_back(merged[i]);
    }
    if (input.timelineIsActive) {
        // Recorded activities: one row.
        Timeline activities;
        activities.kind = Timeline::Kind::appActivities;
        activities.dimension = horizontal ? TimelineRow::DimensionConfiguration{1, 30, 4, 0}
                                          : TimelineRow::DimensionConfiguration{1, 44, 4, 0};
        activities.elements = std::move(runs);
        finish(activities);
        data->timelines.push_back(std::move(activities));
    }
    data->merged.unfiltered = TimelineHolder<AlignedTimelineElement>(std::move(merged), input.dateRange);
    if (appsFiltered) data->merged.filtered = TimelineHolder<AlignedTimelineElement>(std::move(mergedKept), input.dateRange);

    if (input.timelineIsActive) {

        // Time entries: as many rows as overlap (up to the maximum).
        Timeline tasks;
        tasks.kind = Timeline::Kind::taskActivities;
        for (const TaskActivity& entry : entries) {
            TimelineElement e;
            e.kind = TimelineElement::Kind::taskActivity;
            e.startDate = entry.startDate;
            e.isRunning = entry.isRunning();
            e.endDate = entry.endDate ? *entry.endDate : std::max(entry.startDate, input.now);
            e.title = entryTitle(entry);
            e.projectID = entry.projectID;
            e.sourceID = entry.id.rawValue;
            e.dimmed = entriesFiltered && keptEntries.count(entry.id.rawValue) == 0;
            const Project* project = projects.project(entry.projectID);
            e.color = project && project->color.isValid() ? project->color : QColor(0x6e, 0x7b, 0x8b);
            e.subtitle = project ? project->title : QString();
            tasks.elements.push_back(std::move(e));
        }
        const int taskRows = placeInRows(tasks.elements, maximumTaskRows, input.now);
        double taskRowSize = horizontal ? 22 : 96;
        if (!horizontal && input.verticalWidthRecommendation.max > 0) {
            // Keep a vertical timeline near the recommended width: the entry
            // rows give way first.
            const double others = 34 + 52 + 80;
            const double room = input.verticalWidthRecommendation.max - others;
            taskRowSize = std::clamp(room / taskRows, 60.0, 140.0);
        }
        tasks.dimension = TimelineRow::DimensionConfiguration{taskRows, taskRowSize, 3, 2};
        finish(tasks);
        data->timelines.push_back(std::move(tasks));

        if (!input.calendarEvents.empty())
            data->timelines.push_back(
                eventTimeline(Timeline::Kind::calendarEvents, input.calendarEvents, input.dateRange, input.orientation));
        if (!input.integrationEvents.empty())
            data->timelines.push_back(eventTimeline(Timeline::Kind::integrationEvents, input.integrationEvents,
                                                    input.dateRange, input.orientation));
    }
    return CompleteTimeline(std::move(data));
}

std::vector<TimelineElement> previewElements(const std::optional<BatchCreateTaskPreviewFactory::Preview>& preview,
                                             const std::shared_ptr<const CombinedProjectsHolder>& projects)
{
    std::vector<TimelineElement> result;
    if (!preview) return result;
    ProjectLookup lookup(projects);
    const Project* project = lookup.project(Identifier<Project>(preview->projectID));
    for (const DateRangeHolder& range : preview->entries) {
        TimelineElement e;
        e.kind = TimelineElement::Kind::preview;
        e.startDate = range.startSeconds();
        e.endDate = range.endSeconds();
        e.projectID = Identifier<Project>(preview->projectID);
        e.color = project && project->color.isValid() ? project->color : QColor(0x6e, 0x7b, 0x8b);
        e.title = project ? project->title : QString();
        e.subtitle = L("New time entry", "Timeline: Tooltip line of a time entry the batch creation would add.");
        result.push_back(std::move(e));
    }
    return result;
}
