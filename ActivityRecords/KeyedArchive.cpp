#include "ActivityRecords/KeyedArchive.h"

#include <QStringDecoder>

#include <bit>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'H', 'V', 'K', 'A'};
constexpr quint8 kVersion = 1;

constexpr char kTagString = 'S';
constexpr char kTagBoolean = 'B';
constexpr char kTagInteger = 'I';
constexpr char kTagDouble = 'D';
constexpr char kTagArray = 'A';

void appendU32(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xff));
}

void appendU64(QByteArray& out, quint64 value)
{
    for (int shift = 56; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xff));
}

void appendText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    appendU32(out, quint32(utf8.size()));
    out.append(utf8);
}

void appendValue(QByteArray& out, const ArchiveValue& value)
{
    switch (value.type()) {
    case ArchiveValue::Type::String:
        out.append(kTagString);
        appendText(out, value.toString());
        break;
    case ArchiveValue::Type::Boolean:
        out.append(kTagBoolean);
        out.append(value.toBool() ? char(1) : char(0));
        break;
    case ArchiveValue::Type::Integer:
        out.append(kTagInteger);
        appendU64(out, quint64(value.toInteger()));
        break;
    case ArchiveValue::Type::Double:
        out.append(kTagDouble);
        appendU64(out, std::bit_cast<quint64>(value.toDouble()));
        break;
    case ArchiveValue::Type::Array:
        out.append(kTagArray);
        {
            const QList<ArchiveValue> elements = value.elements();
            appendU32(out, quint32(elements.size()));
            for (const ArchiveValue& element : elements) appendValue(out, element);
        }
        break;
    }
}

// Reads the byte form; every method answers false on a framing error and
// leaves the reader unusable.
class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    bool atEnd() const { return m_pos == m_data.size(); }
    qsizetype remaining() const { return m_data.size() - m_pos; }

    bool readBytes(qsizetype count, QByteArray& out)
    {
        if (count < 0 || count > remaining()) return false;
        out = m_data.mid(m_pos, count);
        m_pos += count;
        return true;
    }

    bool readU8(quint8& out)
    {
        if (remaining() < 1) return false;
        out = quint8(m_data[m_pos++]);
        return true;
    }

    bool readU32(quint32& out)
    {
        if (remaining() < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) out = (out << 8) | quint8(m_data[m_pos++]);
        return true;
    }

    bool readU64(quint64& out)
    {
        if (remaining() < 8) return false;
        out = 0;
        for (int i = 0; i < 8; ++i) out = (out << 8) | quint8(m_data[m_pos++]);
        return true;
    }

    bool readText(QString& out)
    {
        quint32 length = 0;
        QByteArray bytes;
        if (!readU32(length) || !readBytes(qsizetype(length), bytes)) return false;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = decoder.decode(bytes);
        return !decoder.hasError();
    }

    bool readValue(ArchiveValue& out, int depth)
    {
        if (depth > KeyedUnarchiver::maximumNestingDepth) return false;
        quint8 tag = 0;
        if (!readU8(tag)) return false;
        switch (char(tag)) {
        case kTagString: {
            QString text;
            if (!readText(text)) return false;
            out = ArchiveValue::string(text);
            return true;
        }
        case kTagBoolean: {
            quint8 byte = 0;
            if (!readU8(byte) || byte > 1) return false;
            out = ArchiveValue::boolean(byte == 1);
            return true;
        }
        case kTagInteger: {
            quint64 raw = 0;
            if (!readU64(raw)) return false;
            out = ArchiveValue::integer(qint64(raw));
            return true;
        }
        case kTagDouble: {
            quint64 raw = 0;
            if (!readU64(raw)) return false;
            out = ArchiveValue::real(std::bit_cast<double>(raw));
            return true;
        }
        case kTagArray: {
            quint32 count = 0;
            if (!readU32(count)) return false;
            // Every element takes at least two bytes: a count larger than
            // what is left is a framing error, not an allocation.
            if (qsizetype(count) > remaining() / 2) return false;
            QList<ArchiveValue> elements;
            elements.reserve(qsizetype(count));
            for (quint32 i = 0; i < count; ++i) {
                ArchiveValue element;
                if (!readValue(element, depth + 1)) return false;
                elements.append(std::move(element));
            }
            out = ArchiveValue::array(std::move(elements));
            return true;
        }
        default:
            return false;
        }
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

}  // namespace

ArchiveValue ArchiveValue::string(const QString& value)
{
    ArchiveValue v;
    v.m_type = Type::String;
    v.m_string = value;
    return v;
}

ArchiveValue ArchiveValue::boolean(bool value)
{
    ArchiveValue v;
    v.m_type = Type::Boolean;
    v.m_bool = value;
    return v;
}

ArchiveValue ArchiveValue::integer(qint64 value)
{
    ArchiveValue v;
    v.m_type = Type::Integer;
    v.m_integer = value;
    return v;
}

