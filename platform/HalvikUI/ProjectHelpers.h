#pragma once

// Small project helpers of the main application: the rule that puts the
// activities of a folder into a project, the colour of the next new project,
// and a short description of a list of projects.

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/rules/Predicate.h"

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The project rule for a file path: the document is the path itself or lies
// below it (built from comparisons, so any path is safe). A trailing slash
// is ignored; an empty path answers none.
std::optional<Predicate> predicateForFilePath(const QString& path);

namespace MainAppPreferencesProjects {
// The colours new projects take, in order.
const std::vector<QColor>& projectColorPalette();
// MainAppPreferences.getNextProjectColor(db:parentProjectID:): the first
// palette colour no sibling (the parent's children, or the top-level
// personal projects) uses; when all are used, the palette colour at the
// sibling count (cycling).
QColor getNextProjectColor(const PotentiallyMutableDatabase* db, std::optional<Identifier<Project>> parentProjectID);
}  // namespace MainAppPreferencesProjects

// describeProjects(_:includeSubprojectCount:): "Website", "Website and
// Design", "Website, Design and 3 others"; with the subproject count, a
// single project with subprojects reads "Website (and 2 subprojects)".
QString describeProjects(const std::vector<const ProjectWrapper*>& projects, bool includeSubprojectCount);

