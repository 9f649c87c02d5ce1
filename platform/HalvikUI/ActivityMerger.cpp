#include "HalvikUI/ActivityMerger.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::optional<Identifier<Project>> ActivityMerger::guessAppropriateProject(
    const std::vector<AppActivityWithStrings>& fromAppActivities, double totalDuration)
{
    if (fromAppActivities.empty() || !std::isfinite(totalDuration) || totalDuration <= 0) return std::nullopt;
    // Few projects per span: a small list keeps the order they are met in.
    std::vector<std::pair<Identifier<Project>, double>> totals;
    for (const auto& activity : fromAppActivities) {
        if (!activity.projectID) continue;
        const double duration = activity.endDate - activity.startDate;
        if (!std::isfinite(duration) || duration <= 0) continue;
        auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& entry) { return entry.first == *activity.projectID; });
        if (it == totals.end())
            totals.emplace_back(*activity.projectID, duration);
        else
            it->second += duration;
    }
    const std::pair<Identifier<Project>, double>* best = nullptr;
    for (const auto& entry : totals)
        if (!best || entry.second > best->second) best = &entry;
    if (!best || best->second < totalDuration * 0.5) return std::nullopt;
    return best->first;
}
