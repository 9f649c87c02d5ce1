#include "applevents/AEObjectModel.h"

#include "applevents/ScriptingBridge.h"

#include <variant>

// MARK: - Specifiers

bool operator==(const AESpecifierStep& a, const AESpecifierStep& b)
{
    if (a.form != b.form || a.code != b.code) return false;
    switch (a.form) {
    case AESpecifierStep::Form::index: return a.index == b.index;
    case AESpecifierStep::Form::id:
    case AESpecifierStep::Form::name: return a.key == b.key;
    default: return true;
    }
}

AEObjectSpecifier AEObjectSpecifier::with(AESpecifierStep step) const
{
    AEObjectSpecifier result = *this;
    result.m_steps.append(std::move(step));
    return result;
}

AEObjectSpecifier AEObjectSpecifier::property(FourCharCode code) const
{
    return with({AESpecifierStep::Form::property, code, 0, {}});
}

AEObjectSpecifier AEObjectSpecifier::elements(FourCharCode elementClass) const
{
    return with({AESpecifierStep::Form::allElements, elementClass, 0, {}});
}

namespace {

// Selecting from "all elements of class C" replaces that step; selecting
// from anything else picks an item of the value it designates.
AEObjectSpecifier selecting(const QList<AESpecifierStep>& steps, AESpecifierStep step)
{
    QList<AESpecifierStep> result = steps;
    if (!result.isEmpty() && result.last().form == AESpecifierStep::Form::allElements) {
        step.code = result.last().code;
        result.last() = step;
    } else {
        step.code = AECodes::cObject;
        result.append(step);
    }
    return AEObjectSpecifier(result);
}

}  // namespace

AEObjectSpecifier AEObjectSpecifier::at(int index) const
{
    return selecting(m_steps, {AESpecifierStep::Form::index, AECodes::cObject, index, {}});
}

AEObjectSpecifier AEObjectSpecifier::last() const
{
    return selecting(m_steps, {AESpecifierStep::Form::last, AECodes::cObject, 0, {}});
}

AEObjectSpecifier AEObjectSpecifier::byID(const QVariant& id) const
{
    // Whole numbers compare as one type, whatever integer type they came in.
    QVariant key = id;
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: key = QVariant(id.toLongLong()); break;
    default: break;
    }
    return selecting(m_steps, {AESpecifierStep::Form::id, AECodes::cObject, 0, key});
}

AEObjectSpecifier AEObjectSpecifier::byName(const QString& name) const
{
    return selecting(m_steps, {AESpecifierStep::Form::name, AECodes::cObject, 0, name});
}

FourCharCode AEObjectSpecifier::wantType() const
{
    if (m_steps.isEmpty()) return AECodes::cApplication;
    const auto& step = m_steps.last();
    return step.form == AESpecifierStep::Form::property ? AECodes::typeProperty : step.code;
}

QVariant AEObjectSpecifier::key() const
{
    if (m_steps.isEmpty()) return {};
    const auto& step = m_steps.last();
    switch (step.form) {
    case AESpecifierStep::Form::property: return step.code.toString();
    case AESpecifierStep::Form::index: return step.index;
    case AESpecifierStep::Form::id:
    case AESpecifierStep::Form::name: return step.key;
    case AESpecifierStep::Form::allElements:
    case AESpecifierStep::Form::last: return {};
    }
    return {};
}

namespace {

QString quotedText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("@\"%1\"").arg(escaped);
}

QString keyText(const QVariant& key)
{
    if (key.typeId() == QMetaType::QString) return quotedText(key.toString());
    return key.toString();
}

}  // namespace

QString AEObjectSpecifier::textForm(qint64 processIdentifier) const
{
    QString text = QStringLiteral("[AEApplication processIdentifier: %1]").arg(processIdentifier);
    for (const auto& step : m_steps) {
        const QString elements = QStringLiteral("[%1 elements: %2]").arg(text, step.code.quoted());
        switch (step.form) {
        case AESpecifierStep::Form::property:
            text = QStringLiteral("[%1 property: %2]").arg(text, step.code.quoted());
            break;
        case AESpecifierStep::Form::allElements: text = elements; break;
        case AESpecifierStep::Form::index: text = QStringLiteral("[%1 at: %2]").arg(elements).arg(step.index); break;
        case AESpecifierStep::Form::last: text = QStringLiteral("[%1 last]").arg(elements); break;
        case AESpecifierStep::Form::id: text = QStringLiteral("[%1 byID: %2]").arg(elements, keyText(step.key)); break;
        case AESpecifierStep::Form::name:
            text = QStringLiteral("[%1 byName: %2]").arg(elements, quotedText(step.key.toString()));
            break;
        }
    }
    return text;
}

// MARK: - References

std::optional<AEValue> AEReference::get() const
{
    if (!m_application) return std::nullopt;
    return m_application->get(m_specifier);
}

std::optional<QList<AEValue>> AEReference::getList() const
{
    if (!m_application) return std::nullopt;
    return m_application->getList(m_specifier);
}

std::optional<QString> AEReference::getText() const
{
    const auto value = get();
    return value ? value->text() : std::nullopt;
}

QString AEReference::textForm() const
{
    return m_specifier.textForm(m_application ? m_application->processIdentifier() : 0);
}

