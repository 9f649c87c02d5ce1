#include "HalvikDatabase/Holders.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

std::vector<const ProjectWrapper*> ProjectWrapper::selfAndDescendants() const
{
    std::vector<const ProjectWrapper*> result;
    std::vector<const ProjectWrapper*> stack{this};
    while (!stack.empty()) {
        const ProjectWrapper* current = stack.back();
        stack.pop_back();
        result.push_back(current);
        for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) stack.push_back(*it);
    }
    return result;
}

bool ProjectWrapper::isDescendant(const ProjectWrapper& ofAncestor) const
{
    for (const ProjectWrapper* p = parent; p; p = p->parent)
        if (p == &ofAncestor) return true;
    return false;
}

std::shared_ptr<const ProjectWrapper> CombinedProjectsHolder::wrapper(Identifier<Project> id) const
{
    auto it = projectWrappersByID.find(id);
    if (it == projectWrappersByID.end()) return nullptr;
    return std::shared_ptr<const ProjectWrapper>(shared_from_this(), it->second);
}

std::shared_ptr<const FilterWrapper> FiltersHolder::wrapper(Identifier<Filter> id) const
{
    auto it = filterWrappersByID.find(id);
    if (it == filterWrappersByID.end()) return nullptr;
    return std::shared_ptr<const FilterWrapper>(shared_from_this(), it->second);
}

const ProjectsHolder* CombinedProjectsHolder::holder(std::optional<Identifier<TeamMembership>> membershipID) const
{
    for (const auto& h : projectsHolders)
        if (h.membershipID == membershipID) return &h;
    return nullptr;
}

