#include "accessibility/Accessibility.h"

#include "simulator/Desktop.h"

#include <QLocale>

#include <cmath>

// --- AXError ---------------------------------------------------------------

int AXErrorCode(AXError error)
{
    return static_cast<int>(error);
}

QString AXErrorName(AXError error)
{
    switch (error) {
    case AXError::success: return QStringLiteral("kAXErrorSuccess");
    case AXError::failure: return QStringLiteral("kAXErrorFailure");
    case AXError::illegalArgument: return QStringLiteral("kAXErrorIllegalArgument");
    case AXError::invalidUIElement: return QStringLiteral("kAXErrorInvalidUIElement");
    case AXError::invalidUIElementObserver: return QStringLiteral("kAXErrorInvalidUIElementObserver");
    case AXError::cannotComplete: return QStringLiteral("kAXErrorCannotComplete");
    case AXError::attributeUnsupported: return QStringLiteral("kAXErrorAttributeUnsupported");
    case AXError::actionUnsupported: return QStringLiteral("kAXErrorActionUnsupported");
    case AXError::notificationUnsupported: return QStringLiteral("kAXErrorNotificationUnsupported");
    case AXError::notImplemented: return QStringLiteral("kAXErrorNotImplemented");
    case AXError::notificationAlreadyRegistered: return QStringLiteral("kAXErrorNotificationAlreadyRegistered");
    case AXError::notificationNotRegistered: return QStringLiteral("kAXErrorNotificationNotRegistered");
    case AXError::apiDisabled: return QStringLiteral("kAXErrorAPIDisabled");
    case AXError::noValue: return QStringLiteral("kAXErrorNoValue");
    case AXError::parameterizedAttributeUnsupported: return QStringLiteral("kAXErrorParameterizedAttributeUnsupported");
    case AXError::notEnoughPrecision: return QStringLiteral("kAXErrorNotEnoughPrecision");
    }
    return QStringLiteral("kAXError(%1)").arg(static_cast<int>(error));
}

// --- AXUIElement -----------------------------------------------------------

QString AXUIElement::description() const
{
    if (isNull()) return QStringLiteral("(null)");
    // A stable pseudo-address made of the provider and the token.
    const quint64 address = (m_providerId << 40) ^ (m_token << 4);
    return QStringLiteral("<AXUIElement 0x%1> {pid=%2}").arg(address, 12, 16, QLatin1Char('0')).arg(m_pid);
}

size_t qHash(const AXUIElement& element, size_t seed)
{
    return qHashMulti(seed, element.providerId(), static_cast<qint64>(element.pid()), element.token());
}

// --- AXValue ---------------------------------------------------------------