// MARK: - Values

struct AEValue::Storage {
    Kind kind;
    std::variant<std::monostate, bool, qint64, double, QString, FourCharCode, QList<AEValue>, AERecord, AEReference> value;
};

AEValue::AEValue() = default;

AEValue AEValue::fromBool(bool value) { return AEValue(std::make_shared<Storage>(Storage{Kind::boolean, value})); }
AEValue AEValue::fromInteger(qint64 value) { return AEValue(std::make_shared<Storage>(Storage{Kind::integer, value})); }
AEValue AEValue::fromReal(double value) { return AEValue(std::make_shared<Storage>(Storage{Kind::real, value})); }
AEValue AEValue::fromText(const QString& value) { return AEValue(std::make_shared<Storage>(Storage{Kind::text, value})); }
AEValue AEValue::fromTypeCode(FourCharCode value)
{
    return AEValue(std::make_shared<Storage>(Storage{Kind::typeCode, value}));
}
AEValue AEValue::fromList(const QList<AEValue>& value)
{
    return AEValue(std::make_shared<Storage>(Storage{Kind::list, value}));
}
AEValue AEValue::fromRecord(const AERecord& value)
{
    return AEValue(std::make_shared<Storage>(Storage{Kind::record, value}));
}
AEValue AEValue::fromReference(const AEReference& value)
{
    return AEValue(std::make_shared<Storage>(Storage{Kind::reference, value}));
}

AEValue::Kind AEValue::kind() const { return m_storage ? m_storage->kind : Kind::missingValue; }

QString AEValue::kindName(Kind kind)
{
    switch (kind) {
    case Kind::missingValue: return QStringLiteral("missingValue");
    case Kind::boolean: return QStringLiteral("boolean");
    case Kind::integer: return QStringLiteral("integer");
    case Kind::real: return QStringLiteral("real");
    case Kind::text: return QStringLiteral("text");
    case Kind::typeCode: return QStringLiteral("typeCode");
    case Kind::list: return QStringLiteral("list");
    case Kind::record: return QStringLiteral("record");
    case Kind::reference: return QStringLiteral("reference");
    }
    return {};
}

namespace {

template <class T>
std::optional<T> alternative(const auto& storage)
{
    if (!storage) return std::nullopt;
    if (const T* value = std::get_if<T>(&storage->value)) return *value;
    return std::nullopt;
}

}  // namespace

std::optional<bool> AEValue::boolean() const { return alternative<bool>(m_storage); }
std::optional<qint64> AEValue::integer() const { return alternative<qint64>(m_storage); }
std::optional<double> AEValue::number() const
{
    if (const auto i = integer()) return double(*i);
    return alternative<double>(m_storage);
}
std::optional<QString> AEValue::text() const { return alternative<QString>(m_storage); }
std::optional<QString> AEValue::nonEmptyText() const
{
    auto value = text();
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}
std::optional<FourCharCode> AEValue::typeCode() const { return alternative<FourCharCode>(m_storage); }
std::optional<QList<AEValue>> AEValue::list() const { return alternative<QList<AEValue>>(m_storage); }
std::optional<AERecord> AEValue::record() const { return alternative<AERecord>(m_storage); }
std::optional<AEReference> AEValue::reference() const { return alternative<AEReference>(m_storage); }

AEValue AEValue::boundTo(const std::shared_ptr<AEApplication>& application) const
{
    switch (kind()) {
    case Kind::reference: return fromReference(AEReference(application, reference()->specifier()));
    case Kind::list: {
        QList<AEValue> items;
        const QList<AEValue> source = *list();
        for (const auto& item : source) items.append(item.boundTo(application));
        return fromList(items);
    }
    case Kind::record: {
        AERecord fields;
        const AERecord source = *record();
        for (auto it = source.cbegin(); it != source.cend(); ++it) fields.insert(it.key(), it.value().boundTo(application));
        return fromRecord(fields);
    }
    default: return *this;
    }
}

QString AEValue::description(std::optional<qint64> processIdentifier) const
{
    switch (kind()) {
    case Kind::missingValue: return QStringLiteral("missing value");
    case Kind::boolean: return *boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::integer: return QString::number(*integer());
    case Kind::real: return QString::number(*number());
    case Kind::text: {
        QString escaped = *text();
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    case Kind::typeCode: return typeCode()->quoted();
    case Kind::list: {
        QStringList items;
        const QList<AEValue> source = *list();
        for (const auto& item : source) items << item.description(processIdentifier);
        return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case Kind::record: {
        QStringList fields;
        const AERecord source = *record();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            fields << it.key().toString() + QLatin1String(": ") + it.value().description(processIdentifier);
        return QLatin1Char('{') + fields.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    case Kind::reference: {
        const AEReference ref = *reference();
        const QString text = processIdentifier ? ref.specifier().textForm(*processIdentifier) : ref.textForm();
        return QLatin1Char('<') + text + QLatin1Char('>');
    }
    }
    return {};
}

bool operator==(const AEValue& a, const AEValue& b)
{
    if (a.kind() != b.kind()) return false;
    if (!a.m_storage || !b.m_storage) return true;  // both missing value
    return a.m_storage->value == b.m_storage->value;
}
