#include "HalvikUI/ProjectHelpers.h"

#include "foundation/Localization.h"


std::optional<Predicate> predicateForFilePath(const QString& rawPath)
{
    QString path = rawPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path.isEmpty()) return std::nullopt;
    if (path == QLatin1String("/"))
        return Predicate::comparison(PredicateField::documentPath, PredicateOperator::beginsWith, path);
    return Predicate::orPredicate({
        Predicate::comparison(PredicateField::documentPath, PredicateOperator::equals, path),
        Predicate::comparison(PredicateField::documentPath, PredicateOperator::beginsWith, path + QLatin1Char('/')),
    });
}

namespace MainAppPreferencesProjects {

const std::vector<QColor>& projectColorPalette()
{
    static const std::vector<QColor> palette = {
        QColor(0x3B, 0x82, 0xF6), QColor(0x10, 0xB9, 0x81), QColor(0xF5, 0x9E, 0x0B), QColor(0xEF, 0x44, 0x44),
        QColor(0x8B, 0x5C, 0xF6), QColor(0xEC, 0x48, 0x99), QColor(0x14, 0xB8, 0xA6), QColor(0xF9, 0x73, 0x16),
        QColor(0x64, 0x74, 0x8B), QColor(0x84, 0xCC, 0x16),
    };
    return palette;
}

QColor getNextProjectColor(const PotentiallyMutableDatabase* db, std::optional<Identifier<Project>> parentProjectID)
{
    const auto& palette = projectColorPalette();
    std::vector<const ProjectWrapper*> siblings;
    if (db) {
        if (auto holder = db->combinedProjectsHolder().value()) {
            const ProjectWrapper* parent = holder->rootWrapper;
            if (parentProjectID) {
                auto it = holder->projectWrappersByID.find(*parentProjectID);
                parent = it == holder->projectWrappersByID.end() ? nullptr : it->second;
            }
            if (parent) siblings = parent->children;
        }
    }
    for (const QColor& color : palette) {
        bool used = false;
        for (const ProjectWrapper* sibling : siblings)
            if (sibling->backingEntity && sibling->backingEntity->color.rgb() == color.rgb()) used = true;
        if (!used) return color;
    }
    return palette[siblings.size() % palette.size()];
}

}  // namespace MainAppPreferencesProjects

QString describeProjects(const std::vector<const ProjectWrapper*>& projects, bool includeSubprojectCount)
{
    std::vector<const ProjectWrapper*> named;
    for (const ProjectWrapper* p : projects)
        if (p && !p->isRoot()) named.push_back(p);
    if (named.empty()) return L("No Projects", "Project description: No project is selected.");
    if (named.size() == 1) {
        const ProjectWrapper* only = named.front();
        const int subprojects = int(only->selfAndDescendants().size()) - 1;
        if (includeSubprojectCount && subprojects > 0) {
            if (subprojects == 1)
                return Localization::localizedFormat("%@ (and 1 subproject)", "Project description: One project and its single subproject.", only->title());
            return Localization::localizedFormat("%@ (and %@ subprojects)", "Project description: One project and the number of its subprojects.",
                                                 only->title(), QString::number(subprojects));
        }
        return only->title();
    }
    if (named.size() == 2)
        return Localization::localizedFormat("%@ and %@", "Project description: Two projects.", named[0]->title(), named[1]->title());
    if (named.size() == 3)
        return Localization::localizedFormat("%@, %@ and %@", "Project description: Three projects.", named[0]->title(),
                                             named[1]->title(), named[2]->title());
    return Localization::localizedFormat("%@, %@ and %@ others", "Project description: Two projects and the number of further ones.",
                                         named[0]->title(), named[1]->title(), QString::number(named.size() - 2));
}
