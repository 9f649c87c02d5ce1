#include "HalvikDatabase/values/ItemDurations.h"

ItemDurations::ItemDurations(std::map<qint64, double> concreteTimes, double totalTime,
                             std::optional<double> unassignedTime)
    : m_concreteTimes(std::move(concreteTimes)), m_totalTime(totalTime), m_unassignedTime(unassignedTime)
{
}

std::map<ItemDurations::Item, double> ItemDurations::times() const
{
    std::map<Item, double> result;
    for (const auto& [identifier, seconds] : m_concreteTimes)
        result.emplace(Item::concrete(identifier), seconds);
    if (m_unassignedTime)
        result.emplace(Item::unassigned(), *m_unassignedTime);
    return result;
}

std::optional<double> ItemDurations::duration(const Item& item) const
{
    switch (item.kind) {
    case Item::Kind::concrete:
        if (auto found = m_concreteTimes.find(item.identifier); found != m_concreteTimes.end())
            return found->second;
        return std::nullopt;
    case Item::Kind::unassigned:
        return m_unassignedTime;
    case Item::Kind::total:
        return m_totalTime;
    }
    return std::nullopt;
}

double ItemDurations::concreteTotal() const
{
    double sum = 0;
    for (const auto& entry : m_concreteTimes)
        sum += entry.second;
    return sum;
}

size_t qHash(const ItemDurations::Item& item, size_t seed) noexcept
{
    return qHashMulti(seed, int(item.kind), item.isConcrete() ? item.identifier : 0);
}
