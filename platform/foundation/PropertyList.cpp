#include "foundation/PropertyList.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <cmath>
#include <limits>

namespace PropertyList {

namespace {

// Deeper documents are refused rather than walked (a hostile file must not
// exhaust the stack).
constexpr int kMaxDepth = 256;

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QDateTime normalizedDate(const QDateTime& date)
{
    if (!date.isValid()) return QDateTime();
    return date.toUTC();
}

}  // namespace

Type typeOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool: return Type::Bool;
    case QMetaType::LongLong: return Type::Integer;
    case QMetaType::Double: return Type::Real;
    case QMetaType::QString: return Type::String;
    case QMetaType::QDateTime: return Type::Date;
    case QMetaType::QByteArray: return Type::Data;
    case QMetaType::QVariantList: return Type::Array;
    case QMetaType::QVariantMap: return Type::Dictionary;
    default: return Type::Invalid;
    }
}

QVariant normalized(const QVariant& value)
{
    if (!value.isValid()) return QVariant();
    switch (value.metaType().id()) {
    case QMetaType::Bool: return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar: return QVariant(value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v <= qulonglong(std::numeric_limits<qint64>::max())) return QVariant(qint64(v));
        return QVariant(double(v));
    }
    case QMetaType::Double:
    case QMetaType::Float: return QVariant(value.toDouble());
    case QMetaType::QString: return QVariant(value.toString());
    case QMetaType::QByteArray: return QVariant(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime d = normalizedDate(value.toDateTime());
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList()) list.append(QVariant(s));
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            QVariant n = normalized(element);
            if (!n.isValid()) return QVariant();
            list.append(n);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            QVariant n = normalized(it.value());
            if (!n.isValid()) return QVariant();
            map.insert(it.key(), n);
        }
        return QVariant(map);
    }
    default: return QVariant();
    }
}

std::optional<bool> booleanReading(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return value.toLongLong() != 0 || value.toULongLong() != 0;
    case QMetaType::Float:
    case QMetaType::Double: return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString();
        qsizetype i = 0;
        while (i < text.size() && text.at(i).isSpace()) ++i;
        if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) ++i;
        while (i < text.size() && text.at(i) == QLatin1Char('0')) ++i;
        if (i >= text.size()) return false;
        const QChar c = text.at(i);
        return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
               (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    }
    default: return std::nullopt;
    }
}

bool equal(const QVariant& a, const QVariant& b)
{
    const Type ta = typeOf(a);
    if (ta != typeOf(b)) return false;
    switch (ta) {
    case Type::Invalid: return true;
    case Type::Bool: return a.toBool() == b.toBool();
    case Type::Integer: return a.toLongLong() == b.toLongLong();
    case Type::Real: {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Type::String: return a.toString() == b.toString();
    case Type::Date: return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    case Type::Data: return a.toByteArray() == b.toByteArray();
    case Type::Array: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!equal(x[i], y[i])) return false;
        return true;
    }
    case Type::Dictionary: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size()) return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            auto other = y.find(it.key());
            if (other == y.end() || !equal(it.value(), other.value())) return false;
        }
        return true;
    }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void appendEscaped(QByteArray& out, const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            plain += c;
            plain += text[++i];
            continue;
        }
        switch (c.unicode()) {
        case '<': plain += QLatin1String("&lt;"); break;
        case '>': plain += QLatin1String("&gt;"); break;
        case '&': plain += QLatin1String("&amp;"); break;
        case '\r': plain += QLatin1String("&#13;"); break;  // a raw CR would be read back as LF
        default:
            if (!c.isSurrogate() && isXmlChar(c.unicode())) {
                plain += c;
            } else {
                // Characters XML cannot carry (controls, lone surrogates,
                // U+FFFE/U+FFFF) are written as references; the reader
                // understands them.
                plain += QStringLiteral("&#x%1;").arg(QString::number(c.unicode(), 16));
            }
        }
    }
    out += plain.toUtf8();
}

QString formatReal(double v)
{
    if (std::isnan(v)) return QStringLiteral("nan");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    return QString::number(v, 'g', 17);
}

QString formatDate(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    return utc.toString(utc.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
}

bool writeValue(QByteArray& out, const QVariant& value, int indent)
{
    if (indent > kMaxDepth) return false;
    const QByteArray tabs(indent, '\t');
    switch (typeOf(value)) {
    case Type::Invalid: return false;
    case Type::Bool: out += tabs + (value.toBool() ? "<true/>\n" : "<false/>\n"); return true;
    case Type::Integer: out += tabs + "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>\n"; return true;
    case Type::Real: out += tabs + "<real>" + formatReal(value.toDouble()).toLatin1() + "</real>\n"; return true;
    case Type::String:
        out += tabs + "<string>";
        appendEscaped(out, value.toString());
        out += "</string>\n";
        return true;
    case Type::Date: out += tabs + "<date>" + formatDate(value.toDateTime()).toLatin1() + "</date>\n"; return true;
    case Type::Data: {
        out += tabs + "<data>\n";
        const QByteArray encoded = value.toByteArray().toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += 68) out += tabs + encoded.mid(i, 68) + "\n";
        out += tabs + "</data>\n";
        return true;
    }
    case Type::Array: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += tabs + "<array/>\n";
            return true;
        }
        out += tabs + "<array>\n";
        for (const QVariant& element : list)
            if (!writeValue(out, element, indent + 1)) return false;
        out += tabs + "</array>\n";
        return true;
    }
    case Type::Dictionary: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out += tabs + "<dict/>\n";
            return true;
        }
        out += tabs + "<dict>\n";
        for (auto it = map.begin(); it != map.end(); ++it) {
            out += tabs + "\t<key>";
            appendEscaped(out, it.key());
            out += "</key>\n";
            if (!writeValue(out, it.value(), indent + 1)) return false;
        }
        out += tabs + "</dict>\n";
        return true;
    }
    }
    return false;
}

}  // namespace

