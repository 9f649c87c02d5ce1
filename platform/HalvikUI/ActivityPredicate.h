#pragma once

// What a grouping list's selection lets through: the selected projects (by
// id, exactly as the list reports them: a selected parent's list already
// names the sub-projects it covers), activities without a project, and
// rules. The parts are or-combined; an activity passes when any part
// matches. The predicate itself adds no descendants.
//
// An empty predicate (no ids, not "no project", no rule) lets nothing
// through; an absent predicate (std::nullopt where one is expected) means
// no filtering.
//
// Rules are evaluated with the database's rule evaluation against the
// activity's own fields; nothing here is turned into SQL.

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/rules/Predicate.h"

#include <QtGlobal>

#include <optional>
#include <set>
#include <vector>

class ActivityPredicate {
public:
    ActivityPredicate() = default;

    static ActivityPredicate projects(std::set<qint64> projectIDs);
    static ActivityPredicate noProject();
    static ActivityPredicate rule(Predicate predicate);
    // The or-combination of the parts (ids united, "no project" if any has
    // it, rules or-ed).
    static ActivityPredicate orCombined(const std::vector<ActivityPredicate>& parts);

    const std::set<qint64>& projectIDs() const { return m_projectIDs; }
    bool includesNoProject() const { return m_includesNoProject; }
    const std::optional<Predicate>& rulePredicate() const { return m_rule; }
    bool isEmpty() const { return m_projectIDs.empty() && !m_includesNoProject && !m_rule; }

    bool matches(const AppActivityWithStrings& activity) const;
    // Time entries have a project but none of the fields rules look at: a
    // rule is evaluated against an activity whose fields are all absent.
    bool matches(const TaskActivity& entry) const;

    friend bool operator==(const ActivityPredicate&, const ActivityPredicate&) = default;

private:
    bool matchesProject(const std::optional<Identifier<Project>>& projectID) const;

    std::set<qint64> m_projectIDs;
    bool m_includesNoProject = false;
    std::optional<Predicate> m_rule;
};

// The rule subject of a recorded app activity (its fields and its
// application's).
class AppActivityPredicateSubject final : public PredicateSubject {
public:
    explicit AppActivityPredicateSubject(const AppActivityWithStrings& activity) : m_activity(activity) {}
    std::optional<QString> stringValue(PredicateField field) const override;
    std::optional<QStringList> stringListValue(PredicateField field) const override;

private:
    const AppActivityWithStrings& m_activity;
};
