#pragma once

// A four-character code (OSType): exactly four bytes, each a printable
// ASCII character, blanks included. 'URL ' and 'url' are different things:
// the second is not a code at all, and nothing here pads or trims.
//
//   constexpr FourCharCode kName("pnam");          // checked at compile time
//   auto code = FourCharCode::fromString(text);    // std::nullopt unless 4 bytes
//
// A literal of any other length does not compile.

#include <QByteArray>
#include <QString>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class FourCharCode {
public:
    // From a string literal of exactly four printable ASCII characters.
    // Anything else fails to compile (consteval).
    consteval FourCharCode(const char (&text)[5])  // NOLINT: implicit on purpose
        : m_value(pack(text))
    {
    }

    // From the packed big-endian value ('abcd' == 0x61626364). Any value is
    // accepted, since codes arrive packed from other applications.
    static constexpr FourCharCode fromValue(std::uint32_t value) { return FourCharCode(value, Packed{}); }
    // Exactly four UTF-16 code units, each printable ASCII (0x20..0x7E).
    static std::optional<FourCharCode> fromString(const QString& text);
    // Exactly four bytes, each printable ASCII.
    static std::optional<FourCharCode> fromBytes(const QByteArray& bytes);

    constexpr std::uint32_t value() const { return m_value; }
    // The four bytes, most significant first.
    QByteArray bytes() const;
    // The four characters; a byte outside printable ASCII shows as "\xNN".
    QString toString() const;
    // "'pnam'", for log lines.
    QString quoted() const { return QLatin1Char('\'') + toString() + QLatin1Char('\''); }

    friend constexpr bool operator==(FourCharCode, FourCharCode) = default;
    friend constexpr auto operator<=>(FourCharCode, FourCharCode) = default;

private:
    struct Packed {};
    constexpr FourCharCode(std::uint32_t value, Packed) : m_value(value) {}

    static consteval std::uint32_t pack(const char (&text)[5])
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c > 0x7E) throw "a four-character code holds four printable ASCII characters";
            value = (value << 8) | c;
        }
        if (text[4] != '\0') throw "a four-character code holds exactly four characters";
        return value;
    }

    std::uint32_t m_value;
};

inline std::size_t qHash(FourCharCode code, std::size_t seed = 0) noexcept
{
    return std::hash<std::uint32_t>{}(code.value()) ^ seed;
}

template <>
struct std::hash<FourCharCode> {
    std::size_t operator()(FourCharCode code) const noexcept { return std::hash<std::uint32_t>{}(code.value()); }
};

using OSType = FourCharCode;
using DescType = FourCharCode;
using AEEventClass = FourCharCode;
using AEEventID = FourCharCode;
using AEKeyword = FourCharCode;