QByteArray toXml(const QVariant& root)
{
    const QVariant value = normalized(root);
    if (!value.isValid()) return QByteArray();
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n";
    if (!writeValue(out, value, 0)) return QByteArray();
    out += "</plist>\n";
    return out;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// QXmlStreamReader refuses references to characters XML cannot carry. Before
// parsing, such references are replaced by a private-use marker that does
// not occur anywhere else in the document, followed by the code point in
// hex and ';'; string values are decoded back after parsing.
struct Prepared
{
    QString text;
    QChar marker;  // null when no reference needed replacing
};

std::optional<uint> parseReference(const QString& text, qsizetype ampersand, qsizetype* end)
{
    // &#123; or &#x7B;
    qsizetype i = ampersand + 2;
    int base = 10;
    if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    }
    const qsizetype start = i;
    while (i < text.size() && i - start < 10 && text[i] != u';') ++i;
    if (i >= text.size() || text[i] != u';' || i == start) return std::nullopt;
    bool ok = false;
    const uint value = text.mid(start, i - start).toUInt(&ok, base);
    if (!ok) return std::nullopt;
    *end = i + 1;
    return value;
}

std::optional<Prepared> prepare(const QByteArray& document, QString* error)
{
    Prepared result;
    result.text = QString::fromUtf8(document);
    if (!result.text.contains(QLatin1String("&#"))) return result;

    // Collect the references to non-XML characters and every code point used.
    QList<std::pair<qsizetype, qsizetype>> spans;
    QList<uint> values;
    QHash<uint, bool> used;
    for (QChar c : std::as_const(result.text)) used.insert(c.unicode(), true);
    for (qsizetype i = result.text.indexOf(QLatin1String("&#")); i >= 0;
         i = result.text.indexOf(QLatin1String("&#"), i + 1)) {
        qsizetype end = 0;
        const auto value = parseReference(result.text, i, &end);
        if (!value) continue;
        used.insert(*value, true);
        if (!isXmlChar(*value) && *value <= 0x10FFFF) {
            spans.append({i, end});
            values.append(*value);
        }
    }
    if (spans.isEmpty()) return result;
    for (uint candidate = 0xE000; candidate <= 0xF8FF; ++candidate) {
        if (!used.contains(candidate)) {
            result.marker = QChar(char16_t(candidate));
            break;
        }
    }
    if (result.marker.isNull()) {
        if (error) *error = QStringLiteral("no free marker for character references");
        return std::nullopt;
    }
    QString rewritten;
    qsizetype last = 0;
    for (qsizetype k = 0; k < spans.size(); ++k) {
        rewritten += QStringView(result.text).mid(last, spans[k].first - last);
        rewritten += result.marker;
        rewritten += QString::number(values[k], 16);
        rewritten += u';';
        last = spans[k].second;
    }
    rewritten += QStringView(result.text).mid(last);
    result.text = rewritten;
    return result;
}

QString decodeMarkers(const QString& text, QChar marker)
{
    if (marker.isNull() || !text.contains(marker)) return text;
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != marker) {
            out += text[i];
            continue;
        }
        const qsizetype semicolon = text.indexOf(u';', i + 1);
        bool ok = false;
        const uint value = semicolon > i ? text.mid(i + 1, semicolon - i - 1).toUInt(&ok, 16) : 0;
        if (!ok) {
            out += text[i];
            continue;
        }
        if (value >= 0xD800 && value <= 0xDFFF) {
            out += QChar(char16_t(value));  // a lone surrogate stays one code unit
        } else {
            const char32_t c = value;
            out += QString::fromUcs4(&c, 1);
        }
        i = semicolon;
    }
    return out;
}

class Parser
{
public:
    Parser(const QString& text, QChar marker) : reader(text), marker(marker) {}

    std::optional<QVariant> parseDocument()
    {
        // Skip to the first element.
        if (!nextElement()) return fail(QStringLiteral("no root element"));
        std::optional<QVariant> value;
        if (reader.name() == QLatin1String("plist")) {
            if (!nextElementOrEnd()) return fail(QStringLiteral("empty plist"));
            if (reader.isEndElement()) return fail(QStringLiteral("empty plist"));
            value = parseValue(0);
            if (!value) return std::nullopt;
            // Only the closing </plist> may follow.
            if (!nextElementOrEnd() || !reader.isEndElement()) return fail(QStringLiteral("more than one root value"));
        } else {
            value = parseValue(0);
            if (!value) return std::nullopt;
        }
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) return fail(QStringLiteral("content after the root value"));
        }
        if (reader.hasError()) return fail(reader.errorString());
        return value;
    }

    QString error;

