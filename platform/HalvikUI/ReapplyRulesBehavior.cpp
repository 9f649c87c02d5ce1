#include "HalvikUI/ReapplyRulesBehavior.h"

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/DatabaseMutator.h"

#include "appkit/ProgressSheet.h"
#include "appkit/ViewController.h"

#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"
#include "foundation/OperationQueue.h"

std::shared_ptr<ReapplyRulesBehavior> ReapplyRulesBehavior::make(
    std::shared_ptr<PotentiallyMutableDatabase> db,
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivitiesByTime,
    ReapplicationTarget applyOn)
{
    std::shared_ptr<ReapplyRulesBehavior> behavior(new ReapplyRulesBehavior(std::move(db), std::move(applyOn)));
    std::weak_ptr<ReapplyRulesBehavior> weak = behavior;
    filteredAppActivitiesByTime
        .subscribe([weak](const FilteredTimelineHolder<AppActivityWithStrings>& holder) {
            if (auto self = weak.lock()) self->m_shownRange = holder.effective().range();
        })
        .disposed(behavior->m_disposeBag);
    behavior->requestRelay
        .subscribe([weak](const Request& request) {
            if (auto self = weak.lock()) self->enqueue(request);
        })
        .disposed(behavior->m_disposeBag);
    return behavior;
}

ReapplyRulesBehavior::ReapplyRulesBehavior(std::shared_ptr<PotentiallyMutableDatabase> db, ReapplicationTarget target)
    : m_db(std::move(db)), m_target(std::move(target))
{
}

ReapplyRulesBehavior::~ReapplyRulesBehavior()
{
    if (m_sheet) m_sheet->end();
}

void ReapplyRulesBehavior::enqueue(const Request& request)
{
    if (!m_db || !m_target.backgroundQueue) return;
    if (!m_shownRange) {
        Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("ReapplyRulesBehavior"))
            .notice(QStringLiteral("No activities shown yet: nothing to re-apply rules to."));
        return;
    }
    // A request names no projects (all) or some; an empty set changes nothing.
    if (request.projectIDs && request.projectIDs->empty()) return;
    m_pending.emplace_back(request, *m_shownRange);
    if (!m_applying) startNext();
}

void ReapplyRulesBehavior::startNext()
{
    if (m_pending.empty()) return;
    auto [request, range] = m_pending.front();
    m_pending.pop_front();
    m_applying = true;
    ProgressSheet::Configuration configuration;
    configuration.title = L("Re-Applying Rules", "Rules: Title of the progress sheet while rules are applied again.");
    configuration.message = L("The project rules are applied to the visible activities again…",
                              "Rules: Message of the progress sheet while rules are applied again.");
    m_sheet = ProgressSheet::begin(configuration, m_target.viewController ? m_target.viewController->window() : nullptr);
    std::weak_ptr<ReapplyRulesBehavior> weak = weak_from_this();
    auto db = m_db;
    auto operation = BlockOperation::make([weak, db, request = request, range = range] {
        int changed = 0;
        const bool ok = db->mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [&](DatabaseMutator& m) {
            changed = m.applyRules(range, request.projectIDs);
        });
        DispatchQueue::main().async([weak, result = ok ? changed : -1] {
            if (auto self = weak.lock()) self->finished(result);
        });
    });
    m_target.backgroundQueue->addOperation(operation);
}

void ReapplyRulesBehavior::finished(int changed)
{
    m_lastChangeCount = changed;
    if (m_sheet) m_sheet->end();
    m_sheet.reset();
    m_applying = false;
    startNext();
}
