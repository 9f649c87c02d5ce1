#include "HalvikUI/Hint.h"

#include <QSet>

#include <mutex>

namespace {

// The process-wide hint state, in one place.
struct HintRegistry {
    std::mutex mutex;
    QStringList queue;
    QSet<QString> shown;
    std::unique_ptr<Hint> advancedAccessibilityTrackingEnabled;
};

HintRegistry& registry()
{
    static HintRegistry instance;  // the one process-wide registry
    return instance;
}

}  // namespace

Hint& Hint::advancedAccessibilityTrackingEnabled()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.advancedAccessibilityTrackingEnabled)
        r.advancedAccessibilityTrackingEnabled =
            std::make_unique<Hint>(QStringLiteral("advancedAccessibilityTrackingEnabled"));
    return *r.advancedAccessibilityTrackingEnabled;
}

void Hint::enqueueForNotification()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.shown.contains(m_identifier) || r.queue.contains(m_identifier)) return;
    r.queue.append(m_identifier);
}

bool Hint::isEnqueued() const
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.queue.contains(m_identifier);
}

bool Hint::wasShown() const
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.shown.contains(m_identifier);
}

void Hint::markShown()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.queue.removeAll(m_identifier);
    r.shown.insert(m_identifier);
}

QStringList Hint::takeQueuedHints()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    QStringList taken;
    taken.swap(r.queue);
    return taken;
}

void Hint::resetForTesting()
{
    HintRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.queue.clear();
    r.shown.clear();
}
