#include "main-window/NoDataExplanation.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/EmptyState.h"
#include "HalvikUI/OnboardingWindowControllerV2.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"

#include "foundation/Localization.h"

#include <QWidget>

#include <array>
#include <mutex>

namespace NoDataExplanations {

namespace {

// The fixed messages (hasSelectedTimeRange .. hasDeviceFilter), each
// localised the first time it is asked for.
struct MessageCache {
    std::mutex mutex;
    std::array<std::optional<QString>, 5> messages;
};

MessageCache& messageCache()
{
    static MessageCache cache;
    return cache;
}

QString localizedFixedMessage(NoDataExplanation explanation)
{
    switch (explanation) {
    case NoDataExplanation::hasSelectedTimeRange:
        return L("Consider selecting a different time range in the toolbar.",
                 "Layout: No Data: Message when a filter has been selected.");
    case NoDataExplanation::hasSearchQuery:
        return L("Consider clearing the search field.", "Layout: No Data: Message when the search field is not empty.");
    case NoDataExplanation::hasSelectedFilters:
        return L("Consider using the filter selector in the title bar to select another filter (or none).",
                 "Layout: No Data: Message when a filter has been selected.");
    case NoDataExplanation::hasSelectedProjects:
        return L("Consider selecting another project (or \u2018All Activities\u2019).",
                 "Layout: No Data: Message when a filter has been selected.");
    case NoDataExplanation::hasDeviceFilter:
        return L("Consider selecting more devices to show activities from.",
                 "Layout: No Data: Message when the device filter is not empty.");
    case NoDataExplanation::unknown:
    case NoDataExplanation::noActivitiesInCurrentDateRange:
        break;
    }
    return QString();
}

}  // namespace

std::optional<NoDataExplanation> fromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 6) return std::nullopt;
    return NoDataExplanation(rawValue);
}

std::optional<NoDataExplanation> explanation(const std::optional<DateRangeHolder>& completeTimelineDateRange,
                                             const std::optional<QString>& searchQuery,
                                             const std::optional<ActivityPredicate>& predicateForSelectedFilters,
                                             const std::optional<ActivityPredicate>& predicateForSelectedProjects,
                                             const DeviceFilter& deviceFilter, double total,
                                             const std::optional<DateRangeHolder>& timeFilter)
{
    // A total that is not a number is not 0 either: something is there.
    if (total != 0) return std::nullopt;
    if (!completeTimelineDateRange) return NoDataExplanation::noActivitiesInCurrentDateRange;
    if (timeFilter) return NoDataExplanation::hasSelectedTimeRange;
    if (searchQuery && !searchQuery->isEmpty()) return NoDataExplanation::hasSearchQuery;
    if (predicateForSelectedFilters) return NoDataExplanation::hasSelectedFilters;
    if (predicateForSelectedProjects) return NoDataExplanation::hasSelectedProjects;
    if (deviceFilter) return NoDataExplanation::hasDeviceFilter;
    return NoDataExplanation::unknown;
}

QString message(NoDataExplanation explanation)
{
    if (explanation == NoDataExplanation::unknown || explanation == NoDataExplanation::noActivitiesInCurrentDateRange)
        return noActivitiesInCurrentDateRangeMessage();
    const int index = int(explanation) - int(NoDataExplanation::hasSelectedTimeRange);
    if (index < 0 || index >= 5) return QString();
    MessageCache& cache = messageCache();
    std::lock_guard lock(cache.mutex);
    std::optional<QString>& slot = cache.messages[std::size_t(index)];
    if (!slot) slot = localizedFixedMessage(explanation);
    return *slot;
}

AttributedString attributedText(NoDataExplanation explanation)
{
    QString body = QStringLiteral("\n") + message(explanation);
    QString linkText;
    QUrl linkURL;
    if (explanation == NoDataExplanation::noActivitiesInCurrentDateRange) {
        body += L("\n\n\nWhile Halvik is tracking data for you, why not ",
                  "Layout: No Data: Short message, followed by a tutorial link.");
        linkText = L("read our quick start guide to get started?", "Layout: No Data: Title of a link to watch the tutorial.");
        linkURL = QUrl(NewsletterOnboardingController::quickStartGuideURL());
    } else {
        body += L("\n\nNeed help? ", "Layout: No Data: Short message, followed by a 'Contact Us' button.");
        linkText = L("Contact us!", "Layout: No Data: Title of a button to request support.");
        linkURL = TextFieldWithLinkSupport::supportLinkPlaceholder();
    }
    return emptyStateAttributedString(noDataHeading(), body, Appearance::colors::mainViewNoData(),
                                      Appearance::fonts::noDataTitle(), Appearance::fonts::noDataSubtitle(), linkText,
                                      linkURL, Appearance::fonts::noDataLink());
}

std::optional<AttributedString> text(const std::optional<NoDataExplanation>& explanation)
{
    if (!explanation) return std::nullopt;
    return attributedText(*explanation);
}

QWidget* view(const std::optional<AttributedString>& text, TextFieldWithLinkSupport& label, QWidget& container)
{
    if (!text) return nullptr;
    label.setAttributedStringValue(*text);
    return &container;
}

void resetMessagesForTesting()
{
    MessageCache& cache = messageCache();
    std::lock_guard lock(cache.mutex);
    cache.messages.fill(std::nullopt);
}

}  // namespace NoDataExplanations
