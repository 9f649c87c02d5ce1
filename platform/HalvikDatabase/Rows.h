#pragma once

// Column lists and row readers shared inside the module (not installed for
// callers). The lists are string literals so queries stay constant text.

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/Sqlite.h"

#include <QColor>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#define HDB_PROJECT_COLUMNS                                                                                        \
    "project.id, project.global_id, project.membership_id, project.parent_id, project.list_position, "             \
    "project.rule_list_position, project.title, project.color, project.productivity_score, project.predicate, "    \
    "project.is_archived, project.is_sample, project.deleted_at, project.property_bag"

#define HDB_FILTER_COLUMNS \
    "filter.id, filter.global_id, filter.title, filter.predicate, filter.list_position, filter.is_sample, filter.deleted_at, filter.property_bag"

#define HDB_APP_ACTIVITY_COLUMNS                                                                                   \
    "app_activity.id, app_activity.global_id, app_activity.start_date, app_activity.end_date, "                    \
    "app_activity.application_id, app_activity.window_title, app_activity.document_title, "                        \
    "app_activity.document_path, app_activity.url, app_activity.path_components, app_activity.device_id, "         \
    "app_activity.project_id, app_activity.project_set_by_hand, app_activity.is_private, app_activity.is_deleted"

#define HDB_TASK_ACTIVITY_COLUMNS                                                                                  \
    "task_activity.id, task_activity.global_id, task_activity.start_date, task_activity.end_date, "                \
    "task_activity.title, task_activity.notes, task_activity.project_id, task_activity.provenance, "               \
    "task_activity.device_id, task_activity.deleted_at"

#define HDB_APPLICATION_COLUMNS \
    "application.id, application.bundle_identifier, application.executable, application.title, application.color, application.icon"

#define HDB_INTEGRATION_COLUMNS                                                                                    \
    "integration.id, integration.global_id, integration.descriptor_identifier, integration.matching_identifier, "  \
    "integration.display_title, integration.is_outdated, integration.web_app_url, integration.is_listed, "         \
    "integration.configuration, integration.deleted_at"

#define HDB_MEMBERSHIP_COLUMNS                                                                                     \
    "team_membership.id, team_membership.global_id, team_membership.team_id, team_membership.team_name, "          \
    "team_membership.permissions, team_membership.shared_operations, team_membership.is_active"

namespace rows {

inline QString newGlobalID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline qint64 colorValue(const QColor& color)
{
    return color.isValid() ? qint64(color.rgba()) : 0;
}

inline QColor color(qint64 value)
{
    return value == 0 ? QColor() : QColor::fromRgba(QRgb(quint32(value)));
}

inline QString propertyBagText(const PropertyBag& bag)
{
    if (bag.isEmpty()) return QString();
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(bag)).toJson(QJsonDocument::Compact));
}

inline PropertyBag propertyBag(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    return document.isObject() ? document.object().toVariantMap() : PropertyBag();
}

inline std::optional<Predicate> predicate(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    // A stored rule that no longer parses counts as no rule (never as one
    // that matches everything).
    return Predicate::parse(*text);
}

inline std::optional<QString> predicateText(const std::optional<Predicate>& predicate)
{
    if (!predicate) return std::nullopt;
    return predicate->format();
}

template <class T>
std::optional<Identifier<T>> optionalID(const sql::Statement& s, int column)
{
    if (s.isNull(column)) return std::nullopt;
    return Identifier<T>(s.int64(column));
}

template <class T>
std::optional<qint64> raw(const std::optional<Identifier<T>>& id)
{
    if (!id) return std::nullopt;
    return id->rawValue;
}

inline Project project(const sql::Statement& s, int c = 0)
{
    Project p;
    p.id = Identifier<Project>(s.int64(c + 0));
    p.globalID = s.text(c + 1);
    p.membershipID = optionalID<TeamMembership>(s, c + 2);
    p.parentID = optionalID<Project>(s, c + 3);
    p.listPosition = s.real(c + 4);
    p.ruleListPosition = s.real(c + 5);
    p.title = s.text(c + 6);
    p.color = color(s.int64(c + 7));
    p.productivityScore = s.real(c + 8);
    p.predicate = predicate(s.optionalText(c + 9));
    p.isArchived = s.int64(c + 10) != 0;
    p.isSample = s.int64(c + 11) != 0;
    p.deletedAt = s.optionalReal(c + 12);
    p.propertyBag = propertyBag(s.optionalText(c + 13));
    return p;
}

