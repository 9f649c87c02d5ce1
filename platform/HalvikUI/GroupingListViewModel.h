#pragma once

// The models behind the main window's grouping lists: the projects of the
// sidebar and the filters of the filter popover.
//
// `GroupingListElement` is one row of such a list, known by its kind and
// identifier (two elements are equal when both match). The element that
// stands for all activities leads every list.
//
// Main thread only.

#include "HalvikUI/ActivityPredicate.h"

// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct GroupingListElement {
    enum class Kind { allActivities = 0, project = 1, filter = 2 };

    Kind kind = Kind::allActivities;
    // The project's or filter's identifier; none for all activities.
    std::optional<std::int64_t> identifier;
    QString title;
    // What selecting the element lets through when its kind alone does not
    // say (a filter's rule); absent: decided by kind and identifier.
    std::optional<ActivityPredicate> predicate;

    // Stable across reloads: kind and identifier.
    QString key() const;

    friend bool operator==(const GroupingListElement& a, const GroupingListElement& b)
    {
        return a.kind == b.kind && a.identifier == b.identifier;
    }
};

enum class GroupingListContentType { projects = 0, filters = 1 };

// One section of a grouping list (one project holder's projects, or the
// filters).
class GroupingListViewModel {
public:
    virtual ~GroupingListViewModel() = default;
    // The section's top-level elements, in order.
    virtual std::vector<GroupingListElement> elements() const = 0;
};

class CombinedGroupingListViewModel {
public:
    explicit CombinedGroupingListViewModel(GroupingListContentType contentType = GroupingListContentType::projects);
    ~CombinedGroupingListViewModel();
    CombinedGroupingListViewModel(const CombinedGroupingListViewModel&) = delete;
    CombinedGroupingListViewModel& operator=(const CombinedGroupingListViewModel&) = delete;

    // The list's sections, each new array replacing the previous one (the
    // elements follow it). Call once.
    void prepare(rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>> groupingLists);
    const std::vector<std::shared_ptr<GroupingListViewModel>>& groupingLists() const { return m_groupingLists; }

    // The list's selection as the list reports it (`selectionDidChange`);
    // empty at first. Replays the latest value.
    rx::Observable<std::vector<GroupingListElement>> selectedElements() const { return m_selectedElements; }
    std::vector<GroupingListElement> currentSelectedElements() const { return m_selectedElements.value(); }
    // The list's effective selection; a repeat of the current one is not
    // passed on.
    void selectionDidChange(const std::vector<GroupingListElement>& elements);
    // What the selection lets through: absent (no filtering) for an empty
    // selection or one holding the all-activities element; else the
    // or-combination of the selected projects' ids and the elements' own
    // predicates. Repeats are not passed on.
    rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedElements() const;
    static std::optional<ActivityPredicate> predicateFor(const std::vector<GroupingListElement>& elements);

    // Whether archived elements are listed; a change fires `didChange`.
    bool displaysArchivedElements() const { return m_displaysArchivedElements; }
    void setDisplaysArchivedElements(bool displays);

    // Fires whenever the elements (or what is listed of them) change.
    rx::Observable<rx::Unit> didChange() const { return m_didChange; }

    GroupingListContentType contentType() const { return m_contentType; }

    // The element that stands for all activities (titled for the list's
    // content type).
    const GroupingListElement& allActivitiesElement() const { return m_allActivities; }

    // The list's top-level elements, in order: empty until the first
    // sections arrive, then the all-activities element followed by every
    // section's elements.
    const std::vector<GroupingListElement>& elements() const { return m_elements; }

private:
    GroupingListContentType m_contentType;
    GroupingListElement m_allActivities;
    std::vector<GroupingListElement> m_elements;
    std::vector<std::shared_ptr<GroupingListViewModel>> m_groupingLists;
    bool m_displaysArchivedElements = false;
    rx::BehaviorRelay<std::vector<GroupingListElement>> m_selectedElements{std::vector<GroupingListElement>{}};
    rx::PublishRelay<rx::Unit> m_didChange;
    rx::DisposeBag m_disposeBag;
};
