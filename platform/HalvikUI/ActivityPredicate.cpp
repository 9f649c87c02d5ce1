#include "HalvikUI/ActivityPredicate.h"

ActivityPredicate ActivityPredicate::projects(std::set<qint64> projectIDs)
{
    ActivityPredicate made;
    made.m_projectIDs = std::move(projectIDs);
    return made;
}

ActivityPredicate ActivityPredicate::noProject()
{
    ActivityPredicate made;
    made.m_includesNoProject = true;
    return made;
}

ActivityPredicate ActivityPredicate::rule(Predicate predicate)
{
    ActivityPredicate made;
    made.m_rule = std::move(predicate);
    return made;
}

ActivityPredicate ActivityPredicate::orCombined(const std::vector<ActivityPredicate>& parts)
{
    ActivityPredicate made;
    std::vector<Predicate> rules;
    for (const ActivityPredicate& part : parts) {
        made.m_projectIDs.insert(part.m_projectIDs.begin(), part.m_projectIDs.end());
        made.m_includesNoProject = made.m_includesNoProject || part.m_includesNoProject;
        if (part.m_rule) rules.push_back(*part.m_rule);
    }
    if (!rules.empty()) made.m_rule = mergeAsOrPredicate(rules, 1);
    return made;
}

bool ActivityPredicate::matchesProject(const std::optional<Identifier<Project>>& projectID) const
{
    if (!projectID) return m_includesNoProject;
    return m_projectIDs.count(projectID->rawValue) > 0;
}

bool ActivityPredicate::matches(const AppActivityWithStrings& activity) const
{
    if (matchesProject(activity.projectID)) return true;
    return m_rule && m_rule->evaluate(AppActivityPredicateSubject(activity));
}

bool ActivityPredicate::matches(const TaskActivity& entry) const
{
    if (matchesProject(entry.projectID)) return true;
    return m_rule && m_rule->evaluate(PredicateFields());
}

std::optional<QString> AppActivityPredicateSubject::stringValue(PredicateField field) const
{
    const Application* application = m_activity.application.get();
    switch (field) {
    case PredicateField::applicationBundleIdentifier: return application ? application->bundleIdentifier : std::nullopt;
    case PredicateField::applicationTitle: return application ? application->title : std::nullopt;
    case PredicateField::applicationExecutable: return application ? application->executable : std::nullopt;
    case PredicateField::windowTitle: return m_activity.windowTitle;
    case PredicateField::documentTitle: return m_activity.documentTitle;
    case PredicateField::documentPath: return m_activity.documentPath;
    case PredicateField::url: return m_activity.url;
    case PredicateField::pathComponents: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QStringList> AppActivityPredicateSubject::stringListValue(PredicateField field) const
{
    if (field == PredicateField::pathComponents && !m_activity.pathComponents.isEmpty())
        return m_activity.pathComponents;
    return std::nullopt;
}
