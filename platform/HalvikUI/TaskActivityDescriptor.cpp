#include "HalvikUI/TaskActivityDescriptor.h"

#include "HalvikDatabase/DatabaseError.h"

#include <QJsonDocument>
#include <QJsonObject>

QString TaskActivityDescriptor::ProvenanceMetadata::provenance() const
{
    QJsonObject object;  // keys are kept sorted
    if (appName) object.insert(QStringLiteral("appName"), *appName);
    if (serviceName) object.insert(QStringLiteral("serviceName"), *serviceName);
    if (meetingTitle) object.insert(QStringLiteral("meetingTitle"), *meetingTitle);
    return QStringLiteral("call:") + QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString TaskActivityDescriptor::provenance() const
{
    if (provenanceMetadata) return provenanceMetadata->provenance();
    return analyticsAttributes.source;
}

TaskActivity TaskActivityDescriptor::createTaskActivity(DatabaseMutator& mutator, bool preventTooShortDurations) const
{
    std::optional<double> end = endDate;
    if (end && *end < startDate)
        throw DatabaseError(DatabaseError::Kind::InvalidArgument, QStringLiteral("a time entry cannot end before it starts"));
    if (end && preventTooShortDurations && *end - startDate < minimumDuration) end = startDate + minimumDuration;
    std::optional<QString> storedTitle = title;
    if (storedTitle && storedTitle->trimmed().isEmpty()) storedTitle.reset();
    return mutator.insertTaskActivity(startDate, end, storedTitle, notes, projectID, provenance());
}

TaskActivity TaskActivityDescriptor::updateExistingTaskActivity(DatabaseMutator& mutator, const TaskActivity& taskActivity,
                                                                bool ignoreEndDate) const
{
    // The entry as it is now, read on this write's own connection.
    auto read = mutator.connection().prepare(
        "SELECT end_date, notes FROM task_activity WHERE id = ?1 AND deleted_at IS NULL");
    read.bind(1, taskActivity.id.rawValue);
    if (!read.step()) throw DatabaseError(DatabaseError::Kind::NotFound, QStringLiteral("The time entry no longer exists."));
    const std::optional<double> storedEnd = read.optionalReal(0);
    const QString storedNotes = read.text(1);
    const bool userSetEnd = !ignoreEndDate && endDate != taskActivity.endDate;
    const std::optional<double> end = userSetEnd ? endDate : storedEnd;
    if (!end) {
        auto running = mutator.connection().prepare(
            "SELECT 1 FROM task_activity WHERE end_date IS NULL AND deleted_at IS NULL AND id <> ?1 LIMIT 1");
        running.bind(1, taskActivity.id.rawValue);
        if (running.step())
            throw DatabaseError(DatabaseError::Kind::InvalidArgument, QStringLiteral("Another timer is already running."));
    }
    std::optional<QString> storedTitle = title;
    if (storedTitle && storedTitle->trimmed().isEmpty()) storedTitle.reset();
    return mutator.updateTaskActivity(taskActivity.id, startDate, end, storedTitle, notes.isNull() ? storedNotes : notes,
                                      projectID);
}
