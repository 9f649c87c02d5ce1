#include "shell/ApplicationScripting.h"

#include "foundation/Localization.h"

#include <algorithm>
#include <mutex>

namespace {

struct State {
    std::mutex mutex;
    ApplicationScripting::SelectionProvider provider;
};

State& state()
{
    static State s;
    return s;
}

std::optional<ApplicationScripting::CurrentSelection> currentSelection()
{
    ApplicationScripting::SelectionProvider provider;
    {
        std::lock_guard lock(state().mutex);
        provider = state().provider;
    }
    return provider ? provider() : std::nullopt;
}

}  // namespace

namespace ApplicationScripting {

void setSelectionProvider(SelectionProvider provider)
{
    std::lock_guard lock(state().mutex);
    state().provider = std::move(provider);
}

QString titleOfCurrentSelection()
{
    const auto selection = currentSelection();
    if (selection && selection->description) return *selection->description;
    return Localization::localizedString("(Unknown)",
                           "AppleScript Project Selection: Title shown when no projects could be identified in the current selection.");
}

QString linkToCurrentSelection()
{
    const auto selection = currentSelection();
    return selectProjectsLink(selection ? selection->projectIDs : QList<qint64>());
}

QString selectProjectsLink(QList<qint64> projectIDs)
{
    std::sort(projectIDs.begin(), projectIDs.end());
    QString link = QStringLiteral("halvik2://selectProjects");
    for (qint64 id : projectIDs) link += QLatin1Char('/') + QString::number(id);
    return link;
}

}  // namespace ApplicationScripting
