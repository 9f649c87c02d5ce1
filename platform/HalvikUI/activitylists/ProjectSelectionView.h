#pragma once

// The project menus of the activity lists and editors: "No Project" first
// (tag 0), then each project list (the personal one, then one per team,
// under a header naming it when there are several), its projects indented
// by depth, archived ones left out. Each project's item carries the
// project's identifier as its tag.
//
// Main thread only.

#include "appkit/Menu.h"

#include <QString>

#include <memory>

class CombinedProjectsHolder;
class TeamMembershipsHolder;

namespace ProjectSelectionView {

// The no-project entry's title ("No Project").
QString noProjectTitle();

// addProjects(_:andMemberships:to:action:metaProjectTitle:setRepresentedObject:):
// appends the entries to `menu`. Items send `action` through the responder
// chain (no target). `metaProjectTitle` is the no-project entry's title
// (empty: no such entry). With `setRepresentedObject`, each project item
// also carries the project identifier as its represented object.
void addProjects(const CombinedProjectsHolder& projects, const TeamMembershipsHolder* memberships, Menu& menu,
                 const Selector& action, const QString& metaProjectTitle, bool setRepresentedObject);

}  // namespace ProjectSelectionView
