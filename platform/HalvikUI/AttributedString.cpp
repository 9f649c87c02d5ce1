#include "HalvikUI/AttributedString.h"

#include <QStringList>

AttributedString::AttributedString(const QString& text, const QFont& font, const QColor& color)
{
    append(text, font, color);
}

void AttributedString::append(const QString& text, const QFont& font, const QColor& color,
                              const std::optional<QUrl>& link)
{
    if (text.isEmpty()) return;
    m_runs.push_back(Run{text, font, color, link});
}

QString AttributedString::string() const
{
    QString result;
    for (const Run& run : m_runs) result += run.text;
    return result;
}

std::vector<QUrl> AttributedString::links() const
{
    std::vector<QUrl> result;
    for (const Run& run : m_runs)
        if (run.link) result.push_back(*run.link);
    return result;
}

namespace {

QString fontStyle(const QFont& font)
{
    QStringList parts;
    if (font.pointSizeF() > 0) parts << QStringLiteral("font-size:%1pt").arg(font.pointSizeF());
    else if (font.pixelSize() > 0) parts << QStringLiteral("font-size:%1px").arg(font.pixelSize());
    parts << QStringLiteral("font-weight:%1").arg(int(font.weight()));
    if (font.italic()) parts << QStringLiteral("font-style:italic");
    if (!font.family().isEmpty()) {
        QString family = font.family();
        family.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char(';'));
        parts << QStringLiteral("font-family:'%1'").arg(family);
    }
    return parts.join(QLatin1Char(';'));
}

QString escaped(const QString& text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    html.replace(QChar(0x2028), QLatin1String("<br>"));
    return html;
}

QString alignmentName(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignHCenter) return QStringLiteral("center");
    if (alignment & Qt::AlignRight) return QStringLiteral("right");
    if (alignment & Qt::AlignJustify) return QStringLiteral("justify");
    return QStringLiteral("left");
}

}  // namespace

QString AttributedString::toHtml() const
{
    QString html = QStringLiteral("<div align=\"%1\">").arg(alignmentName(m_alignment));
    for (const Run& run : m_runs) {
        QString style = fontStyle(run.font);
        // Translucent colours (the secondary label colours) keep their alpha.
        if (run.color.isValid())
            style += QStringLiteral(";color:%1")
                         .arg(run.color.name(run.color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb));
        const QString span = QStringLiteral("<span style=\"%1\">%2</span>").arg(style.toHtmlEscaped(), escaped(run.text));
        if (run.link)
            html += QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(run.link->toString(QUrl::FullyEncoded).toHtmlEscaped(), span);
        else
            html += span;
    }
    html += QStringLiteral("</div>");
    return html;
}

namespace {

// The end of the span that `marker` opens at `from`, or -1 when it is never
// closed on the same text.
qsizetype closingMarker(const QString& text, qsizetype from, const QString& marker)
{
    for (qsizetype i = from; i + marker.size() <= text.size(); ++i) {
        if (text[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (text.mid(i, marker.size()) == marker && i > from) return i;
    }
    return -1;
}

QString unescaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

void appendMarkdown(AttributedString& result, const QString& text, const QFont& font, const QColor& color,
                    const QColor& linkColor)
{
    QString plain;
    auto flush = [&] {
        result.append(plain, font, color);
        plain.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            plain += text[i + 1];
            i += 2;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const qsizetype close = closingMarker(text, i + 1, QStringLiteral("]"));
            if (close > 0 && close + 1 < text.size() && text[close + 1] == QLatin1Char('(')) {
                const qsizetype end = text.indexOf(QLatin1Char(')'), close + 2);
                if (end > 0) {
                    const QUrl url(text.mid(close + 2, end - close - 2).trimmed(), QUrl::StrictMode);
                    flush();
                    const QString words = unescaped(text.mid(i + 1, close - i - 1));
                    if (url.isValid() && !url.scheme().isEmpty())
                        result.append(words, font, linkColor.isValid() ? linkColor : color, url);
                    else
                        result.append(words, font, color);
                    i = end + 1;
                    continue;
                }
            }
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
            const bool strong = i + 1 < text.size() && text[i + 1] == c;
            const QString marker = strong ? QString(2, c) : QString(c);
            const qsizetype close = closingMarker(text, i + marker.size(), marker);
            if (close > 0) {
                flush();
                QFont styled = font;
                if (strong)
                    styled.setBold(true);
                else
                    styled.setItalic(true);
                result.append(unescaped(text.mid(i + marker.size(), close - i - marker.size())), styled, color);
                i = close + marker.size();
                continue;
            }
        }
        plain += c;
        ++i;
    }
    flush();
}

}  // namespace

AttributedString markdownAttributed(const QString& markdown, const QFont& font, const QColor& color,
                                    const QColor& linkColor)
{
    AttributedString result;
    appendMarkdown(result, markdown, font, color, linkColor);
    return result;
}
