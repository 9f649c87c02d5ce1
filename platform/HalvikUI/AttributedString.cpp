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
