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
