#pragma once

// The models behind the main window's grouping lists: the projects of the
// sidebar and the filters of the filter popover.
//
// `GroupingListElement` is one row of such a list: a project, a filter or a
// virtual row (a group header, "No Project", "All Activities"), known by
// its key (kind and identifier: two elements are equal when both match).
// Elements are values that share their children and the wrappers they
// stand for, so an element keeps its holder alive.
//
// The project list shows "All Activities" first (not a group row), then one
// group per projects holder ("Projects" without teams, else "Personal
// Projects" and one per team), each holding its projects; the personal
// group ends with "No Project". The filter list shows one group, "Filters".
//
// Main thread only.

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/values/ItemDurations.h"
#include "HalvikUI/ActivityPredicate.h"
#include "HalvikUI/TimelineHolder.h"
#include "appkit/Pasteboard.h"

// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#include <QObject>
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class OperationQueue;
class Pasteboard;

struct VirtualGroupingListElement {
    // What a virtual row stands for.
    enum class RepresentedGroup {
        projectGroupHeader = 0,  // the projects of one team, or the personal ones
        filterGroupHeader = 1,
        noProject = 2,           // the activities without a project
        allActivities = 3,       // every activity (the project list's first row)
        disclosableGroup = 4,    // a virtual row with a disclosure triangle
    };
};

struct GroupingListElement {
    enum class Kind { allActivities = 0, project = 1, filter = 2, noProject = 3, groupHeader = 4, virtualGroup = 5 };

    Kind kind = Kind::allActivities;
    // The project's or filter's identifier; a team header's membership
    // identifier; none otherwise.
    std::optional<std::int64_t> identifier;
    QString title;
    // What selecting the element lets through when its kind alone does not
    // say (a filter's rule); absent: decided by kind and identifier.
    std::optional<ActivityPredicate> predicate;

    // Virtual rows: what they stand for, and a header's team (none for the
    // personal projects and for the filter header).
    std::optional<VirtualGroupingListElement::RepresentedGroup> representedGroup;
    std::optional<TeamMembership> membership;
    // The wrapper a project or filter row stands for (keeps its holder).
    std::shared_ptr<const ProjectWrapper> projectWrapper;
    std::shared_ptr<const FilterWrapper> filterWrapper;
    // Every child, archived ones included, in list order.
    std::shared_ptr<const std::vector<GroupingListElement>> children;
    bool isArchived = false;
    bool isTitleEditable = false;
    QColor color;

    // Stable across reloads: kind and identifier.
    QString key() const;
    bool isVirtual() const { return representedGroup.has_value(); }
    bool isGroupHeader() const
    {
        return representedGroup == VirtualGroupingListElement::RepresentedGroup::projectGroupHeader ||
               representedGroup == VirtualGroupingListElement::RepresentedGroup::filterGroupHeader;
    }

    const std::vector<GroupingListElement>& fullChildren() const;
    std::vector<GroupingListElement> childrenWithoutArchived() const;
    // The element and its descendants that are shown (archived ones only
    // when `includingArchived`), parents first.
    std::vector<GroupingListElement> displayableChildrenSubtree(bool includingArchived = false) const;
    // The wrapper's project or filter, if any.
    std::shared_ptr<const Project> project() const;
    std::shared_ptr<const Filter> filter() const;
    // Projects and filters can be deleted in batches.
    std::optional<BatchDeletable::Target> batchDeletionTarget() const;

    friend bool operator==(const GroupingListElement& a, const GroupingListElement& b)
    {
        return a.kind == b.kind && a.identifier == b.identifier && a.representedGroup == b.representedGroup;
    }
};

// The project that the one element of `elements` stands for: none when there
// are no or several elements, when the one element is not a project, or when
// the project is gone from `holder`.
std::optional<Project> soleProject(const std::vector<GroupingListElement>& elements,
                                   const std::shared_ptr<const CombinedProjectsHolder>& holder);

enum class GroupingListContentType { projects = 0, filters = 1 };

// What kinds of content a drop carried.
struct GroupingListDropType {
    enum class Kind { activities = 0, predicate = 1, url = 2, otherGroupingListElement = 3, activitiesInsideTaskActivities = 4 };
    Kind kind = Kind::activities;
    // For activitiesInsideTaskActivities: the time entries they belong to.
    std::vector<TaskActivity> taskActivities;

    static GroupingListDropType of(Kind kind) { return GroupingListDropType{kind, {}}; }
};

struct GroupingListDropResult {
    bool dropResult = false;
    bool shouldExpandElement = false;
    std::vector<GroupingListDropType> dropTypes;

    bool contains(GroupingListDropType::Kind kind) const;
};

// The stream of badge durations: the time of each project (by id) and the
// unassigned time, from the window's activities.
rx::Observable<ItemDurations> totalDurationsByElementObservable(rx::Observable<AppActivitiesHolder> normalAppActivities,
                                                               rx::Observable<TaskActivitiesHolder> normalTaskActivities,
                                                               OperationQueue& queue);
