#include "HalvikUI/TimeRecapNotifier.h"

#include <memory>

namespace {

std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<TimeRecapNotifier>& instanceSlot()
{
    static std::unique_ptr<TimeRecapNotifier> slot;
    return slot;
}

}  // namespace

TimeRecapNotifier& TimeRecapNotifier::sharedInstance()
{
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_unique<TimeRecapNotifier>();
    return *slot;
}

void TimeRecapNotifier::resetForTesting()
{
    std::lock_guard lock(instanceMutex());
    instanceSlot().reset();
}

quint64 TimeRecapNotifier::notificationFrequencyUnit() const
{
    std::lock_guard lock(m_mutex);
    return m_unit;
}

void TimeRecapNotifier::setNotificationFrequencyUnit(quint64 unit)
{
    std::lock_guard lock(m_mutex);
    m_unit = unit;
}