AXValue AXValue::fromString(const QString& value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromNumber(double value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromBoolean(bool value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromUrl(const QUrl& value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromElement(const AXUIElement& value)
{
    AXValue v;
    if (!value.isNull()) v.m_storage = value;
    return v;
}
AXValue AXValue::fromArray(const QList<AXValue>& values)
{
    AXValue v;
    v.m_storage = std::make_shared<const QList<AXValue>>(values);
    return v;
}
AXValue AXValue::fromElements(const QList<AXUIElement>& elements)
{
    QList<AXValue> values;
    values.reserve(elements.size());
    for (const auto& e : elements) values.append(fromElement(e));
    return fromArray(values);
}
AXValue AXValue::fromStrings(const QStringList& strings)
{
    QList<AXValue> values;
    values.reserve(strings.size());
    for (const auto& s : strings) values.append(fromString(s));
    return fromArray(values);
}
AXValue AXValue::fromPoint(const QPointF& value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromSize(const QSizeF& value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromRect(const QRectF& value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromRange(const AXRange& value) { AXValue v; v.m_storage = value; return v; }
AXValue AXValue::fromOpaque(const AXOpaqueValue& value) { AXValue v; v.m_storage = value; return v; }

AXValue::Type AXValue::type() const
{
    switch (m_storage.index()) {
    case 0: return Type::invalid;
    case 1: return Type::string;
    case 2: return Type::number;
    case 3: return Type::boolean;
    case 4: return Type::url;
    case 5: return Type::element;
    case 6: return Type::array;
    case 7: return Type::point;
    case 8: return Type::size;
    case 9: return Type::rect;
    case 10: return Type::range;
    case 11: return Type::other;
    }
    return Type::invalid;
}

bool AXValue::isGeometryOrRange() const
{
    const Type t = type();
    return t == Type::point || t == Type::size || t == Type::rect || t == Type::range;
}

namespace {
template <class T>
std::optional<T> valueAs(const auto& storage)
{
    if (const T* p = std::get_if<T>(&storage)) return *p;
    return std::nullopt;
}

QString numberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
}  // namespace

std::optional<QString> AXValue::toString() const { return valueAs<QString>(m_storage); }
std::optional<double> AXValue::toNumber() const { return valueAs<double>(m_storage); }
std::optional<bool> AXValue::toBoolean() const { return valueAs<bool>(m_storage); }
std::optional<QUrl> AXValue::toUrl() const { return valueAs<QUrl>(m_storage); }
std::optional<AXUIElement> AXValue::toElement() const { return valueAs<AXUIElement>(m_storage); }
std::optional<QList<AXValue>> AXValue::toArray() const
{
    if (const auto* p = std::get_if<std::shared_ptr<const QList<AXValue>>>(&m_storage)) {
        if (*p) return **p;
        return QList<AXValue>{};
    }
    return std::nullopt;
}
std::optional<QPointF> AXValue::toPoint() const { return valueAs<QPointF>(m_storage); }
std::optional<QSizeF> AXValue::toSize() const { return valueAs<QSizeF>(m_storage); }
std::optional<QRectF> AXValue::toRect() const { return valueAs<QRectF>(m_storage); }
std::optional<AXRange> AXValue::toRange() const { return valueAs<AXRange>(m_storage); }
std::optional<AXOpaqueValue> AXValue::toOpaque() const { return valueAs<AXOpaqueValue>(m_storage); }

std::optional<QList<AXUIElement>> AXValue::toElements() const
{
    const auto array = toArray();
    if (!array) return std::nullopt;
    QList<AXUIElement> result;
    result.reserve(array->size());
    for (const auto& v : *array) {
        const auto e = v.toElement();
        if (!e) return std::nullopt;
        result.append(*e);
    }
    return result;
}

std::optional<QStringList> AXValue::toStrings() const
{
    const auto array = toArray();
    if (!array) return std::nullopt;
    QStringList result;
    result.reserve(array->size());
    for (const auto& v : *array) {
        const auto s = v.toString();
        if (!s) return std::nullopt;
        result.append(*s);
    }
    return result;
}

QString AXValue::description() const
{
    switch (type()) {
    case Type::invalid: return QStringLiteral("(null)");
    case Type::string: return *toString();
    case Type::number: return numberText(*toNumber());
    case Type::boolean: return *toBoolean() ? QStringLiteral("1") : QStringLiteral("0");
    case Type::url: return toUrl()->toString(QUrl::FullyEncoded);
    case Type::element: return toElement()->description();
    case Type::array: {
        const auto array = *toArray();
        if (array.isEmpty()) return QStringLiteral("(\n)");
        QStringList lines;
        for (const auto& v : array) lines.append(QStringLiteral("    ") + v.description());
        return QStringLiteral("(\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
    }
    case Type::point: {
        const QPointF p = *toPoint();
        return QStringLiteral("<AXValue> {value = x:%1 y:%2 type = kAXValueCGPointType}").arg(numberText(p.x()), numberText(p.y()));
    }
    case Type::size: {
        const QSizeF s = *toSize();
        return QStringLiteral("<AXValue> {value = w:%1 h:%2 type = kAXValueCGSizeType}").arg(numberText(s.width()), numberText(s.height()));
    }
    case Type::rect: {
        const QRectF r = *toRect();
        return QStringLiteral("<AXValue> {value = x:%1 y:%2 w:%3 h:%4 type = kAXValueCGRectType}")
            .arg(numberText(r.x()), numberText(r.y()), numberText(r.width()), numberText(r.height()));
    }
    case Type::range: {
        const AXRange r = *toRange();
        return QStringLiteral("<AXValue> {value = location:%1 length:%2 type = kAXValueCFRangeType}").arg(r.location).arg(r.length);
    }
    case Type::other: return toOpaque()->description;
    }
    return {};
}

QString AXValue::typeName(Type type)
{
    switch (type) {
    case Type::invalid: return QStringLiteral("invalid");
    case Type::string: return QStringLiteral("string");
    case Type::number: return QStringLiteral("number");
    case Type::boolean: return QStringLiteral("boolean");
    case Type::url: return QStringLiteral("url");
    case Type::element: return QStringLiteral("element");
    case Type::array: return QStringLiteral("array");
    case Type::point: return QStringLiteral("point");
    case Type::size: return QStringLiteral("size");
    case Type::rect: return QStringLiteral("rect");
    case Type::range: return QStringLiteral("range");
    case Type::other: return QStringLiteral("other");
    }
    return {};
}

bool operator==(const AXValue& a, const AXValue& b)
{
    if (a.type() != b.type()) return false;
    if (a.type() == AXValue::Type::array) return *a.toArray() == *b.toArray();
    return a.m_storage == b.m_storage;
}

// --- The calls -------------------------------------------------------------

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value)
{
    if (!value) return AXError::illegalArgument;
    return Desktop::current()->copyAttributeValue(element, attribute, value);
}

AXError AXUIElementCopyAttributeNames(const AXUIElement& element, QStringList* names)
{
    if (!names) return AXError::illegalArgument;
    return Desktop::current()->copyAttributeNames(element, names);
}

AXError AXUIElementGetAttributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count)
{
    if (!count) return AXError::illegalArgument;
    return Desktop::current()->attributeValueCount(element, attribute, count);
}

AXError AXUIElementIsAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable)
{
    if (!settable) return AXError::illegalArgument;
    return Desktop::current()->isAttributeSettable(element, attribute, settable);
}

AXError AXUIElementSetAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value)
{
    if (!value.isValid()) return AXError::illegalArgument;
    return Desktop::current()->setAttributeValue(element, attribute, value);
}

AXError AXUIElementCopyActionNames(const AXUIElement& element, QStringList* names)
{
    if (!names) return AXError::illegalArgument;
    return Desktop::current()->copyActionNames(element, names);
}

AXError AXUIElementCopyActionDescription(const AXUIElement& element, const QString& action, QString* description)
{
    if (!description) return AXError::illegalArgument;
    return Desktop::current()->copyActionDescription(element, action, description);
}

AXError AXUIElementPerformAction(const AXUIElement& element, const QString& action)
{
    return Desktop::current()->performAction(element, action);
}

AXError AXUIElementCopyElementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element)
{
    if (!element) return AXError::illegalArgument;
    return Desktop::current()->elementAtPosition(application, x, y, element);
}

AXUIElement AXUIElementCreateApplication(pid_t pid)
{
    return Desktop::current()->applicationElement(pid);
}

AXUIElement AXUIElementCreateSystemWide()
{
    return Desktop::current()->systemWideElement();
}

AXError AXUIElementGetPid(const AXUIElement& element, pid_t* pid)
{
    if (!pid) return AXError::illegalArgument;
    return Desktop::current()->pidOfElement(element, pid);
}

AXError AXUIElementSetMessagingTimeout(const AXUIElement& element, float timeoutInSeconds)
{
    if (timeoutInSeconds < 0 || std::isnan(timeoutInSeconds)) return AXError::illegalArgument;
    return Desktop::current()->setMessagingTimeout(element, timeoutInSeconds);
}

bool AXIsProcessTrusted()
{
    return Desktop::current()->isProcessTrusted(false);
}

bool AXIsProcessTrustedWithOptions(bool prompt)
{
    return Desktop::current()->isProcessTrusted(prompt);
}