// The same computation, synchronous, by the one rule for time totals:
// within the activities' range each second counts once, a time entry's
// seconds for its project (a running one up to `now`), the others for the
// activity's project or as unassigned.
ItemDurations totalDurationsByElement(const AppActivitiesHolder& apps, const TaskActivitiesHolder& tasks, double now);

// One section of a grouping list (one project holder's projects, or the
// filters).
class GroupingListViewModel {
public:
    virtual ~GroupingListViewModel() = default;
    // The section's top-level elements, in order (its header).
    virtual std::vector<GroupingListElement> elements() const = 0;
    // The badge text of an element of this section; none when it has none.
    virtual std::optional<QString> badgeValue(const GroupingListElement& element, bool includeSubelements) const;
    // Fires when the badges change.
    virtual rx::Observable<rx::Unit> badgesDidChange() const { return rx::Observable<rx::Unit>::never(); }
    // Whether the user holds `permission` for an element of this section.
    virtual bool permissionAvailable(TeamPermission permission, const GroupingListElement& element) const;
};

class ProjectGroupingListViewModel : public GroupingListViewModel, public std::enable_shared_from_this<ProjectGroupingListViewModel> {
public:
    // ProjectGroupingListViewModel(_:projects:membership:userHasTeams:
    // totalDurationsByElement:normalTaskActivities:)
    ProjectGroupingListViewModel(std::shared_ptr<PotentiallyMutableDatabase> db,
                                 std::shared_ptr<const CombinedProjectsHolder> combined, const ProjectsHolder* projects,
                                 std::optional<TeamMembership> membership, bool userHasTeams,
                                 rx::Observable<ItemDurations> totalDurationsByElement,
                                 rx::Observable<TaskActivitiesHolder> normalTaskActivities);
    ~ProjectGroupingListViewModel() override;

    // The pasteboard types the lists read and write.
    static QStringList supportedDragTypes();
    // The header's title: "Projects" without teams, else "Personal
    // Projects" or the team's name.
    static QString headerTitle(const std::optional<TeamMembership>& membership, bool userHasTeams);

    std::vector<GroupingListElement> elements() const override { return {m_header}; }
    std::optional<QString> badgeValue(const GroupingListElement& element, bool includeSubelements) const override;
    rx::Observable<rx::Unit> badgesDidChange() const override { return m_badgesDidChange; }
    bool permissionAvailable(TeamPermission permission, const GroupingListElement& element) const override;
    const std::optional<TeamMembership>& membership() const { return m_membership; }
    // The durations last received (tests).
    const ItemDurations& durations() const { return m_durations; }

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::optional<TeamMembership> m_membership;
    GroupingListElement m_header;
    ItemDurations m_durations;
    rx::PublishRelay<rx::Unit> m_badgesDidChange;
    rx::DisposeBag m_disposeBag;
};

class FilterGroupingListViewModel : public GroupingListViewModel {
public:
    // FilterGroupingListViewModel(_:filters:normalAppActivities:
    // filterListVisible:queueForLongRunningTasks:). The badges (the time
    // each filter's rule matches) are computed only while the list is
    // visible, on the queue.
    FilterGroupingListViewModel(std::shared_ptr<PotentiallyMutableDatabase> db,
                                std::shared_ptr<const FiltersHolder> filters,
                                rx::Observable<AppActivitiesHolder> normalAppActivities,
                                rx::Observable<bool> filterListVisible, OperationQueue& queueForLongRunningTasks);
    ~FilterGroupingListViewModel() override;

    static QStringList supportedDragTypes();
    static QString headerTitle();

    std::vector<GroupingListElement> elements() const override { return {m_header}; }
    std::optional<QString> badgeValue(const GroupingListElement& element, bool includeSubelements) const override;
    rx::Observable<rx::Unit> badgesDidChange() const override { return m_badgesDidChange; }
    bool permissionAvailable(TeamPermission, const GroupingListElement&) const override { return true; }
    // Seconds per filter id (tests).
    const std::map<qint64, double>& filterDurations() const { return *m_durations; }
    // The badge computation (synchronous).
    static std::map<qint64, double> durationsByFilter(const FiltersHolder& filters, const AppActivitiesHolder& apps);

private:
    struct State;
    std::shared_ptr<State> m_state;
    GroupingListElement m_header;
    std::shared_ptr<std::map<qint64, double>> m_durations;
    rx::PublishRelay<rx::Unit> m_badgesDidChange;
    rx::DisposeBag m_disposeBag;
};

class CombinedGroupingListViewModel {
public:
    explicit CombinedGroupingListViewModel(GroupingListContentType contentType = GroupingListContentType::projects);
    ~CombinedGroupingListViewModel();
    CombinedGroupingListViewModel(const CombinedGroupingListViewModel&) = delete;
    CombinedGroupingListViewModel& operator=(const CombinedGroupingListViewModel&) = delete;

    // The list's sections, each new array replacing the previous one (the
    // elements follow it, rebuilt as each array arrives). Call once.
    void prepare(rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>> groupingLists);
    const std::vector<std::shared_ptr<GroupingListViewModel>>& groupingLists() const { return m_groupingLists; }
    // The database the drops write to (the window's handle).
    void setDatabase(std::shared_ptr<PotentiallyMutableDatabase> db) { m_db = std::move(db); }
    const std::shared_ptr<PotentiallyMutableDatabase>& database() const { return m_db; }

