#pragma once

// Small general helpers of the main application: the fatal stop for
// initialisers that must never be called, a reference cell, dictionary
// builders and grouping over lists, a bounds-checked element read, and
// URL-safe Base64.

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// ---- Fatal stop ----

// Ends the process at once with the prefix "Fatal error" and the message
// "Method " + file + ":" + function + " not implemented". Active in every
// build type; nothing is saved or cleaned up first.
[[noreturn]] void fatalMethodNotImplemented(const QString& file, const QString& function);

// The caller's source-file identifier as "folder/file.cpp" (the last two
// components of a __FILE__ path).
QString sourceFileIdentifier(const char* path);

// In a class that must only be built in code:
//   FATAL_METHOD_NOT_IMPLEMENTED("init(coder:)");
#define FATAL_METHOD_NOT_IMPLEMENTED(function) \
    ::fatalMethodNotImplemented(::sourceFileIdentifier(__FILE__), QStringLiteral(function))

// ---- Box ----

namespace shell_detail {
template <typename T>
QString describe(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, QString>) {
        return QString(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QString::number(value);
    } else {
        QString text;
        QDebug(&text).noquote().nospace() << value;
        return text;
    }
}
}  // namespace shell_detail

// A reference cell holding one mutable value. Equal when the values are
// equal; hashes exactly as its value; described as "Box(" value ")".
template <typename T>
class Box {
public:
    T value;

    Box() = default;
    explicit Box(T v) : value(std::move(v)) {}

    friend bool operator==(const Box& a, const Box& b) { return a.value == b.value; }
    QString description() const
    {
        return QStringLiteral("Box(") + shell_detail::describe(value) + QStringLiteral(")");
    }
};

template <typename T>
size_t qHash(const Box<T>& box, size_t seed = 0)
{
    using ::qHash;
    return qHash(box.value, seed);
}

template <typename T>
struct std::hash<Box<T>> {
    size_t operator()(const Box<T>& box) const { return std::hash<T>{}(box.value); }
};

// ---- Dictionaries and grouping ----

// The room reserved up front by the dictionary builders: the element count,
// never more than 100.
inline qsizetype dictionaryReservation(qsizetype count)
{
    return std::min<qsizetype>(count, 100);
}

namespace shell_detail {
template <typename Container>
using Element = std::remove_cvref_t<decltype(*std::begin(std::declval<const Container&>()))>;

template <typename Container>
qsizetype countOf(const Container& list)
{
    return qsizetype(std::distance(std::begin(list), std::end(list)));
}

template <typename T>
struct OptionalValue;
template <typename T>
struct OptionalValue<std::optional<T>> {
    using type = T;
};
}  // namespace shell_detail

// A dictionary from key to value over a list; `keyAndValue` answers a
// std::pair (key, value). An equal key met later replaces the earlier value.
template <typename Container, typename Fn>
auto dictionary(const Container& list, Fn&& keyAndValue)
{
    using Pair = std::remove_cvref_t<std::invoke_result_t<Fn&, const shell_detail::Element<Container>&>>;
    using Key = typename Pair::first_type;
    using Value = typename Pair::second_type;
    QHash<Key, Value> result;
    result.reserve(dictionaryReservation(shell_detail::countOf(list)));
    for (const auto& element : list) {
        auto [key, value] = keyAndValue(element);
        result.insert(std::move(key), std::move(value));
    }
    return result;
}

// The variant whose function may answer no key (a std::pair of
// std::optional<key> and value): such elements stay out of the dictionary,
// and the value of the last of them is answered beside it.
template <typename Key, typename Value>
struct DictionaryWithoutKey {
    QHash<Key, Value> dictionary;
    std::optional<Value> valueWithoutKey;
};

