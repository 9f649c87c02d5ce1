#include "HalvikUI/TaskActivitySuggestionRanker.h"

#include "HalvikDatabase/Holders.h"

std::shared_ptr<const ProjectWrapper> TaskActivitySuggestionRanker::suggestProjectBasedOnProvenanceMetadata(
    const Database& db, const TaskDuration& taskDuration,
    const TaskActivityDescriptor::ProvenanceMetadata& provenanceMetadata)
{
    const QString provenance = provenanceMetadata.provenance();
    const std::optional<int64_t> projectID = db.read([&](sql::Connection& connection) -> std::optional<int64_t> {
        auto st = connection.prepare(
            "SELECT project_id FROM task_activity WHERE provenance = ?1 AND deleted_at IS NULL "
            "AND project_id IS NOT NULL AND start_date <= ?2 ORDER BY start_date DESC, id DESC LIMIT 1");
        st.bind(1, provenance).bind(2, taskDuration.date);
        if (!st.step()) return std::nullopt;
        return st.optionalInt64(0);
    });
    if (!projectID) return nullptr;
    const auto holder = db.combinedProjectsHolder().value();
    if (!holder) return nullptr;
    return holder->wrapper(Identifier<Project>(*projectID));
}
