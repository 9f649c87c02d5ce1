#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <compare>
#include <functional>
#include <map>
#include <optional>

// Durations in seconds per item (a project or an application, by its 64-bit
// identifier) with the total time and the unassigned time.
class ItemDurations {
public:
    // The key of a duration: a concrete item carrying an identifier, or a kind
    // without payload. `total` is the key of the whole range's time (charts
    // skip it); `unassigned` is the time not assigned to any item.
    struct Item {
        enum class Kind : int { concrete = 0, total = 1, unassigned = 2 };

        Kind kind = Kind::concrete;
        qint64 identifier = 0;  // meaningful for concrete items only

        static constexpr Item concrete(qint64 identifier) { return Item{Kind::concrete, identifier}; }
        static constexpr Item total() { return Item{Kind::total, 0}; }
        static constexpr Item unassigned() { return Item{Kind::unassigned, 0}; }

        constexpr bool isConcrete() const { return kind == Kind::concrete; }
        constexpr std::optional<qint64> concreteIdentifier() const
        {
            return kind == Kind::concrete ? std::optional<qint64>(identifier) : std::nullopt;
        }

        constexpr auto operator<=>(const Item& other) const
        {
            if (auto order = kind <=> other.kind; order != 0)
                return order;
            return kind == Kind::concrete ? identifier <=> other.identifier : std::strong_ordering::equal;
        }
        constexpr bool operator==(const Item& other) const { return (*this <=> other) == 0; }
    };

    // The key of the unassigned time.
    static const Item unassigned;

    ItemDurations() = default;
    ItemDurations(std::map<qint64, double> concreteTimes, double totalTime,
                  std::optional<double> unassignedTime = std::nullopt);

    const std::map<qint64, double>& concreteTimes() const { return m_concreteTimes; }
    double totalTime() const { return m_totalTime; }
    std::optional<double> unassignedTime() const { return m_unassignedTime; }

    // Every keyed duration: the concrete items, then the unassigned time when
    // present (never the total).
    std::map<Item, double> times() const;
    // The duration of one key: a concrete item's time (absent when it has
    // none), the unassigned time, or the total time.
    std::optional<double> duration(const Item& item) const;
    // The sum of the concrete items' times.
    double concreteTotal() const;
    bool isEmpty() const { return m_concreteTimes.empty() && !m_unassignedTime && m_totalTime == 0; }

    friend bool operator==(const ItemDurations&, const ItemDurations&) = default;

private:
    std::map<qint64, double> m_concreteTimes;
    double m_totalTime = 0;
    std::optional<double> m_unassignedTime;
};

inline const ItemDurations::Item ItemDurations::unassigned = ItemDurations::Item::unassigned();

size_t qHash(const ItemDurations::Item& item, size_t seed = 0) noexcept;

template <>
struct std::hash<ItemDurations::Item> {
    size_t operator()(const ItemDurations::Item& item) const noexcept { return qHash(item); }
};
