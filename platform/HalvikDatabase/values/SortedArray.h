#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// A vector kept in ascending order of a comparison. Equal elements keep the
// order in which they came (construction sorts stably, insertion goes after
// equal elements).
template <typename T>
class SortedArray {
public:
    using Compare = std::function<bool(const T&, const T&)>;
    using const_iterator = typename std::vector<T>::const_iterator;

    explicit SortedArray(Compare less = std::less<T>()) : m_less(std::move(less)) {}
    SortedArray(std::vector<T> elements, Compare less = std::less<T>())
        : m_elements(std::move(elements)), m_less(std::move(less))
    {
        std::stable_sort(m_elements.begin(), m_elements.end(), m_less);
    }

    // Sorted by a key, e.g. SortedArray<A>::byKey(list, [](const A& a) { return a.fastStartDate; }).
    template <typename KeyFunction>
    static SortedArray byKey(std::vector<T> elements, KeyFunction key)
    {
        return SortedArray(std::move(elements),
                           [key](const T& a, const T& b) { return key(a) < key(b); });
    }

    // Inserts after the elements equal to `element`; answers its index.
    size_t insert(T element)
    {
        auto position = std::upper_bound(m_elements.begin(), m_elements.end(), element, m_less);
        const auto index = size_t(position - m_elements.begin());
        m_elements.insert(position, std::move(element));
        return index;
    }
    void removeAt(size_t index) { m_elements.erase(m_elements.begin() + std::ptrdiff_t(index)); }
    void clear() { m_elements.clear(); }

    // First index whose element is not less than `probe` / greater than `probe`.
    size_t lowerBound(const T& probe) const
    {
        return size_t(std::lower_bound(m_elements.begin(), m_elements.end(), probe, m_less) - m_elements.begin());
    }
    size_t upperBound(const T& probe) const
    {
        return size_t(std::upper_bound(m_elements.begin(), m_elements.end(), probe, m_less) - m_elements.begin());
    }
    // First index at which `isBefore` stops holding; `isBefore` must hold for a
    // prefix of the elements (e.g. "starts before t").
    template <typename Predicate>
    size_t partitionPoint(Predicate isBefore) const
    {
        return size_t(std::partition_point(m_elements.begin(), m_elements.end(), isBefore) - m_elements.begin());
    }

    size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    const T& operator[](size_t index) const { return m_elements[index]; }
    const T& front() const { return m_elements.front(); }
    const T& back() const { return m_elements.back(); }
    const_iterator begin() const { return m_elements.begin(); }
    const_iterator end() const { return m_elements.end(); }
    const std::vector<T>& elements() const { return m_elements; }

private:
    std::vector<T> m_elements;
    Compare m_less;
};
