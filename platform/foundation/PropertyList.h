#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// Property-list values and their XML form.
//
// A property-list value is a QVariant holding exactly one of these types:
//   Bool        bool            (never confused with an integer)
//   Integer     qint64
//   Real        double          (never confused with a date)
//   String      QString
//   Date        QDateTime       (kept in UTC, millisecond precision)
//   Data        QByteArray
//   Array       QVariantList    of property-list values
//   Dictionary  QVariantMap     string keys, property-list values
// `normalized` turns the close relatives (int, uint, float, QStringList,
// const char*, QVariantHash, a local QDateTime, ...) into these; anything
// else (a null QVariant included) is not a property-list value.
namespace PropertyList {

enum class Type { Invalid, Bool, Integer, Real, String, Date, Data, Array, Dictionary };

// The type of an already normalized value (Invalid for anything else).
Type typeOf(const QVariant& value);

// The canonical form of `value`, or a null QVariant when it cannot be one
// (including arrays or dictionaries with such an element).
QVariant normalized(const QVariant& value);

// Type-strict equality of two normalized values: true (Bool) differs from
// 1 (Integer), 1 (Integer) differs from 1.0 (Real).
bool equal(const QVariant& a, const QVariant& b);

// Foundation's Boolean reading of a stored value, as a user-defaults
// Boolean read coerces it: a Boolean as itself; a number true when it is not
// zero; a text by its first character after leading blanks, an optional
// sign and zeros ("Y", "y", "T", "t" or a digit 1-9 read as true, anything
// else, the empty text included, as false). Nothing for values of other
// kinds (dates, data, arrays, dictionaries, a null value), which have no
// Boolean reading.
std::optional<bool> booleanReading(const QVariant& value);

// The XML property-list document of `root` (normally a dictionary).
// Strings containing characters XML cannot carry round-trip unchanged.
// Answers an empty array when `root` is not a property-list value.
QByteArray toXml(const QVariant& root);

// Parses an XML property-list document. Answers nothing for anything that
// is not a well-formed property list; `error`, when given, then says why.
std::optional<QVariant> fromXml(const QByteArray& document, QString* error = nullptr);

// Convenience for files whose root must be a dictionary.
std::optional<QVariantMap> dictionaryFromXml(const QByteArray& document, QString* error = nullptr);

// Reads a property-list file (nothing when missing, unreadable or malformed).
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);

}  // namespace PropertyList