const ProjectWrapper* CombinedProjectsHolder::projectWithIDOrName(const QString& idOrName) const
{
    const bool decimal = !idOrName.isEmpty() && idOrName.size() <= 18 &&
                         std::all_of(idOrName.begin(), idOrName.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (decimal) {
        auto it = projectWrappersByID.find(Identifier<Project>(idOrName.toLongLong()));
        if (it != projectWrappersByID.end()) return it->second;
    }
    for (const ProjectWrapper* wrapper : allByRuleListPosition())
        if (wrapper->backingEntity && wrapper->title() == idOrName) return wrapper;
    return nullptr;
}

std::vector<const ProjectWrapper*> CombinedProjectsHolder::allByRuleListPosition() const
{
    std::vector<const ProjectWrapper*> result;
    for (const auto& h : projectsHolders) result.insert(result.end(), h.byRuleListPosition.begin(), h.byRuleListPosition.end());
    return result;
}

std::shared_ptr<const CombinedProjectsHolder> CombinedProjectsHolder::make(std::vector<Project> projects,
                                                                           const std::vector<TeamMembership>& memberships)
{
    auto holder = std::make_shared<CombinedProjectsHolder>();
    auto& storage = holder->m_storage;

    // One root per list: personal first, then active memberships.
    std::map<std::optional<qint64>, ProjectWrapper*> roots;
    auto addRoot = [&](std::optional<Identifier<TeamMembership>> membershipID, std::optional<qint64> teamID) {
        storage.push_back(std::make_unique<ProjectWrapper>());
        ProjectWrapper* root = storage.back().get();
        root->membershipID = membershipID;
        roots[membershipID ? std::optional(membershipID->rawValue) : std::nullopt] = root;
        ProjectsHolder list;
        list.membershipID = membershipID;
        list.teamID = teamID;
        list.rootWrapper = root;
        holder->projectsHolders.push_back(list);
    };
    addRoot(std::nullopt, std::nullopt);
    for (const auto& m : memberships)
        if (m.isActive) addRoot(m.id, m.teamID);

    projects.erase(std::remove_if(projects.begin(), projects.end(), [](const Project& p) { return p.deletedAt.has_value(); }),
                   projects.end());
    std::stable_sort(projects.begin(), projects.end(), [](const Project& a, const Project& b) {
        if (a.listPosition != b.listPosition) return a.listPosition < b.listPosition;
        return a.id < b.id;
    });

    std::unordered_map<Identifier<Project>, ProjectWrapper*> byID;
    for (auto& p : projects) {
        const auto rootKey = p.membershipID ? std::optional(p.membershipID->rawValue) : std::nullopt;
        if (!roots.count(rootKey)) continue;  // a list of an inactive membership
        storage.push_back(std::make_unique<ProjectWrapper>());
        ProjectWrapper* w = storage.back().get();
        w->backingEntity = std::make_shared<const Project>(std::move(p));
        w->membershipID = w->backingEntity->membershipID;
        byID[w->backingEntity->id] = w;
    }
    // Link parents; a parent in another list, missing, or forming a cycle
    // makes the project top-level.
    for (auto& [id, w] : byID) {
        ProjectWrapper* root = roots[w->membershipID ? std::optional(w->membershipID->rawValue) : std::nullopt];
        ProjectWrapper* parent = root;
        if (auto parentID = w->backingEntity->parentID) {
            auto it = byID.find(*parentID);
            if (it != byID.end() && it->second->membershipID == w->membershipID) {
                // Walk up the parent ids to detect a cycle.
                bool cycle = false;
                std::optional<Identifier<Project>> cursor = *parentID;
                for (size_t steps = 0; cursor && steps <= byID.size(); ++steps) {
                    if (*cursor == id) {
                        cycle = true;
                        break;
                    }
                    auto up = byID.find(*cursor);
                    cursor = up == byID.end() ? std::nullopt : up->second->backingEntity->parentID;
                }
                if (!cycle) parent = it->second;
            }
        }
        w->parent = parent;
    }
    // Children in list order (the sorted project order).
    std::vector<ProjectWrapper*> ordered;
    for (auto& s : storage)
        if (s->backingEntity) ordered.push_back(s.get());
    for (ProjectWrapper* w : ordered) const_cast<ProjectWrapper*>(w->parent)->children.push_back(w);

    // Title chains and archived state, parents before children.
    for (auto& list : holder->projectsHolders) {
        for (const ProjectWrapper* item : list.rootWrapper->selfAndDescendants()) {
            auto* w = const_cast<ProjectWrapper*>(item);
            if (!w->backingEntity) continue;
            const bool parentIsRoot = !w->parent || w->parent->isRoot();
            w->joinedTitleChain = parentIsRoot ? w->backingEntity->title
                                               : w->parent->joinedTitleChain + projectTitleChainSeparator() + w->backingEntity->title;
            w->isTransitivelyArchived = w->backingEntity->isArchived || (!parentIsRoot && w->parent->isTransitivelyArchived);
            list.byRuleListPosition.push_back(w);
        }
        std::stable_sort(list.byRuleListPosition.begin(), list.byRuleListPosition.end(),
                         [](const ProjectWrapper* a, const ProjectWrapper* b) {
                             if (a->backingEntity->ruleListPosition != b->backingEntity->ruleListPosition)
                                 return a->backingEntity->ruleListPosition < b->backingEntity->ruleListPosition;
                             return a->backingEntity->id < b->backingEntity->id;
                         });
    }

    for (auto& [id, w] : byID) holder->projectWrappersByID[id] = w;
    holder->rootWrapper = holder->projectsHolders.front().rootWrapper;
    return holder;
}

QString FilterWrapper::filtersButtonTitle()
{
    return QCoreApplication::translate("HalvikDatabase", "Filters",
                                       "Main Window: Title of the filters button when no filter is selected.");
}

std::shared_ptr<const FiltersHolder> FiltersHolder::make(std::vector<Filter> filters)
{
    auto holder = std::make_shared<FiltersHolder>();
    holder->m_storage.push_back(std::make_unique<FilterWrapper>());
    FilterWrapper* root = holder->m_storage.back().get();
    filters.erase(std::remove_if(filters.begin(), filters.end(), [](const Filter& f) { return f.deletedAt.has_value(); }),
                  filters.end());
    std::stable_sort(filters.begin(), filters.end(), [](const Filter& a, const Filter& b) {
        if (a.listPosition != b.listPosition) return a.listPosition < b.listPosition;
        return a.id < b.id;
    });
    for (auto& f : filters) {
        holder->m_storage.push_back(std::make_unique<FilterWrapper>());
        FilterWrapper* w = holder->m_storage.back().get();
        w->backingEntity = std::make_shared<const Filter>(std::move(f));
        w->parent = root;
        root->children.push_back(w);
        holder->filterWrappersByID[w->backingEntity->id] = w;
    }
    holder->rootWrapper = root;
    return holder;
}

const TeamMembership* TeamMembershipsHolder::membership(Identifier<TeamMembership> id) const
{
    auto it = membershipsByID.find(id);
    return it == membershipsByID.end() ? nullptr : &it->second;
}

std::shared_ptr<const Application> ApplicationsHolder::application(Identifier<Application> id) const
{
    auto it = applicationsByID.find(id);
    return it == applicationsByID.end() ? nullptr : it->second;
}
