#pragma once

// Why the main window's current layout shows nothing, and the text that says
// so. The rule and the texts are pure functions of their inputs; the five
// fixed messages are localised once per process (the first time each is
// needed) and then reused.
//
// The rule and the texts are thread-safe; the view step is main thread only.

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/ActivityPredicate.h"
#include "HalvikUI/AttributedString.h"

#include "HalvikDatabase/values/DateRange.h"

#include <QString>

#include <optional>

class QWidget;
class TextFieldWithLinkSupport;

enum class NoDataExplanation : int {
    unknown = 0,
    noActivitiesInCurrentDateRange = 1,
    hasSelectedTimeRange = 2,
    hasSearchQuery = 3,
    hasSelectedFilters = 4,
    hasSelectedProjects = 5,
    hasDeviceFilter = 6,
};

namespace NoDataExplanations {

// init(rawValue:): none outside 0 to 6.
std::optional<NoDataExplanation> fromRawValue(int rawValue);

// The rule, its inputs in the order the main window combines them. None means
// there is something to show (a total other than 0); else the first reason
// that applies: no complete timeline, a time selection, a non-empty search, a
// filter, a project selection, a device filter; else `unknown`. Only the
// presence of the timeline's range, the predicates and the device filter
// counts.
std::optional<NoDataExplanation> explanation(const std::optional<DateRangeHolder>& completeTimelineDateRange,
                                             const std::optional<QString>& searchQuery,
                                             const std::optional<ActivityPredicate>& predicateForSelectedFilters,
                                             const std::optional<ActivityPredicate>& predicateForSelectedProjects,
                                             const DeviceFilter& deviceFilter, double total,
                                             const std::optional<DateRangeHolder>& timeFilter);

// The case's localised message.
QString message(NoDataExplanation explanation);

// The heading, the case's message and its link (the quick-start guide for a
// range without activities, "Contact us!" otherwise) as one text.
AttributedString attributedText(NoDataExplanation explanation);

// The text step: none for none, else the case's text.
std::optional<AttributedString> text(const std::optional<NoDataExplanation>& explanation);

// The view step: without a text, none (the layouts show their own sections);
// with one, the label shows it and the answer is its container.
QWidget* view(const std::optional<AttributedString>& text, TextFieldWithLinkSupport& label, QWidget& container);

// Tests: forget the localised messages (the next use localises them again).
void resetMessagesForTesting();

}  // namespace NoDataExplanations
