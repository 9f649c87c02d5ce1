#pragma once

// What scripts read of the application object: a description of the
// projects selected in the main window's project list, and a "halvik2" link
// that selects them again.
//
// The main window supplies the selection through a provider; without one
// (no main window yet, no project list) the title is the localised
// "(Unknown)" and the link the bare "halvik2://selectProjects".

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ApplicationScripting {

struct CurrentSelection {
    // The selection described (none when it cannot be described).
    std::optional<QString> description;
    // The identifiers of the selected projects with a backing project, in
    // row order.
    QList<qint64> projectIDs;
};

// Answers the selection of the open main window's project list, or none
// when there is no such list. Main thread.
using SelectionProvider = std::function<std::optional<CurrentSelection>()>;
void setSelectionProvider(SelectionProvider provider);

QString titleOfCurrentSelection();
QString linkToCurrentSelection();

// "halvik2://selectProjects" followed by "/<id>" for each identifier in
// ascending order (duplicates kept).
QString selectProjectsLink(QList<qint64> projectIDs);

}  // namespace ApplicationScripting
