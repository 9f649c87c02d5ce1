#include "foundation/Localization.h"

#include <QCoreApplication>

namespace Localization {

QString localizedString(const char* key, const char* comment)
{
    return QCoreApplication::translate(defaultTable, key, comment);
}

QString localizedString(const QString& key, const QString& comment, const char* table)
{
    const QByteArray k = key.toUtf8();
    const QByteArray c = comment.toUtf8();
    return QCoreApplication::translate(table ? table : defaultTable, k.constData(),
                                       c.isEmpty() ? nullptr : c.constData());
}

namespace {

bool isLengthModifier(QChar c)
{
    return c == QLatin1Char('l') || c == QLatin1Char('h') || c == QLatin1Char('q') || c == QLatin1Char('L')
        || c == QLatin1Char('z') || c == QLatin1Char('t') || c == QLatin1Char('j');
}

bool isConversion(QChar c)
{
    static constexpr char kConversions[] = "@dDiuUxXoOfFeEgGcCsSpaA";
    for (const char* p = kConversions; *p; ++p)
        if (c == QLatin1Char(*p)) return true;
    return false;
}

// One placeholder starting at `format[at]` ('%'): its length, and the
// argument number it names (0 for "next").
bool parsePlaceholder(const QString& format, qsizetype at, qsizetype* length, int* position)
{
    qsizetype i = at + 1;
    *position = 0;
    // Positional "n$".
    qsizetype digitsEnd = i;
    while (digitsEnd < format.size() && format[digitsEnd].isDigit()) ++digitsEnd;
    if (digitsEnd > i && digitsEnd < format.size() && format[digitsEnd] == QLatin1Char('$')) {
        *position = format.mid(i, digitsEnd - i).toInt();
        i = digitsEnd + 1;
    }
    // Flags, width, precision.
    while (i < format.size() && QStringLiteral("-+ #0'").contains(format[i])) ++i;
    while (i < format.size() && (format[i].isDigit() || format[i] == QLatin1Char('.') || format[i] == QLatin1Char('*')))
        ++i;
    while (i < format.size() && isLengthModifier(format[i])) ++i;
    if (i >= format.size() || !isConversion(format[i])) return false;
    *length = i + 1 - at;
    return true;
}

struct Piece {
    QString literal;
    int argument = -1;  // 1-based argument number; -1 for a literal piece
};

QList<Piece> parse(const QString& format)
{
    QList<Piece> pieces;
    QString literal;
    int next = 1;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            literal.append(c);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            literal.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        qsizetype length = 0;
        int position = 0;
        if (!parsePlaceholder(format, i, &length, &position)) {
            literal.append(c);
            continue;
        }
        if (!literal.isEmpty()) pieces.append({literal, -1});
        literal.clear();
        pieces.append({QString(), position > 0 ? position : next++});
        i += length - 1;
    }
    if (!literal.isEmpty()) pieces.append({literal, -1});
    return pieces;
}

}  // namespace

QString convertingFormatSpecifiers(const QString& format)
{
    QString out;
    for (const Piece& piece : parse(format)) {
        if (piece.argument < 0) out.append(piece.literal);
        else out.append(QLatin1Char('%') + QString::number(piece.argument));
    }
    return out;
}

QString format(const QString& format, const QStringList& arguments)
{
    QString out;
    for (const Piece& piece : parse(format)) {
        if (piece.argument < 0) out.append(piece.literal);
        else if (piece.argument <= arguments.size()) out.append(arguments[piece.argument - 1]);
    }
    return out;
}

}  // namespace Localization
