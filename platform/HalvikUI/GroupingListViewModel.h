#pragma once

// The models behind the main window's grouping lists: the projects of the
// sidebar and the filters of the filter popover.
//
// `GroupingListElement` is one row of such a list, known by its kind and
// identifier (two elements are equal when both match). The element that
// stands for all activities leads every list.
//
// Main thread only.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct GroupingListElement {
    enum class Kind { allActivities = 0, project = 1, filter = 2 };

    Kind kind = Kind::allActivities;
    // The project's or filter's identifier; none for all activities.
    std::optional<std::int64_t> identifier;
    QString title;

    // Stable across reloads: kind and identifier.
    QString key() const;

    friend bool operator==(const GroupingListElement& a, const GroupingListElement& b)
    {
        return a.kind == b.kind && a.identifier == b.identifier;
    }
};

enum class GroupingListContentType { projects = 0, filters = 1 };

class CombinedGroupingListViewModel {
public:
    explicit CombinedGroupingListViewModel(GroupingListContentType contentType = GroupingListContentType::projects);

    GroupingListContentType contentType() const { return m_contentType; }

    // The element that stands for all activities (titled for the list's
    // content type).
    const GroupingListElement& allActivitiesElement() const { return m_allActivities; }

    // The list's top-level elements, in order. Empty until the list's data
    // is bound.
    const std::vector<GroupingListElement>& elements() const { return m_elements; }

private:
    GroupingListContentType m_contentType;
    GroupingListElement m_allActivities;
    std::vector<GroupingListElement> m_elements;
};
