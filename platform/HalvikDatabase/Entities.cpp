#include "HalvikDatabase/Entities.h"

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/Rows.h"

#include <QFileInfo>

const QString TaskActivity::DidChangePropertiesNotification = QStringLiteral("TaskActivityDidChangePropertiesNotification");

QString Application::displayName() const
{
    if (title && !title->isEmpty()) return *title;
    if (bundleIdentifier && !bundleIdentifier->isEmpty()) return *bundleIdentifier;
    if (executable && !executable->isEmpty()) return QFileInfo(*executable).fileName();
    return QString();
}

std::optional<TaskActivity> TaskActivity::fetch(const Database& db, Identifier<TaskActivity> id, bool includeDeleted)
{
    return db.read([&](sql::Connection& c) -> std::optional<TaskActivity> {
        auto st = c.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity WHERE task_activity.id = ?1 "
                            "AND (?2 OR task_activity.deleted_at IS NULL)");
        st.bind(1, id.rawValue).bind(2, includeDeleted);
        if (!st.step()) return std::nullopt;
        return rows::taskActivity(st);
    });
}

std::optional<TaskActivity> TaskActivity::fetchLatestWithStartDateInPast(const Database& db, double now)
{
    return db.read([&](sql::Connection& c) -> std::optional<TaskActivity> {
        auto st = c.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity WHERE task_activity.deleted_at IS NULL "
                            "AND task_activity.start_date <= ?1 ORDER BY task_activity.start_date DESC, task_activity.id DESC LIMIT 1");
        st.bind(1, now);
        if (!st.step()) return std::nullopt;
        return rows::taskActivity(st);
    });
}

std::optional<TaskActivity> TaskActivity::fetchRunning(const Database& db)
{
    return db.read([&](sql::Connection& c) -> std::optional<TaskActivity> {
        auto st = c.prepare("SELECT " HDB_TASK_ACTIVITY_COLUMNS " FROM task_activity WHERE task_activity.deleted_at IS NULL "
                            "AND task_activity.end_date IS NULL ORDER BY task_activity.start_date DESC LIMIT 1");
        if (!st.step()) return std::nullopt;
        return rows::taskActivity(st);
    });
}

std::optional<AnyEntityMutation> Integration::deleteIntegration(const Database& db, Identifier<Integration> identifier,
                                                                double softDeletionDate)
{
    const bool exists = db.read([&](sql::Connection& c) {
        auto st = c.prepare("SELECT 1 FROM integration WHERE id = ?1 AND deleted_at IS NULL");
        st.bind(1, identifier.rawValue);
        return st.step();
    });
    if (!exists) return std::nullopt;
    return AnyEntityMutation(IntegrationSoftDeletion{identifier, softDeletionDate});
}

std::vector<IntegrationProject> IntegrationProject::fetch(const Database& db, Identifier<Integration> forIntegrationWithID,
                                                          bool skippingHidden)
{
    return db.read([&](sql::Connection& c) {
        auto st = c.prepare("SELECT id, integration_id, project_id, external_identifier, title, is_hidden "
                            "FROM integration_project WHERE integration_id = ?1 AND (?2 = 0 OR is_hidden = 0) ORDER BY id");
        st.bind(1, forIntegrationWithID.rawValue).bind(2, skippingHidden);
        std::vector<IntegrationProject> result;
        while (st.step()) {
            IntegrationProject p;
            p.id = Identifier<IntegrationProject>(st.int64(0));
            p.integrationID = Identifier<Integration>(st.int64(1));
            p.projectID = rows::optionalID<Project>(st, 2);
            p.externalIdentifier = st.text(3);
            p.title = st.text(4);
            p.isHidden = st.int64(5) != 0;
            result.push_back(std::move(p));
        }
        return result;
    });
}
