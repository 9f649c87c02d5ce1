#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// A small keyed archive with typed values, used to carry coded records across
// the process boundary. The byte form:
//
//   magic "HVKA" | version (1 byte, 1) | entry count (u32 BE)
//   entry  := key (u32 BE byte length, UTF-8) | value
//   value  := tag (1 byte) | payload
//     'S' string   u32 BE byte length, UTF-8 bytes
//     'B' Boolean  1 byte, 0 or 1
//     'I' integer  i64 BE
//     'D' double   IEEE 754 binary64, BE
//     'A' array    u32 BE element count, then that many values
//
// Decoding is strict about framing (magic, version, lengths, tags, Boolean
// bytes, UTF-8, nesting depth, duplicate keys, trailing bytes): any such
// error rejects the whole archive. Whether a well-framed value has the type a
// reader wants is the reader's business (see KeyedUnarchiver's typed reads).

class ArchiveValue {
public:
    enum class Type { String, Boolean, Integer, Double, Array };

    static ArchiveValue string(const QString& value);
    static ArchiveValue boolean(bool value);
    static ArchiveValue integer(qint64 value);
    static ArchiveValue real(double value);
    static ArchiveValue array(QList<ArchiveValue> elements);
    static ArchiveValue stringArray(const QStringList& strings);

    Type type() const { return m_type; }
    bool isString() const { return m_type == Type::String; }
    bool isBoolean() const { return m_type == Type::Boolean; }
    bool isInteger() const { return m_type == Type::Integer; }
    bool isDouble() const { return m_type == Type::Double; }
    bool isArray() const { return m_type == Type::Array; }

    // Each accessor answers the stored value for its own type and a zero
    // value for any other type.
    QString toString() const { return isString() ? m_string : QString(); }
    bool toBool() const { return isBoolean() && m_bool; }
    qint64 toInteger() const { return isInteger() ? m_integer : 0; }
    double toDouble() const { return isDouble() ? m_double : 0.0; }
    QList<ArchiveValue> elements() const { return isArray() ? m_elements : QList<ArchiveValue>(); }

    friend bool operator==(const ArchiveValue& a, const ArchiveValue& b);

private:
    Type m_type = Type::Integer;
    QString m_string;
    bool m_bool = false;
    qint64 m_integer = 0;
    double m_double = 0.0;
    QList<ArchiveValue> m_elements;
};

// Writes keyed values in the order they are encoded.
class KeyedArchiver {
public:
    void encodeObject(const QString& key, const ArchiveValue& value);
    void encodeString(const QString& key, const QString& value);
    void encodeStringArray(const QString& key, const QStringList& value);
    void encodeBool(const QString& key, bool value);
    void encodeInteger(const QString& key, qint64 value);

    // The keys in the order they were written (a key written twice keeps its
    // first position and its last value).
    QStringList keys() const;

    QByteArray encodedData() const;

private:
    std::vector<std::pair<QString, ArchiveValue>> m_entries;
};

// Reads a keyed archive. Construction through `fromData` fails (nullopt) on
// any framing error; the typed reads never fail: a missing key or a value of
// another type gives the reader's fallback.
class KeyedUnarchiver {
public:
    // Limits that bound what a peer can make the decoder do.
    static constexpr qsizetype maximumArchiveSize = 16 * 1024 * 1024;
    static constexpr int maximumNestingDepth = 16;

    static std::optional<KeyedUnarchiver> fromData(const QByteArray& data);

    bool containsValueForKey(const QString& key) const;
    const ArchiveValue* valueForKey(const QString& key) const;

    // The string, when the key holds one.
    std::optional<QString> decodeString(const QString& key) const;
    // The list, when the key holds an array whose elements are all strings.
    std::optional<QStringList> decodeStringArray(const QString& key) const;
    // A Boolean, or an integer read as non-zero; false otherwise.
    bool decodeBool(const QString& key) const;
    // An integer, or a Boolean read as 0 or 1; 0 otherwise.
    qint64 decodeInteger(const QString& key) const;

private:
    KeyedUnarchiver() = default;
    std::vector<std::pair<QString, ArchiveValue>> m_entries;
};
