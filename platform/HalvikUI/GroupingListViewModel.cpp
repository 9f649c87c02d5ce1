#include "HalvikUI/GroupingListViewModel.h"

#include "foundation/Localization.h"

#include <algorithm>
#include <set>

QString GroupingListElement::key() const
{
    switch (kind) {
    case Kind::allActivities:
        return QStringLiteral("all");
    case Kind::project:
        return QStringLiteral("project:%1").arg(identifier.value_or(0));
    case Kind::filter:
        return QStringLiteral("filter:%1").arg(identifier.value_or(0));
    }
    return QString();
}

CombinedGroupingListViewModel::CombinedGroupingListViewModel(GroupingListContentType contentType)
    : m_contentType(contentType)
{
    m_allActivities.kind = GroupingListElement::Kind::allActivities;
    m_allActivities.title = contentType == GroupingListContentType::projects
                                ? L("All Activities", "Grouping List: Title of the element that stands for all activities.")
                                : L("No Filter", "Grouping List: Title of the element that applies no filter.");
}

CombinedGroupingListViewModel::~CombinedGroupingListViewModel() = default;

void CombinedGroupingListViewModel::prepare(
    rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>> groupingLists)
{
    groupingLists
        .subscribe([this](const std::vector<std::shared_ptr<GroupingListViewModel>>& lists) {
            m_groupingLists = lists;
            m_elements.clear();
            m_elements.push_back(m_allActivities);
            for (const auto& list : m_groupingLists) {
                if (!list) continue;
                for (auto& element : list->elements()) m_elements.push_back(std::move(element));
            }
            m_didChange.accept(rx::unit);
        })
        .disposed(m_disposeBag);
}

void CombinedGroupingListViewModel::selectionDidChange(const std::vector<GroupingListElement>& elements)
{
    const auto current = m_selectedElements.value();
    // Elements compare by kind and identifier; a renamed element is news too.
    const bool same = current.size() == elements.size() &&
                      std::equal(current.begin(), current.end(), elements.begin(),
                                 [](const GroupingListElement& a, const GroupingListElement& b) {
                                     return a == b && a.title == b.title && a.predicate == b.predicate;
                                 });
    if (same) return;
    m_selectedElements.accept(elements);
}

std::optional<ActivityPredicate> CombinedGroupingListViewModel::predicateFor(
    const std::vector<GroupingListElement>& elements)
{
    if (elements.empty()) return std::nullopt;
    std::vector<ActivityPredicate> parts;
    std::set<qint64> projectIDs;
    for (const auto& element : elements) {
        if (element.kind == GroupingListElement::Kind::allActivities) return std::nullopt;
        if (element.predicate) parts.push_back(*element.predicate);
        else if (element.kind == GroupingListElement::Kind::project && element.identifier)
            projectIDs.insert(*element.identifier);
    }
    if (!projectIDs.empty()) parts.push_back(ActivityPredicate::projects(std::move(projectIDs)));
    return ActivityPredicate::orCombined(parts);
}

rx::Observable<std::optional<ActivityPredicate>> CombinedGroupingListViewModel::predicateForSelectedElements() const
{
    return m_selectedElements.map([](const std::vector<GroupingListElement>& elements) { return predicateFor(elements); })
        .distinctUntilChanged();
}

void CombinedGroupingListViewModel::setDisplaysArchivedElements(bool displays)
{
    if (displays == m_displaysArchivedElements) return;
    m_displaysArchivedElements = displays;
    m_didChange.accept(rx::unit);
}
