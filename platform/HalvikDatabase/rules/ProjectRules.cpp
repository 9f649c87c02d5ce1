#include "HalvikDatabase/rules/ProjectRules.h"

#include <algorithm>

std::vector<ProjectRule> sortedByRulePriority(std::vector<ProjectRule> rules)
{
    std::stable_sort(rules.begin(), rules.end(), [](const ProjectRule& a, const ProjectRule& b) {
        if (a.isTeamProject != b.isTeamProject)
            return a.isTeamProject;
        if (a.ruleListPosition != b.ruleListPosition)
            return a.ruleListPosition > b.ruleListPosition;
        return a.projectID < b.projectID;
    });
    return rules;
}

ProjectRuleMatcher::ProjectRuleMatcher(std::vector<ProjectRule> rules) : m_rules(std::move(rules)) {}

std::optional<qint64> ProjectRuleMatcher::firstMatchingProject(const PredicateSubject& activity) const
{
    PredicateEvaluationCache cache(activity);
    for (const auto& rule : m_rules) {
        if (rule.predicate.evaluate(cache))
            return rule.projectID;
    }
    return std::nullopt;
}

std::optional<ProjectRuleMatcher::Change> ProjectRuleMatcher::reapply(const PredicateSubject& activity,
                                                                      std::optional<qint64> currentProjectID,
                                                                      ProjectAssignmentSource source,
                                                                      const std::set<qint64>* onlyProjects) const
{
    if (source == ProjectAssignmentSource::user)
        return std::nullopt;
    if (source == ProjectAssignmentSource::none)
        currentProjectID.reset();
    const auto matched = firstMatchingProject(activity);
    if (matched == currentProjectID)
        return std::nullopt;
    if (onlyProjects) {
        const bool gains = matched && onlyProjects->count(*matched);
        const bool loses = currentProjectID && onlyProjects->count(*currentProjectID);
        if (!gains && !loses)
            return std::nullopt;
    }
    return Change{matched};
}
