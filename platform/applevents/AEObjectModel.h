#pragma once

// The values of the scripting object model: object specifiers (references
// to objects inside another application), the references the bridge binds
// to a target, and the values events carry (text, numbers, booleans, type
// codes, lists, records, references, missing value).

#include "applevents/FourCharCode.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class AEApplication;
class AEValue;

// A record: keyword → value.
using AERecord = QMap<FourCharCode, AEValue>;

// Well-known codes of the object model.
namespace AECodes {
inline constexpr FourCharCode typeProperty{"prop"};      // want type of a property step
inline constexpr FourCharCode cApplication{"capp"};      // the application object
inline constexpr FourCharCode cObject{"cobj"};           // any element (items of a list)
inline constexpr FourCharCode keyDirectObject{"----"};
inline constexpr FourCharCode kAECoreSuite{"core"};
inline constexpr FourCharCode kAEGetData{"getd"};
inline constexpr FourCharCode typeAEList{"list"};
inline constexpr FourCharCode typeWildCard{"****"};
}  // namespace AECodes

// One step of an object specifier, from its container to the object.
struct AESpecifierStep {
    enum class Form {
        property,     // the property `code` of the container
        allElements,  // every element of class `code`
        index,        // the element of class `code` at `index` (1 = first; negative counts from the end)
        last,         // the last element of class `code`
        id,           // the element of class `code` whose id is `key`
        name,         // the element of class `code` whose name is `key`
    };

    Form form = Form::property;
    FourCharCode code{"prop"};
    int index = 0;
    QVariant key;  // id: qlonglong or QString; name: QString

    friend bool operator==(const AESpecifierStep&, const AESpecifierStep&);
};

// A path from the application object to an object inside it. Empty: the
// application itself.
class AEObjectSpecifier {
public:
    AEObjectSpecifier() = default;
    explicit AEObjectSpecifier(QList<AESpecifierStep> steps) : m_steps(std::move(steps)) {}

    const QList<AESpecifierStep>& steps() const { return m_steps; }
    bool isApplication() const { return m_steps.isEmpty(); }

    // Builders: each answers a new specifier one step deeper.
    AEObjectSpecifier property(FourCharCode code) const;
    AEObjectSpecifier elements(FourCharCode elementClass) const;
    // Selecting from "all elements" keeps the class; on anything else it
    // selects an item of that value (class 'cobj').
    AEObjectSpecifier at(int index) const;
    AEObjectSpecifier first() const { return at(1); }
    AEObjectSpecifier last() const;
    AEObjectSpecifier byID(const QVariant& id) const;
    AEObjectSpecifier byName(const QString& name) const;

    // The class code of what the specifier designates: the element class for
    // element steps, 'prop' for a property, 'capp' for the application.
    FourCharCode wantType() const;
    // The identifying part of the last step: the id or name it selects by,
    // the index, or the property code as text; invalid for the application
    // and for "all"/"last".
    QVariant key() const;

    // The text form, e.g.
    //   [[[AEApplication processIdentifier: 301] elements: 'cwin'] at: 1]
    //   [[[AEApplication processIdentifier: 7] elements: 'cfol'] byName: @"Desktop"]
    // Names are quoted with '"' and '\' escaped.
    QString textForm(qint64 processIdentifier) const;

    friend bool operator==(const AEObjectSpecifier&, const AEObjectSpecifier&) = default;

private:
    AEObjectSpecifier with(AESpecifierStep step) const;
    QList<AESpecifierStep> m_steps;
};

// A reference: a specifier bound to the application it lives in (null for a
// reference not yet bound, as in fixtures). Building one sends nothing and
// always answers a reference; `get` and `getList` send the get event.
class AEReference {
public:
    AEReference() = default;
    AEReference(std::shared_ptr<AEApplication> application, AEObjectSpecifier specifier)
        : m_application(std::move(application)), m_specifier(std::move(specifier))
    {
    }

    const std::shared_ptr<AEApplication>& application() const { return m_application; }
    const AEObjectSpecifier& specifier() const { return m_specifier; }

    AEReference property(FourCharCode code) const { return {m_application, m_specifier.property(code)}; }
    AEReference elements(FourCharCode elementClass) const { return {m_application, m_specifier.elements(elementClass)}; }
    AEReference at(int index) const { return {m_application, m_specifier.at(index)}; }
    AEReference first() const { return at(1); }
    AEReference last() const { return {m_application, m_specifier.last()}; }
    AEReference byID(const QVariant& id) const { return {m_application, m_specifier.byID(id)}; }
    AEReference byName(const QString& name) const { return {m_application, m_specifier.byName(name)}; }

    // The get event for this reference (no value on any failure, and for an
    // unbound reference; the application's lastError() tells why).
    std::optional<AEValue> get() const;
    // The same, expecting a list (anything else answers no value).
    std::optional<QList<AEValue>> getList() const;
    // get() when it answers text.
    std::optional<QString> getText() const;

    FourCharCode wantType() const { return m_specifier.wantType(); }
    QVariant key() const { return m_specifier.key(); }
    QString textForm() const;

    // Same specifier (the application is not compared).
    friend bool operator==(const AEReference& a, const AEReference& b) { return a.m_specifier == b.m_specifier; }

private:
    std::shared_ptr<AEApplication> m_application;
    AEObjectSpecifier m_specifier;
};

class AEValue {
public:
    enum class Kind { missingValue, boolean, integer, real, text, typeCode, list, record, reference };

    AEValue();  // missing value
    static AEValue missingValue() { return {}; }
    static AEValue fromBool(bool value);
    static AEValue fromInteger(qint64 value);
    static AEValue fromReal(double value);
    static AEValue fromText(const QString& value);
    static AEValue fromTypeCode(FourCharCode value);
    static AEValue fromList(const QList<AEValue>& value);
    static AEValue fromRecord(const AERecord& value);
    static AEValue fromReference(const AEReference& value);

    Kind kind() const;
    static QString kindName(Kind kind);

    bool isMissingValue() const { return kind() == Kind::missingValue; }
    bool isText() const { return kind() == Kind::text; }
    bool isList() const { return kind() == Kind::list; }
    bool isRecord() const { return kind() == Kind::record; }
    bool isReference() const { return kind() == Kind::reference; }

    // Each answers the value only when it has that kind (no coercion, except
    // that number() reads integers too).
    std::optional<bool> boolean() const;
    std::optional<qint64> integer() const;
    std::optional<double> number() const;
    std::optional<QString> text() const;
    std::optional<QString> nonEmptyText() const;  // text() unless empty
    std::optional<FourCharCode> typeCode() const;
    std::optional<QList<AEValue>> list() const;
    std::optional<AERecord> record() const;
    std::optional<AEReference> reference() const;

    // A copy whose references (also inside lists and records) are bound to
    // `application`.
    AEValue boundTo(const std::shared_ptr<AEApplication>& application) const;

    // One line for logs and test failures, e.g. "\"Inbox\"", "[1, 2]",
    // "{radd: \"a@b\"}", "<[[… elements: 'cwin'] at: 1]>".
    // With a process identifier, references show that application (for
    // unbound references, as in logs).
    QString description(std::optional<qint64> processIdentifier = std::nullopt) const;

    friend bool operator==(const AEValue& a, const AEValue& b);

private:
    struct Storage;
    explicit AEValue(std::shared_ptr<const Storage> storage) : m_storage(std::move(storage)) {}
    std::shared_ptr<const Storage> m_storage;  // null: missing value
};
