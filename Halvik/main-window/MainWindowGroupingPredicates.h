#pragma once

// What the main window reads of its grouping lists' models, as streams:
// the selected elements and the predicate they carry. No model reads as
// "nothing selected, no predicate".
//
// Main thread only.

#include "HalvikUI/ActivityPredicate.h"
#include "HalvikUI/GroupingListViewModel.h"

#include <QObject>  // defines the macros first, so that they come back after
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <memory>
#include <optional>
#include <vector>

inline rx::Observable<std::optional<ActivityPredicate>> predicateForSelectedElements(
    const std::shared_ptr<CombinedGroupingListViewModel>& model)
{
    if (model) return model->predicateForSelectedElements();
    return rx::Observable<std::optional<ActivityPredicate>>::just(std::nullopt);
}

inline rx::Observable<std::vector<GroupingListElement>> selectedElements(
    const std::shared_ptr<CombinedGroupingListViewModel>& model)
{
    if (model) return model->selectedElements();
    return rx::Observable<std::vector<GroupingListElement>>::just({});
}
