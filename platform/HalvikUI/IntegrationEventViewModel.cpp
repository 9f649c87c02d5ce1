#include "HalvikUI/IntegrationEventViewModel.h"

#include "foundation/Log.h"
#include "foundation/OperationQueue.h"

#include <algorithm>
#include <exception>

namespace {

Log::Logger integrationEventsLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("IntegrationEventViewModel"));
}

}  // namespace

IntegrationEventViewModel::EventReader IntegrationEventViewModel::engineEventReader()
{
    return [](const std::shared_ptr<PotentiallyMutableDatabase>&, const DateRangeHolder&, const Operation&) {
        return std::vector<TimelineEvent>{};
    };
}

IntegrationEventViewModel::IntegrationEventViewModel(std::shared_ptr<PotentiallyMutableDatabase> db,
                                                     rx::Observable<DateRangeHolder> dateRange,
                                                     rx::Observable<bool> timelineIsActive,
                                                     OperationQueue& queueForLongRunningTasks, EventReader reader)
    : m_db(std::move(db)), m_reader(reader ? std::move(reader) : engineEventReader())
{
    m_computation = std::make_shared<LatestComputation<std::vector<TimelineEvent>>>(
        queueForLongRunningTasks, [this](const std::vector<TimelineEvent>& events) { publish(events); });
    rx::combineLatest(dateRange, timelineIsActive.distinctUntilChanged())
        .subscribe([this](const DateRangeHolder& range, bool active) { inputsChanged(range, active); })
        .disposed(m_disposeBag);
}

IntegrationEventViewModel::~IntegrationEventViewModel() = default;

void IntegrationEventViewModel::publish(std::vector<TimelineEvent> events)
{
    if (m_events.value() != events) m_events.accept(std::move(events));
}

void IntegrationEventViewModel::inputsChanged(const DateRangeHolder& range, bool timelineIsActive)
{
    publish({});
    if (!timelineIsActive) {
        // Supersedes a read still running for an earlier range.
        m_computation->request([](const Operation&) { return std::optional<std::vector<TimelineEvent>>(); });
        return;
    }
    m_computation->request([db = m_db, reader = m_reader, range](const Operation& operation)
                               -> std::optional<std::vector<TimelineEvent>> {
        std::vector<TimelineEvent> events;
        try {
            events = reader(db, range, operation);
        } catch (const std::exception& error) {
            integrationEventsLog().error(
                QStringLiteral("Could not read the integrations' events: %1").arg(QString::fromUtf8(error.what())));
            return std::nullopt;
        } catch (...) {
            integrationEventsLog().error(QStringLiteral("Could not read the integrations' events"));
            return std::nullopt;
        }
        if (operation.isCancelled()) return std::nullopt;
        std::erase_if(events, [&](const TimelineEvent& event) {
            return !(event.startDate < range.endSeconds() && event.endDate > range.startSeconds());
        });
        std::stable_sort(events.begin(), events.end(), [](const TimelineEvent& a, const TimelineEvent& b) {
            return a.startDate != b.startDate ? a.startDate < b.startDate : a.endDate < b.endDate;
        });
        return events;
    });
}