inline Filter filter(const sql::Statement& s, int c = 0)
{
    Filter f;
    f.id = Identifier<Filter>(s.int64(c + 0));
    f.globalID = s.text(c + 1);
    f.title = s.text(c + 2);
    f.predicate = predicate(s.optionalText(c + 3));
    f.listPosition = s.real(c + 4);
    f.isSample = s.int64(c + 5) != 0;
    f.deletedAt = s.optionalReal(c + 6);
    f.propertyBag = propertyBag(s.optionalText(c + 7));
    return f;
}

inline QString pathComponentsText(const QStringList& components)
{
    if (components.isEmpty()) return QString();
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(components)).toJson(QJsonDocument::Compact));
}

inline QStringList pathComponents(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return {};
    QStringList list;
    for (const auto& value : QJsonDocument::fromJson(text->toUtf8()).array()) list << value.toString();
    return list;
}

// The texts that repeat from row to row of one read (titles, paths,
// addresses): one QString per distinct value, which every row holding it
// shares (a copy of a QString is a reference), instead of a copy per row.
// Looked up by the column's UTF-8 bytes, so a repeated text costs no
// conversion or allocation. One interner serves one read on one thread.
class TextInterner {
public:
    std::optional<QString> optionalText(const sql::Statement& s, int column)
    {
        if (s.isNull(column)) return std::nullopt;
        const QByteArrayView utf8 = s.textBytes(column);
        // Empty texts stay exactly as a plain read makes them.
        if (utf8.isEmpty()) return QString::fromUtf8(utf8);
        const QByteArray key = QByteArray::fromRawData(utf8.data(), utf8.size());
        const auto found = m_texts.constFind(key);
        if (found != m_texts.constEnd()) return *found;
        QString text = QString::fromUtf8(utf8);
        m_texts.insert(QByteArray(utf8.data(), utf8.size()), text);
        return text;
    }

    // A path's components, stored as a JSON array (read once per distinct
    // array).
    QStringList pathComponents(const sql::Statement& s, int column);

    // A text that differs from row to row (an identifier): what
    // Statement::text() reads, but short ASCII texts share blocks of a few
    // kilobytes instead of taking an allocation each. Each is a string of
    // its own (null-terminated; changing it copies it first while the block
    // is shared), holding its block alive.
    QString uniqueText(const sql::Statement& s, int column)
    {
        const QByteArrayView utf8 = s.textBytes(column);
        const qsizetype n = utf8.size();
        if (n == 0 || n > 64) return s.text(column);
        for (const char c : utf8)
            if (static_cast<unsigned char>(c) >= 0x80) return s.text(column);
        if (m_blockUsed + n + 1 > m_blockSize) {
            m_block = QString(m_blockSize, Qt::Uninitialized);
            m_blockUsed = 0;
        }
        QString::DataPointer shared = m_block.data_ptr();
        char16_t* at = shared.ptr + m_blockUsed;
        for (qsizetype i = 0; i < n; ++i) at[i] = char16_t(static_cast<unsigned char>(utf8[i]));
        at[n] = u'\0';
        m_blockUsed += n + 1;
        shared.ptr = at;
        shared.size = n;
        return QString(std::move(shared));
    }

private:
    static constexpr qsizetype m_blockSize = 4000;
    QString m_block;
    qsizetype m_blockUsed = m_blockSize;
    QHash<QByteArray, QString> m_texts;
    QHash<QByteArray, QStringList> m_lists;
};

inline std::optional<QString> optionalText(const sql::Statement& s, int column, TextInterner* interner)
{
    return interner ? interner->optionalText(s, column) : s.optionalText(column);
}

