#pragma once

// Project suggestions for new time entries.

#include "HalvikUI/TaskActivityDescriptor.h"

#include "HalvikDatabase/Database.h"

#include <memory>

class TaskActivitySuggestionRanker {
public:
    // The time the entry to suggest for is about (seconds since the
    // reference date).
    struct TaskDuration {
        double date = 0;
    };

    // suggestProjectBasedOnProvenanceMetadata(_:taskDuration:provenanceMetadata:):
    // the project of the most recent time entry (started no later than the
    // duration's date, not deleted, with a project) whose provenance is the
    // metadata's; none when there is no such entry or its project is no
    // longer in the projects holder. Throws DatabaseError.
    static std::shared_ptr<const ProjectWrapper> suggestProjectBasedOnProvenanceMetadata(
        const Database& db, const TaskDuration& taskDuration,
        const TaskActivityDescriptor::ProvenanceMetadata& provenanceMetadata);
};