    // The list's selection as the list reports it (`selectionDidChange`);
    // empty at first; repeats are not passed on. Replays the latest value.
    rx::Observable<std::vector<GroupingListElement>> selectedElements() const;
    std::vector<GroupingListElement> currentSelectedElements() const { return m_selectedElements.value(); }
    // The list's effective selection. Never fires `didChange`.
    void selectionDidChange(const std::vector<GroupingListElement>& elements);
    // What the selection lets through (see ActivityPredicate): absent (no
    // filtering) for an empty selection or one holding "All Activities";
    // else the selected projects' ids (exactly those reported), "No
    // Project" as the unassigned activities and filters as the OR of their
    // rules. Repeats are not passed on.
    rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedElements() const;
    static std::optional<ActivityPredicate> predicateFor(const std::vector<GroupingListElement>& elements);

    // What a proposed selection becomes: headers are never selected; an
    // empty proposal selects "All Activities" in the project list and
    // stays empty in the filter list; with `alsoIncludeChildren` the
    // children of rows not selected before join.
    std::vector<GroupingListElement> selectedItems(const std::vector<GroupingListElement>& proposed,
                                                   bool alsoIncludeChildrenOfAnyNewlySelectedItems) const;

    // Badge text of an element (a duration), none when it has none.
    std::optional<QString> badgeValue(const GroupingListElement& element, bool includeSubelements) const;
    // The same when the element's key is at hand (a list row's).
    std::optional<QString> badgeValue(const GroupingListElement& element, bool includeSubelements,
                                      const QString& key) const;
    // A value for user defaults and back (none for unknown elements).
    QVariant persistentObject(const GroupingListElement& element) const;
    std::optional<GroupingListElement> item(const QVariant& persistentObject) const;
    // The element with this key as the list has it now (with its children
    // and wrappers), if any; and its parent element.
    std::optional<GroupingListElement> element(const QString& key) const;
    // The same without a copy: valid until the elements change.
    const GroupingListElement* findElement(const QString& key) const;
    std::optional<GroupingListElement> parent(const GroupingListElement& element) const;
    // Whether the user holds the permission for the element: personal
    // projects and filters always; a team's by its membership.
    bool permissionAvailable(TeamPermission permission, const GroupingListElement& element) const;

    // Whether archived elements are listed; a change fires `didChange`.
    bool displaysArchivedElements() const { return m_displaysArchivedElements; }
    void setDisplaysArchivedElements(bool displays);

    // Fires whenever the elements (or what is listed of them, or badges)
    // change; never for a selection report.
    rx::Observable<rx::Unit> didChange() const { return m_didChange; }

    GroupingListContentType contentType() const { return m_contentType; }

    // The element that stands for all activities (titled for the list's
    // content type).
    const GroupingListElement& allActivitiesElement() const { return m_allActivities; }

    // The top-level elements in display order: empty until the first
    // sections arrive; then, in the project list, "All Activities" followed
    // by every section's header.
    const std::vector<GroupingListElement>& headerElements() const { return m_elements; }
    const std::vector<GroupingListElement>& elements() const { return m_elements; }

    // MARK: Drag and drop

    // Writes the elements' ids (projects and filters, under their types);
    // false when none can be written.
    bool writeItems(const std::vector<GroupingListElement>& items, Pasteboard& pasteboard) const;
    // The operation a drop at (item, childIndex; −1: on the item) would
    // make; none when refused.
    DragOperation validateDrop(const Pasteboard& pasteboard, DragOperation operation,
                               const std::optional<GroupingListElement>& proposedItem, int proposedChildIndex) const;
    // Makes the drop (one write); a refused drop writes nothing.
    GroupingListDropResult acceptDrop(const Pasteboard& pasteboard, DragOperation operation,
                                      const std::optional<GroupingListElement>& item, int childIndex);
    // Tests and the drop: whether Option is held (default: the current
    // modifier flags).
    std::function<bool()> optionKeyIsHeld;

private:
    struct DropPlan;
    std::optional<DropPlan> planDrop(const Pasteboard& pasteboard, DragOperation operation,
                                     const std::optional<GroupingListElement>& item, int childIndex) const;
    void rebuild();
    void index(const GroupingListElement& element, const std::optional<QString>& parentKey);

    GroupingListContentType m_contentType;
    GroupingListElement m_allActivities;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::vector<GroupingListElement> m_elements;
    QHash<QString, GroupingListElement> m_byKey;
    QHash<QString, QString> m_parentKey;
    std::vector<std::shared_ptr<GroupingListViewModel>> m_groupingLists;
    QHash<QString, GroupingListViewModel*> m_sectionOfKey;
    bool m_displaysArchivedElements = false;
    rx::BehaviorRelay<std::vector<GroupingListElement>> m_selectedElements{std::vector<GroupingListElement>{}};
    rx::PublishRelay<rx::Unit> m_didChange;
    rx::DisposeBag m_disposeBag;
    rx::DisposeBag m_sectionBag;
};