template <typename Container, typename Fn>
auto dictionaryWithOptionalKey(const Container& list, Fn&& keyAndValue)
{
    using Pair = std::remove_cvref_t<std::invoke_result_t<Fn&, const shell_detail::Element<Container>&>>;
    using Key = typename shell_detail::OptionalValue<typename Pair::first_type>::type;
    using Value = typename Pair::second_type;
    DictionaryWithoutKey<Key, Value> result;
    result.dictionary.reserve(dictionaryReservation(shell_detail::countOf(list)));
    for (const auto& element : list) {
        auto [key, value] = keyAndValue(element);
        if (key) result.dictionary.insert(std::move(*key), std::move(value));
        else result.valueWithoutKey = std::move(value);
    }
    return result;
}

// A grouping by a function that may answer no key (std::optional<key>):
// every key maps to one shared Box holding its elements in list order; the
// elements without a key come beside it, in list order.
template <typename Key, typename Element>
struct Grouping {
    QHash<Key, std::shared_ptr<Box<QList<Element>>>> groups;
    QList<Element> withoutKey;
};

template <typename Container, typename Fn>
auto grouped(const Container& list, Fn&& keyFor)
{
    using Element = shell_detail::Element<Container>;
    using Key = typename shell_detail::OptionalValue<
        std::remove_cvref_t<std::invoke_result_t<Fn&, const Element&>>>::type;
    Grouping<Key, Element> result;
    for (const auto& element : list) {
        std::optional<Key> key = keyFor(element);
        if (!key) {
            result.withoutKey.append(element);
            continue;
        }
        auto& box = result.groups[*key];
        if (!box) box = std::make_shared<Box<QList<Element>>>();
        box->value.append(element);
    }
    return result;
}

// ---- Safe element read ----

// The element at `index` when the collection's indices contain it, else
// nothing.
template <typename Collection, typename Index>
auto safeElement(const Collection& collection, Index index)
    -> std::optional<shell_detail::Element<Collection>>
{
    if constexpr (std::is_signed_v<Index>) {
        if (index < 0) return std::nullopt;
    }
    const auto count = shell_detail::countOf(collection);
    if (static_cast<std::make_unsigned_t<qsizetype>>(index) >= static_cast<std::make_unsigned_t<qsizetype>>(count))
        return std::nullopt;
    auto it = std::begin(collection);
    std::advance(it, qsizetype(index));
    return *it;
}

// ---- URL-safe Base64 ----

// Foundation's Base64 options, passed on to the coder unchanged.
enum Base64EncodingOption {
    Base64LineLength64Characters = 1 << 0,
    Base64LineLength76Characters = 1 << 1,
    Base64EndLineWithCarriageReturn = 1 << 4,
    Base64EndLineWithLineFeed = 1 << 5,
};
using Base64EncodingOptions = int;

enum Base64DecodingOption {
    Base64IgnoreUnknownCharacters = 1 << 0,
};
using Base64DecodingOptions = int;

// Standard Base64 (Foundation's rules: padded; lines only when asked for).
QString base64EncodedString(const QByteArray& data, Base64EncodingOptions options = 0);
std::optional<QByteArray> dataFromBase64(const QString& text, Base64DecodingOptions options = 0);

// Text to text: "+" → "-", "/" → "_", "=" → "." and back.
QString urlSafeBase64FromBase64(const QString& base64);
QString base64FromURLSafeBase64(const QString& urlSafe);

// Data to URL-safe Base64 text, or to that text's UTF-8 bytes.
QString urlSafeBase64EncodedString(const QByteArray& data, Base64EncodingOptions options = 0);
QByteArray urlSafeBase64EncodedData(const QByteArray& data, Base64EncodingOptions options = 0);

// URL-safe Base64 text, or UTF-8 bytes holding it, to data; nothing when the
// bytes are no UTF-8 text or the mapped-back text is no valid Base64.
std::optional<QByteArray> dataFromURLSafeBase64(const QString& text, Base64DecodingOptions options = 0);
std::optional<QByteArray> dataFromURLSafeBase64Data(const QByteArray& utf8, Base64DecodingOptions options = 0);
