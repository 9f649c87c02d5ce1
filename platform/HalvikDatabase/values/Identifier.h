#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <compare>
#include <cstddef>
#include <functional>

// The typed 64-bit identifier of an entity: Identifier<Project> and
// Identifier<Integration> never mix, even though both carry an Int64.
template <typename T>
struct Identifier {
    qint64 rawValue = 0;

    constexpr Identifier() = default;
    constexpr explicit Identifier(qint64 value) : rawValue(value) {}

    constexpr auto operator<=>(const Identifier&) const = default;
    constexpr bool operator==(const Identifier&) const = default;
};

template <typename T>
inline size_t qHash(const Identifier<T>& identifier, size_t seed = 0) noexcept
{
    return ::qHash(identifier.rawValue, seed);
}

template <typename T>
struct std::hash<Identifier<T>> {
    size_t operator()(const Identifier<T>& identifier) const noexcept
    {
        return std::hash<qint64>{}(identifier.rawValue);
    }
};
