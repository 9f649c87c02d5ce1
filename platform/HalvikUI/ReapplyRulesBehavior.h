#pragma once

// Applies the project rules again to the activities the main window shows.
// Requests arrive on `requestRelay` (from the project list for its selected
// projects, from the window's command for all); each runs as one write of
// DatabaseMutator::applyRules over the shown range, limited to the request's
// projects when it names some, on the target's background queue, while a
// ProgressSheet (after its delay) says so on the target's window. Requests
// that arrive while one runs wait their turn; a request before any range is
// known is dropped.
//
// Main thread (the write runs on the queue).

#include "HalvikUI/TimelineHolder.h"

// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QPointer>

#include <deque>
#include <memory>
#include <optional>
#include <set>

class OperationQueue;
class PotentiallyMutableDatabase;
class ProgressSheet;
class ViewController;

class ReapplyRulesBehavior : public std::enable_shared_from_this<ReapplyRulesBehavior> {
public:
    struct Request {
        // None: every project.
        std::optional<std::set<Identifier<Project>>> projectIDs;
    };

    // Where the write runs and whose window shows the progress.
    struct ReapplicationTarget {
        OperationQueue* backgroundQueue = nullptr;
        QPointer<ViewController> viewController;

        static ReapplicationTarget backgroundQueueAndController(OperationQueue& queue, ViewController* controller)
        {
            return {&queue, controller};
        }
    };

    // ReapplyRulesBehavior(_:filteredAppActivitiesByTime:applyOn:). The queue
    // must outlive the behaviour.
    static std::shared_ptr<ReapplyRulesBehavior> make(
        std::shared_ptr<PotentiallyMutableDatabase> db,
        rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivitiesByTime,
        ReapplicationTarget applyOn);
    ~ReapplyRulesBehavior();

    rx::PublishRelay<Request> requestRelay;

    // The range the next request covers (the shown activities'), if known.
    std::optional<DateRangeHolder> shownRange() const { return m_shownRange; }
    bool isApplying() const { return m_applying; }
    // Activities changed by the last finished request (-1: it failed).
    int lastChangeCount() const { return m_lastChangeCount; }
    // The progress sheet of the running request (tests).
    std::shared_ptr<ProgressSheet> progressSheet() const { return m_sheet; }

private:
    ReapplyRulesBehavior(std::shared_ptr<PotentiallyMutableDatabase> db, ReapplicationTarget target);
    void enqueue(const Request& request);
    void startNext();
    void finished(int changed);

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    ReapplicationTarget m_target;
    std::optional<DateRangeHolder> m_shownRange;
    std::deque<std::pair<Request, DateRangeHolder>> m_pending;
    bool m_applying = false;
    int m_lastChangeCount = 0;
    std::shared_ptr<ProgressSheet> m_sheet;
    rx::DisposeBag m_disposeBag;
};
