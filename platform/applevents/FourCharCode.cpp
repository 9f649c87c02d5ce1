#include "applevents/FourCharCode.h"

namespace {

bool isPrintableAscii(unsigned value) { return value >= 0x20 && value <= 0x7E; }

}  // namespace

std::optional<FourCharCode> FourCharCode::fromString(const QString& text)
{
    if (text.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : text) {
        if (!isPrintableAscii(c.unicode())) return std::nullopt;
        value = (value << 8) | c.unicode();
    }
    return fromValue(value);
}

std::optional<FourCharCode> FourCharCode::fromBytes(const QByteArray& bytes)
{
    if (bytes.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isPrintableAscii(byte)) return std::nullopt;
        value = (value << 8) | byte;
    }
    return fromValue(value);
}

QByteArray FourCharCode::bytes() const
{
    QByteArray result(4, '\0');
    for (int i = 0; i < 4; ++i) result[i] = char((m_value >> (8 * (3 - i))) & 0xFF);
    return result;
}

QString FourCharCode::toString() const
{
    QString result;
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = (m_value >> (8 * (3 - i))) & 0xFF;
        if (isPrintableAscii(byte))
            result += QChar(char16_t(byte));
        else
            result += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return result;
}
