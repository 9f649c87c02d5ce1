// The project and filter list as a drag source and drop target: the model
// decides, the list reports the drop and shows the hints.

#include "main-window/GroupingListViewController.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikUI/Hint.h"

#include <map>

bool GroupingListViewController::writeItems(OutlineView&, const QList<OutlineItem>& items, Pasteboard& pasteboard)
{
    if (!m_model) return false;
    std::vector<GroupingListElement> elements;
    for (const OutlineItem& item : items)
        if (auto element = elementOf(item)) elements.push_back(*element);
    return m_model->writeItems(elements, pasteboard);
}

DragOperation GroupingListViewController::validateDrop(OutlineView&, const DraggingInfo& info, const OutlineItem& item,
                                                       int childIndex)
{
    if (!m_model) return DragOperations::none;
    const std::optional<GroupingListElement> element = item.isNull() ? std::nullopt : elementOf(item);
    return m_model->validateDrop(info.draggingPasteboard(), info.draggingSourceOperationMask(), element, childIndex);
}

bool GroupingListViewController::acceptDrop(OutlineView&, const DraggingInfo& info, const OutlineItem& item, int childIndex)
{
    if (!m_model) return false;
    const std::optional<GroupingListElement> element = item.isNull() ? std::nullopt : elementOf(item);
    // Option as the drop reports it (the drag carries its own modifiers).
    auto held = std::move(m_model->optionKeyIsHeld);
    const bool option = info.isOptionKeyDown() || (held && held());
    m_model->optionKeyIsHeld = [option] { return option; };
    const auto result = m_model->acceptDrop(info.draggingPasteboard(), info.draggingSourceOperationMask(), element, childIndex);
    m_model->optionKeyIsHeld = std::move(held);
    return reactToDrop(result, element);
}

bool GroupingListViewController::reactToDrop(const GroupingListDropResult& result,
                                             const std::optional<GroupingListElement>& target)
{
    using Kind = GroupingListDropType::Kind;
    QPointer<GroupingListViewController> guarded(this);
    // The anchor is looked up when the hint shows: none once the row is gone.
    const HintViewGetter anchor = [guarded, target]() -> std::optional<HintAnchor> {
        if (!guarded || !guarded->m_outlineView || !target) return std::nullopt;
        const int row = guarded->m_outlineView->rowForItem(itemForElement(*target));
        if (row < 0) return std::nullopt;
        return HintAnchor{guarded->m_outlineView->viewport(), guarded->m_outlineView->rectOfRow(row)};
    };

    // 2. Time entries the dropped activities lie in, each once.
    std::map<qint64, TaskActivity> entries;
    for (const auto& type : result.dropTypes)
        if (type.kind == Kind::activitiesInsideTaskActivities)
            for (const auto& entry : type.taskActivities) entries.emplace(entry.id.rawValue, entry);
    if (!entries.empty()) {
        AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.DropActivityInsideTaskActivity"));
        std::vector<TaskActivity> sorted;
        for (auto& [id, entry] : entries) sorted.push_back(entry);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const TaskActivity& a, const TaskActivity& b) { return a.startDate < b.startDate; });
        if (auto warning = Hint::makeDraggedAppActivityIsAssociatedWithTaskWarning(sorted)) warning->enqueue(anchor);
    }
    // 3.
    if (result.contains(Kind::predicate)) {
        AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.DropPredicate"));
        HintCriteria::setNumberOfOptionDropsOntoGroupingItem(HintCriteria::numberOfOptionDropsOntoGroupingItem() + 1);
    }
    // 4.
    if (result.contains(Kind::activities)) {
        AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.DropActivity"), {},
                                   AnalyticsWrapper::SamplingFrequency::low, AnalyticsWrapper::Flags::none);
        HintCriteria::setNumberOfDropsOntoGroupingItem(HintCriteria::numberOfDropsOntoGroupingItem() + 1);
        if (!result.contains(Kind::predicate) && HintCriteria::numberOfOptionDropsOntoGroupingItem() < 3)
            Hint::optionDragElementOntoProject().enqueue(anchor);
    }
    // 5.
    if (result.shouldExpandElement && target && m_outlineView) m_outlineView->expandItem(itemForElement(*target));
    // 6, 7.
    if (result.contains(Kind::url)) AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.DropURL"));
    if (result.contains(Kind::otherGroupingListElement))
        AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.DropOtherGroupingListElement"));
    return result.dropResult;
}