ArchiveValue ArchiveValue::real(double value)
{
    ArchiveValue v;
    v.m_type = Type::Double;
    v.m_double = value;
    return v;
}

ArchiveValue ArchiveValue::array(QList<ArchiveValue> elements)
{
    ArchiveValue v;
    v.m_type = Type::Array;
    v.m_elements = std::move(elements);
    return v;
}

ArchiveValue ArchiveValue::stringArray(const QStringList& strings)
{
    QList<ArchiveValue> elements;
    elements.reserve(strings.size());
    for (const QString& s : strings) elements.append(ArchiveValue::string(s));
    return array(std::move(elements));
}

bool operator==(const ArchiveValue& a, const ArchiveValue& b)
{
    if (a.m_type != b.m_type) return false;
    switch (a.m_type) {
    case ArchiveValue::Type::String: return a.m_string == b.m_string;
    case ArchiveValue::Type::Boolean: return a.m_bool == b.m_bool;
    case ArchiveValue::Type::Integer: return a.m_integer == b.m_integer;
    case ArchiveValue::Type::Double: return std::bit_cast<quint64>(a.m_double) == std::bit_cast<quint64>(b.m_double);
    case ArchiveValue::Type::Array: return a.m_elements == b.m_elements;
    }
    return false;
}

void KeyedArchiver::encodeObject(const QString& key, const ArchiveValue& value)
{
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.emplace_back(key, value);
}

void KeyedArchiver::encodeString(const QString& key, const QString& value)
{
    encodeObject(key, ArchiveValue::string(value));
}

void KeyedArchiver::encodeStringArray(const QString& key, const QStringList& value)
{
    encodeObject(key, ArchiveValue::stringArray(value));
}

void KeyedArchiver::encodeBool(const QString& key, bool value)
{
    encodeObject(key, ArchiveValue::boolean(value));
}

void KeyedArchiver::encodeInteger(const QString& key, qint64 value)
{
    encodeObject(key, ArchiveValue::integer(value));
}

QStringList KeyedArchiver::keys() const
{
    QStringList result;
    for (const auto& entry : m_entries) result.append(entry.first);
    return result;
}

QByteArray KeyedArchiver::encodedData() const
{
    QByteArray out;
    out.append(kMagic, sizeof kMagic);
    out.append(char(kVersion));
    appendU32(out, quint32(m_entries.size()));
    for (const auto& [key, value] : m_entries) {
        appendText(out, key);
        appendValue(out, value);
    }
    return out;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromData(const QByteArray& data)
{
    if (data.size() > maximumArchiveSize) return std::nullopt;
    Reader reader(data);
    QByteArray magic;
    quint8 version = 0;
    quint32 count = 0;
    if (!reader.readBytes(sizeof kMagic, magic) || std::memcmp(magic.constData(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    if (!reader.readU8(version) || version != kVersion) return std::nullopt;
    if (!reader.readU32(count)) return std::nullopt;
    // An entry takes at least six bytes (key length, tag, smallest payload).
    if (qsizetype(count) > reader.remaining() / 6) return std::nullopt;

    KeyedUnarchiver result;
    result.m_entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        ArchiveValue value;
        if (!reader.readText(key) || !reader.readValue(value, 1)) return std::nullopt;
        if (result.containsValueForKey(key)) return std::nullopt;  // ambiguous
        result.m_entries.emplace_back(std::move(key), std::move(value));
    }
    if (!reader.atEnd()) return std::nullopt;
    return result;
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return valueForKey(key) != nullptr;
}

const ArchiveValue* KeyedUnarchiver::valueForKey(const QString& key) const
{
    for (const auto& entry : m_entries) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

std::optional<QString> KeyedUnarchiver::decodeString(const QString& key) const
{
    const ArchiveValue* value = valueForKey(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

std::optional<QStringList> KeyedUnarchiver::decodeStringArray(const QString& key) const
{
    const ArchiveValue* value = valueForKey(key);
    if (!value || !value->isArray()) return std::nullopt;
    QStringList result;
    const QList<ArchiveValue> elements = value->elements();
    result.reserve(elements.size());
    for (const ArchiveValue& element : elements) {
        if (!element.isString()) return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

bool KeyedUnarchiver::decodeBool(const QString& key) const
{
    const ArchiveValue* value = valueForKey(key);
    if (!value) return false;
    if (value->isBoolean()) return value->toBool();
    if (value->isInteger()) return value->toInteger() != 0;
    return false;
}

qint64 KeyedUnarchiver::decodeInteger(const QString& key) const
{
    const ArchiveValue* value = valueForKey(key);
    if (!value) return 0;
    if (value->isInteger()) return value->toInteger();
    if (value->isBoolean()) return value->toBool() ? 1 : 0;
    return 0;
}
