#include "HalvikUI/activitylists/ProjectSelectionView.h"

#include "HalvikDatabase/Holders.h"
#include "foundation/Localization.h"

namespace ProjectSelectionView {

QString noProjectTitle()
{
    return L("No Project", "Project Menu: Title of the entry that removes the project of the chosen items.");
}

namespace {

void addChildren(const ProjectWrapper& parent, int level, Menu& menu, const Selector& action, bool setRepresentedObject)
{
    for (const ProjectWrapper* child : parent.children) {
        if (!child || !child->backingEntity || child->isTransitivelyArchived) continue;
        auto item = MenuItem::make(child->title(), action);
        item->setTag(child->backingEntity->id.rawValue);
        item->setIndentationLevel(level);
        if (setRepresentedObject) item->setRepresentedObject(QVariant::fromValue(child->backingEntity->id.rawValue));
        menu.addItem(item);
        addChildren(*child, level + 1, menu, action, setRepresentedObject);
    }
}

QString listTitle(const ProjectsHolder& list, const TeamMembershipsHolder* memberships)
{
    if (!list.membershipID) return L("My Projects", "Project Menu: Header above the user's own projects.");
    if (memberships) {
        if (const TeamMembership* membership = memberships->membership(*list.membershipID))
            if (!membership->teamName.isEmpty()) return membership->teamName;
    }
    return L("Team Projects", "Project Menu: Header above the projects of a team without a name.");
}

}  // namespace

void addProjects(const CombinedProjectsHolder& projects, const TeamMembershipsHolder* memberships, Menu& menu,
                 const Selector& action, const QString& metaProjectTitle, bool setRepresentedObject)
{
    if (!metaProjectTitle.isEmpty()) {
        auto item = MenuItem::make(metaProjectTitle, action);
        item->setTag(0);
        menu.addItem(item);
    }
    const bool showHeaders = projects.projectsHolders.size() > 1;
    for (const ProjectsHolder& list : projects.projectsHolders) {
        if (!list.rootWrapper) continue;
        if (showHeaders || !metaProjectTitle.isEmpty()) menu.addItem(MenuItem::separatorItem());
        if (showHeaders) {
            auto header = MenuItem::make(listTitle(list, memberships));
            header->setEnabled(false);
            menu.addItem(header);
        }
        addChildren(*list.rootWrapper, showHeaders ? 1 : 0, menu, action, setRepresentedObject);
    }
}

}  // namespace ProjectSelectionView
