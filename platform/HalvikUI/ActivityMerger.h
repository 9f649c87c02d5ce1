#pragma once

// Guesses which project a span of time belongs to from the app activities
// recorded in it.

#include "HalvikDatabase/Entities.h"

#include <optional>
#include <vector>

class ActivityMerger {
public:
    // guessAppropriateProject(fromAppActivities:totalDuration:): the project
    // whose activities hold the most time, when that is at least half of
    // `totalDuration` (seconds); none for an empty list, a total that is not
    // a positive number, or no project holding half. Two projects holding
    // the same time: the one met first.
    static std::optional<Identifier<Project>> guessAppropriateProject(
        const std::vector<AppActivityWithStrings>& fromAppActivities, double totalDuration);
};
