#include "extraction/UIElementUtilities.h"


#include "appkit/Screen.h"
#include "extraction/AccessibilityNames.h"

#include <QSet>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// ---- Number scanning with the C library's conventions, independent of the
// process locale (the decimal separator is always ".") ----

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

void skipSpaces(const QString& text, qsizetype& pos)
{
    while (pos < text.size() && isSpace(text.at(pos))) ++pos;
}

bool matchesWordAt(const QString& text, qsizetype pos, QLatin1String word)
{
    return text.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// A floating-point number at `pos` (after optional blanks), as strtod reads
// one: sign, digits with an optional fraction, an optional exponent, or
// "inf"/"infinity"/"nan". Advances `pos` past it.
std::optional<double> scanDouble(const QString& text, qsizetype& pos)
{
    qsizetype p = pos;
    skipSpaces(text, p);
    const qsizetype start = p;
    bool negative = false;
    if (p < text.size() && (text.at(p) == QLatin1Char('+') || text.at(p) == QLatin1Char('-'))) {
        negative = text.at(p) == QLatin1Char('-');
        ++p;
    }
    if (matchesWordAt(text, p, QLatin1String("infinity"))) {
        pos = p + 8;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (matchesWordAt(text, p, QLatin1String("inf"))) {
        pos = p + 3;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (matchesWordAt(text, p, QLatin1String("nan"))) {
        pos = p + 3;
        return std::numeric_limits<double>::quiet_NaN();
    }
    qsizetype digits = 0;
    while (p < text.size() && isDigit(text.at(p))) {
        ++p;
        ++digits;
    }
    if (p < text.size() && text.at(p) == QLatin1Char('.')) {
        ++p;
        while (p < text.size() && isDigit(text.at(p))) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0) return std::nullopt;
    if (p < text.size() && (text.at(p) == QLatin1Char('e') || text.at(p) == QLatin1Char('E'))) {
        qsizetype q = p + 1;
        if (q < text.size() && (text.at(q) == QLatin1Char('+') || text.at(q) == QLatin1Char('-'))) ++q;
        if (q < text.size() && isDigit(text.at(q))) {
            while (q < text.size() && isDigit(text.at(q))) ++q;
            p = q;
        }
    }
    bool ok = false;
    double value = text.mid(start, p - start).toDouble(&ok);  // QString::toDouble is locale-independent
    if (!ok) {
        // Out of range: the C library answers ±HUGE_VAL.
        value = text.at(start) == QLatin1Char('-') ? -HUGE_VAL : HUGE_VAL;
    }
    pos = p;
    return value;
}

// A decimal integer (after optional blanks), clamped to the range of long.
std::optional<long> scanLong(const QString& text, qsizetype& pos)
{
    qsizetype p = pos;
    skipSpaces(text, p);
    bool negative = false;
    if (p < text.size() && (text.at(p) == QLatin1Char('+') || text.at(p) == QLatin1Char('-'))) {
        negative = text.at(p) == QLatin1Char('-');
        ++p;
    }
    if (p >= text.size() || !isDigit(text.at(p))) return std::nullopt;
    long value = 0;
    bool overflow = false;
    while (p < text.size() && isDigit(text.at(p))) {
        const int digit = text.at(p).unicode() - '0';
        if (!overflow) {
            if (value > (LONG_MAX - digit) / 10) overflow = true;
            else value = value * 10 + digit;
        }
        ++p;
    }
    pos = p;
    if (overflow) return negative ? LONG_MIN : LONG_MAX;
    return negative ? -value : value;
}

// Reads `text` against a format made of literal characters, blanks (any
// amount of white space, none included) and the conversions "%g" (float) and
// "%ld" (long), as sscanf does. Answers the values of the conversions that
// succeeded, in order; scanning stops at the first mismatch.
std::vector<double> scanFields(const QString& text, QLatin1String format)
{
    std::vector<double> values;
    qsizetype pos = 0;
    for (qsizetype f = 0; f < format.size();) {
        const char c = format.at(f).toLatin1();
        if (c == '%') {
            if (format.mid(f, 3) == QLatin1String("%ld")) {
                const auto value = scanLong(text, pos);
                if (!value) break;
                values.push_back(double(*value));
                f += 3;
            } else {
                const auto value = scanDouble(text, pos);
                if (!value) break;
                values.push_back(double(float(*value)));  // single precision, as "%g" into a float
                f += 2;
            }
        } else if (c == ' ') {
            skipSpaces(text, pos);
            ++f;
        } else {
            if (pos >= text.size() || text.at(pos) != QLatin1Char(c)) break;
            ++pos;
            ++f;
        }
    }
    return values;
}

double field(const std::vector<double>& values, size_t index)
{
    return index < values.size() ? values[index] : 0.0;
}

QString formatG(double value)
{
    return QString::asprintf("%g", value);
}

QString formatLong(qint64 value)
{
    return QString::number(value);
}

QString nullableText(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("(null)");
}

}  // namespace

pid_t UIElementUtilities::processIdentifierOfUIElement(const AXUIElement& element)
{
    pid_t pid = 0;
    if (AXUIElementGetPid(element, &pid) != AXError::success) return 0;
    return pid;
}

std::optional<QStringList> UIElementUtilities::attributeNamesOfUIElement(const AXUIElement& element)
{
    QStringList names;
    if (AXUIElementCopyAttributeNames(element, &names) != AXError::success) return std::nullopt;
    return names;
}

std::optional<QStringList> UIElementUtilities::actionNamesOfUIElement(const AXUIElement& element)
{
    QStringList names;
    if (AXUIElementCopyActionNames(element, &names) != AXError::success) return std::nullopt;
    return names;
}

std::optional<QString> UIElementUtilities::descriptionOfAction(const QString& action, const AXUIElement& element)
{
    QString description;
    if (AXUIElementCopyActionDescription(element, action, &description) != AXError::success) return std::nullopt;
    return description;
}

void UIElementUtilities::performAction(const QString& action, const AXUIElement& element)
{
    (void)AXUIElementPerformAction(element, action);
}

AXValue UIElementUtilities::valueOfAttribute(const QString& attribute, const AXUIElement& element)
{
    AXValue value;
    if (AXUIElementCopyAttributeValue(element, attribute, &value) != AXError::success) return AXValue();
    return value;
}

std::optional<QString> UIElementUtilities::stringValueOfAttribute(const QString& attribute,
                                                                  const AXUIElement& element)
{
    return valueOfAttribute(attribute, element).toString();
}

std::optional<double> UIElementUtilities::numberValueOfAttribute(const QString& attribute,
                                                                 const AXUIElement& element)
{
    const AXValue value = valueOfAttribute(attribute, element);
    if (const auto number = value.toNumber()) return number;
    if (const auto boolean = value.toBoolean()) return *boolean ? 1.0 : 0.0;
    return std::nullopt;
}

bool UIElementUtilities::canSetAttribute(const QString& attribute, const AXUIElement& element)
{
    bool settable = false;
    if (AXUIElementIsAttributeSettable(element, attribute, &settable) != AXError::success) return false;
    return settable;
}

void UIElementUtilities::setStringValue(const QString& text, const QString& attribute, const AXUIElement& element)
{
    if (attribute.isEmpty()) return;
    const AXValue current = valueOfAttribute(attribute, element);
    AXValue newValue;
    switch (current.type()) {
    case AXValue::Type::point: {
        const auto v = scanFields(text, QLatin1String("x=%g y=%g"));
        newValue = AXValue::fromPoint(QPointF(field(v, 0), field(v, 1)));
        break;
    }
    case AXValue::Type::size: {
        const auto v = scanFields(text, QLatin1String("w=%g h=%g"));
        newValue = AXValue::fromSize(QSizeF(field(v, 0), field(v, 1)));
        break;
    }
    case AXValue::Type::rect: {
        const auto v = scanFields(text, QLatin1String("x=%g y=%g w=%g h=%g"));
        newValue = AXValue::fromRect(QRectF(field(v, 0), field(v, 1), field(v, 2), field(v, 3)));
        break;
    }
    case AXValue::Type::range: {
        const auto v = scanFields(text, QLatin1String("pos=%ld len=%ld"));
        newValue = AXValue::fromRange(AXRange{std::int64_t(field(v, 0)), std::int64_t(field(v, 1))});
        break;
    }
    case AXValue::Type::string:
        newValue = AXValue::fromString(text);
        break;
    case AXValue::Type::number:
    case AXValue::Type::boolean: {
        qsizetype pos = 0;
        newValue = AXValue::fromNumber(scanDouble(text, pos).value_or(0.0));
        break;
    }
    default:
        return;  // nothing current, or a kind that cannot be made from text
    }
    (void)AXUIElementSetAttributeValue(element, attribute, newValue);
}

void UIElementUtilities::setNumberValue(const AXValue& value, const QString& attribute, const AXUIElement& element)
{
    (void)AXUIElementSetAttributeValue(element, attribute, value);
}

AXValue UIElementUtilities::parentOfUIElement(const AXUIElement& element)
{
    return valueOfAttribute(nameText<NSAccessibilityParentAttribute>(), element);
}

std::optional<QString> UIElementUtilities::roleOfUIElement(const AXUIElement& element)
{
    return stringValueOfAttribute(NSAccessibilityRoleAttribute, element);
}

std::optional<QString> UIElementUtilities::titleOfUIElement(const AXUIElement& element)
{
    return stringValueOfAttribute(NSAccessibilityTitleAttribute, element);
}

bool UIElementUtilities::isApplicationUIElement(const AXUIElement& element)
{
    const auto role = roleOfUIElement(element);
    return role && *role == NSAccessibilityApplicationRole;
}

QPointF UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(const QPointF& point)
{
    std::optional<QRectF> found;
    for (const Screen& screen : Screen::screens()) {
        const QRectF frame = screen.frame();
        const bool inside = point.x() >= frame.left() && point.x() < frame.left() + frame.width()
            && point.y() >= frame.top() && point.y() < frame.top() + frame.height();
        if (inside) found = frame;  // the last containing screen wins
    }
    if (!found) return QPointF(0, 0);
    return QPointF(point.x(), found->height() - point.y() - 1);
}

QRectF UIElementUtilities::flippedScreenBounds(const QRectF& bounds)
{
    const auto primary = Screen::mainScreen();
    const double screenTop = primary ? primary->frame().y() + primary->frame().height() : 0.0;
    return QRectF(bounds.x(), screenTop - (bounds.y() + bounds.height()), bounds.width(), bounds.height());
}

QRectF UIElementUtilities::frameOfUIElement(const AXUIElement& element)
{
    const auto position = valueOfAttribute(NSAccessibilityPositionAttribute, element).toPoint();
    const auto size = valueOfAttribute(NSAccessibilitySizeAttribute, element).toSize();
    if (!position || !size) return QRectF();
    return flippedScreenBounds(QRectF(*position, *size));
}

QPointF UIElementUtilities::originOfUIElement(const AXUIElement& element)
{
    return valueOfAttribute(NSAccessibilityPositionAttribute, element).toPoint().value_or(QPointF());
}

QSizeF UIElementUtilities::sizeOfUIElement(const AXUIElement& element)
{
    return valueOfAttribute(nameText<NSAccessibilitySizeAttribute>(), element).toSize().value_or(QSizeF());
}

QString UIElementUtilities::stringDescriptionOfAXValue(const AXValue& value, bool beingVerbose)
{
    if (const auto p = value.toPoint()) {
        const QString fields = QStringLiteral("x=%1 y=%2").arg(formatG(p->x()), formatG(p->y()));
        return beingVerbose ? QStringLiteral("<AXPointValue %1>").arg(fields) : fields;
    }
    if (const auto s = value.toSize()) {
        const QString fields = QStringLiteral("w=%1 h=%2").arg(formatG(s->width()), formatG(s->height()));
        return beingVerbose ? QStringLiteral("<AXSizeValue %1>").arg(fields) : fields;
    }
    if (const auto r = value.toRect()) {
        const QString fields = QStringLiteral("x=%1 y=%2 w=%3 h=%4")
                                   .arg(formatG(r->x()), formatG(r->y()), formatG(r->width()), formatG(r->height()));
        return beingVerbose ? QStringLiteral("<AXRectValue  %1>").arg(fields) : fields;
    }
    if (const auto range = value.toRange()) {
        const QString fields =
            QStringLiteral("pos=%1 len=%2").arg(formatLong(range->location), formatLong(range->length));
        return beingVerbose ? QStringLiteral("<AXRangeValue %1>").arg(fields) : fields;
    }
    return QStringLiteral("AXValue???");
}

std::optional<QString> UIElementUtilities::descriptionOfValue(const AXValue& value, bool beingVerbose)
{
    if (!value.isValid()) return std::nullopt;
    if (value.isGeometryOrRange()) return stringDescriptionOfAXValue(value, beingVerbose);
    if (const auto array = value.toArray())
        return QStringLiteral("<array of size %1>").arg(array->size());
    if (const auto element = value.toElement()) {
        if (const auto role = roleOfUIElement(*element)) {
            if (const auto title = titleOfUIElement(*element))
                return QStringLiteral("<%1: \u201C%2\u201D>").arg(*role, *title);
            return QStringLiteral("<%1>").arg(*role);
        }
    }
    return value.description();
}

QStringList UIElementUtilities::lineageOfUIElement(const AXUIElement& element)
{
    // Walk up the parent chain, at most `maximumLineageLength` elements and
    // never through an element twice: other applications' chains may loop.
    std::vector<AXUIElement> chain;
    QSet<AXUIElement> seen;
    AXUIElement current = element;
    while (current && !seen.contains(current) && int(chain.size()) < maximumLineageLength) {
        seen.insert(current);
        chain.push_back(current);
        current = parentOfUIElement(current).toElement().value_or(AXUIElement());
    }
    QStringList lineage;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        lineage.append(nullableText(descriptionOfValue(AXValue::fromElement(*it), false)));
    return lineage;
}

QString UIElementUtilities::lineageDescriptionOfUIElement(const AXUIElement& element)
{
    QString text;
    QString indent;
    for (const QString& line : lineageOfUIElement(element)) {
        text += indent + line + QLatin1Char('\n');
        indent += QLatin1Char(' ');
    }
    return text;
}

QString UIElementUtilities::stringDescriptionOfUIElement(const AXUIElement& element)
{
    QString text = lineageDescriptionOfUIElement(element);
    const QStringList attributes = attributeNamesOfUIElement(element).value_or(QStringList());
    if (!attributes.isEmpty()) {
        text += QStringLiteral("\nAttributes:\n");
        for (const QString& attribute : attributes) {
            const QString writable = canSetAttribute(attribute, element) ? QStringLiteral(" (W)") : QString();
            text += QStringLiteral("   %1%2:  \u201C%3\u201D\n")
                        .arg(attribute, writable, nullableText(descriptionForUIElement(element, attribute, false)));
        }
    }
    const QStringList actions = actionNamesOfUIElement(element).value_or(QStringList());
    if (!actions.isEmpty()) {
        text += QStringLiteral("\nActions:\n");
        for (const QString& action : actions)
            text += QStringLiteral("   %1 - %2\n").arg(action, nullableText(descriptionOfAction(action, element)));
    }
    return text;
}

std::optional<QString> UIElementUtilities::descriptionForUIElement(const AXUIElement& element,
                                                                   const QString& attribute, bool beingVerbose)
{
    if (attribute == NSAccessibilityChildrenAttribute || attribute == NSAccessibilityRowsAttribute) {
        std::int64_t count = 0;
        if (AXUIElementGetAttributeValueCount(element, attribute, &count) == AXError::success)
            return QStringLiteral("<array of size %1>").arg(count);
    }
    AXValue value;
    if (AXUIElementCopyAttributeValue(element, attribute, &value) != AXError::success) return std::nullopt;
    return descriptionOfValue(value, beingVerbose);
}

QString UIElementUtilities::descriptionOfAXDescriptionOfUIElement(const AXUIElement& element)
{
    const auto description = stringValueOfAttribute(NSAccessibilityDescriptionAttribute, element);
    if (!description || description->isEmpty()) return QStringLiteral("No Description");
    return *description;
}
