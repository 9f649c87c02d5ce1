#include "HalvikUI/GroupingListViewModel.h"

#include "foundation/Localization.h"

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
