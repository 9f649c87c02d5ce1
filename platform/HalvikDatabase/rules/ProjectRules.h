#pragma once

#include "HalvikDatabase/rules/Predicate.h"

#include <QtGlobal>

#include <optional>
#include <set>
#include <vector>

// Assigning activities to projects by the projects' rules.

struct ProjectRule {
    qint64 projectID = 0;
    Predicate predicate = Predicate::falsePredicate();
    double ruleListPosition = 0;
    bool isTeamProject = false;
};

// How an activity came by its project.
enum class ProjectAssignmentSource {
    none,  // no project
    rule,  // a rule chose it; re-applying rules may change it
    user,  // chosen by hand; rules never override it
};

// The order in which rules are tried: team projects before personal
// projects; within each, the top of the rule-order list first (the highest
// rule-list position); equal positions by project identifier.
std::vector<ProjectRule> sortedByRulePriority(std::vector<ProjectRule> rules);

class ProjectRuleMatcher {
public:
    // `rules` in the order they are tried (see sortedByRulePriority).
    explicit ProjectRuleMatcher(std::vector<ProjectRule> rules);

    const std::vector<ProjectRule>& rules() const { return m_rules; }

    // The first project whose rule matches, absent when none does.
    std::optional<qint64> firstMatchingProject(const PredicateSubject& activity) const;

    // The project an activity gets when the rules are applied again, or
    // absent when it keeps what it has. Hand assignments are never changed.
    // With `onlyProjects`, only activities that a chosen project gains or
    // loses change (the other projects' rules still take precedence as usual).
    struct Change {
        std::optional<qint64> projectID;  // absent: the activity loses its project
    };
    std::optional<Change> reapply(const PredicateSubject& activity, std::optional<qint64> currentProjectID,
                                  ProjectAssignmentSource source,
                                  const std::set<qint64>* onlyProjects = nullptr) const;

private:
    std::vector<ProjectRule> m_rules;
};