// Fills `a` from the row (every field of AppActivity). With `interner`, the
// repeating texts are shared with the interner's earlier rows.
inline void readAppActivity(const sql::Statement& s, AppActivity& a, int c = 0, TextInterner* interner = nullptr)
{
    a.id = Identifier<AppActivity>(s.int64(c + 0));
    a.globalID = interner ? interner->uniqueText(s, c + 1) : s.text(c + 1);
    a.startDate = s.real(c + 2);
    a.endDate = s.real(c + 3);
    a.applicationID = Identifier<Application>(s.int64(c + 4));
    a.windowTitle = optionalText(s, c + 5, interner);
    a.documentTitle = optionalText(s, c + 6, interner);
    a.documentPath = optionalText(s, c + 7, interner);
    a.url = optionalText(s, c + 8, interner);
    a.pathComponents = interner ? interner->pathComponents(s, c + 9) : pathComponents(s.optionalText(c + 9));
    a.deviceID = optionalID<Device>(s, c + 10);
    a.projectID = optionalID<Project>(s, c + 11);
    a.projectSetByHand = s.int64(c + 12) != 0;
    a.isPrivate = s.int64(c + 13) != 0;
    a.isDeleted = s.int64(c + 14) != 0;
}

inline AppActivity appActivity(const sql::Statement& s, int c = 0, TextInterner* interner = nullptr)
{
    AppActivity a;
    readAppActivity(s, a, c, interner);
    return a;
}

inline QStringList TextInterner::pathComponents(const sql::Statement& s, int column)
{
    if (s.isNull(column)) return {};
    const QByteArrayView utf8 = s.textBytes(column);
    if (utf8.isEmpty()) return {};
    const QByteArray key = QByteArray::fromRawData(utf8.data(), utf8.size());
    const auto found = m_lists.constFind(key);
    if (found != m_lists.constEnd()) return *found;
    QStringList list;
    for (const auto& value : QJsonDocument::fromJson(QByteArray(utf8.data(), utf8.size())).array()) {
        // The components themselves repeat across different paths.
        const QString component = value.toString();
        const QByteArray componentKey = component.toUtf8();
        const auto shared = m_texts.constFind(componentKey);
        if (shared != m_texts.constEnd()) {
            list << *shared;
        } else {
            m_texts.insert(componentKey, component);
            list << component;
        }
    }
    m_lists.insert(QByteArray(utf8.data(), utf8.size()), list);
    return list;
}

inline TaskActivity taskActivity(const sql::Statement& s, int c = 0, TextInterner* interner = nullptr)
{
    TaskActivity t;
    t.id = Identifier<TaskActivity>(s.int64(c + 0));
    t.globalID = s.text(c + 1);
    t.startDate = s.real(c + 2);
    t.endDate = s.optionalReal(c + 3);
    t.cachedTitle = optionalText(s, c + 4, interner);
    t.notes = s.text(c + 5);
    t.projectID = optionalID<Project>(s, c + 6);
    t.provenance = s.text(c + 7);
    t.deviceID = optionalID<Device>(s, c + 8);
    t.deletedAt = s.optionalReal(c + 9);
    return t;
}

inline Application application(const sql::Statement& s, int c = 0)
{
    Application a;
    a.id = Identifier<Application>(s.int64(c + 0));
    a.bundleIdentifier = s.optionalText(c + 1);
    a.executable = s.optionalText(c + 2);
    a.title = s.optionalText(c + 3);
    a.color = color(s.int64(c + 4));
    a.icon = s.blob(c + 5);
    return a;
}

inline Integration integration(const sql::Statement& s, int c = 0)
{
    Integration i;
    i.id = Identifier<Integration>(s.int64(c + 0));
    i.globalID = s.text(c + 1);
    i.descriptorIdentifier = s.text(c + 2);
    i.matchingIdentifier = s.text(c + 3);
    i.displayTitle = s.text(c + 4);
    i.isOutdated = s.int64(c + 5) != 0;
    if (auto url = s.optionalText(c + 6)) i.webAppURL = QUrl(*url);
    i.isListed = s.int64(c + 7) != 0;
    i.configuration = s.text(c + 8);
    i.deletedAt = s.optionalReal(c + 9);
    return i;
}

inline TeamMembership membership(const sql::Statement& s, int c = 0)
{
    TeamMembership m;
    m.id = Identifier<TeamMembership>(s.int64(c + 0));
    m.globalID = s.text(c + 1);
    m.teamID = s.int64(c + 2);
    m.teamName = s.text(c + 3);
    m.permissions = quint64(s.int64(c + 4));
    m.sharedOperations = quint64(s.int64(c + 5));
    m.isActive = s.int64(c + 6) != 0;
    return m;
}

}  // namespace rows