private:
    std::optional<QVariant> fail(const QString& message)
    {
        if (error.isEmpty())
            error = QStringLiteral("%1 (line %2)").arg(reader.hasError() ? reader.errorString() : message).arg(reader.lineNumber());
        return std::nullopt;
    }

    // Advances to the next start element; false at the end or on an error.
    bool nextElement()
    {
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement()) return true;
            if (reader.isCharacters() && !reader.isWhitespace()) return false;
        }
        return false;
    }
    // Advances to the next start or end element.
    bool nextElementOrEnd()
    {
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() || reader.isEndElement()) return true;
            if (reader.isCharacters() && !reader.isWhitespace()) return false;
        }
        return false;
    }

    std::optional<QString> readText()
    {
        QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (reader.hasError()) return std::nullopt;
        return decodeMarkers(text, marker);
    }

    // The reader is on a start element.
    std::optional<QVariant> parseValue(int depth)
    {
        if (depth > kMaxDepth) return fail(QStringLiteral("nested too deeply"));
        const QString name = reader.name().toString();
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            reader.skipCurrentElement();
            if (reader.hasError()) return fail(QString());
            return QVariant(name == QLatin1String("true"));
        }
        if (name == QLatin1String("string")) {
            auto text = readText();
            if (!text) return fail(QString());
            return QVariant(*text);
        }
        if (name == QLatin1String("integer")) {
            auto text = readText();
            if (!text) return fail(QString());
            bool ok = false;
            const QString t = text->trimmed();
            qint64 v = t.toLongLong(&ok, 10);
            if (!ok && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X")))) v = t.mid(2).toLongLong(&ok, 16);
            if (!ok) return fail(QStringLiteral("bad integer \"%1\"").arg(t));
            return QVariant(v);
        }
        if (name == QLatin1String("real")) {
            auto text = readText();
            if (!text) return fail(QString());
            const QString t = text->trimmed().toLower();
            if (t == QLatin1String("nan")) return QVariant(std::numeric_limits<double>::quiet_NaN());
            if (t == QLatin1String("+infinity") || t == QLatin1String("infinity") || t == QLatin1String("inf") ||
                t == QLatin1String("+inf"))
                return QVariant(std::numeric_limits<double>::infinity());
            if (t == QLatin1String("-infinity") || t == QLatin1String("-inf"))
                return QVariant(-std::numeric_limits<double>::infinity());
            bool ok = false;
            const double v = t.toDouble(&ok);
            if (!ok) return fail(QStringLiteral("bad real \"%1\"").arg(t));
            return QVariant(v);
        }
        if (name == QLatin1String("date")) {
            auto text = readText();
            if (!text) return fail(QString());
            QDateTime d = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
            if (!d.isValid()) return fail(QStringLiteral("bad date \"%1\"").arg(*text));
            return QVariant(d.toUTC());
        }
        if (name == QLatin1String("data")) {
            auto text = readText();
            if (!text) return fail(QString());
            QByteArray compact;
            for (QChar c : std::as_const(*text))
                if (!c.isSpace()) compact += char(c.toLatin1());
            auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return fail(QStringLiteral("bad data"));
            return QVariant(*decoded);
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextElementOrEnd()) {
                if (reader.isEndElement()) return QVariant(list);
                auto element = parseValue(depth + 1);
                if (!element) return std::nullopt;
                list.append(*element);
            }
            return fail(QStringLiteral("unterminated array"));
        }
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextElementOrEnd()) {
                if (reader.isEndElement()) return QVariant(map);
                if (reader.name() != QLatin1String("key")) return fail(QStringLiteral("dict entry without key"));
                auto key = readText();
                if (!key) return fail(QString());
                if (!nextElement()) return fail(QStringLiteral("key without value"));
                auto element = parseValue(depth + 1);
                if (!element) return std::nullopt;
                map.insert(*key, *element);
            }
            return fail(QStringLiteral("unterminated dict"));
        }
        return fail(QStringLiteral("unknown element <%1>").arg(name));
    }

    QXmlStreamReader reader;
    QChar marker;
};

}  // namespace

std::optional<QVariant> fromXml(const QByteArray& document, QString* error)
{
    auto prepared = prepare(document, error);
    if (!prepared) return std::nullopt;
    Parser parser(prepared->text, prepared->marker);
    auto value = parser.parseDocument();
    if (!value && error) *error = parser.error;
    return value;
}

std::optional<QVariantMap> dictionaryFromXml(const QByteArray& document, QString* error)
{
    auto value = fromXml(document, error);
    if (!value) return std::nullopt;
    if (typeOf(*value) != Type::Dictionary) {
        if (error) *error = QStringLiteral("the root value is not a dictionary");
        return std::nullopt;
    }
    return value->toMap();
}

std::optional<QVariant> readFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    return fromXml(file.readAll(), error);
}

}  // namespace PropertyList
