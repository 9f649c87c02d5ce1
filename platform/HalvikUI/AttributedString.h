#pragma once

// A styled text (NSAttributedString's role): runs of text, each with its font,
// colour and an optional link target, under one paragraph alignment. Views
// show it as escaped rich text; nothing in a run's text is ever read as
// markup.
//
// A value type; thread-safe to copy.

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

class AttributedString {
public:
    struct Run {
        QString text;
        QFont font;
        QColor color;
        std::optional<QUrl> link;

        friend bool operator==(const Run& a, const Run& b)
        {
            return a.text == b.text && a.font == b.font && a.color == b.color && a.link == b.link;
        }
    };

    AttributedString() = default;
    explicit AttributedString(const QString& text, const QFont& font = QFont(), const QColor& color = QColor());

    // Appends a run (empty texts are skipped).
    void append(const QString& text, const QFont& font, const QColor& color,
                const std::optional<QUrl>& link = std::nullopt);

    const std::vector<Run>& runs() const { return m_runs; }
    // The plain text: every run's text in order.
    QString string() const;
    qsizetype length() const { return string().size(); }
    bool isEmpty() const { return m_runs.empty(); }

    // The horizontal alignment of every paragraph (left by default).
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }

    // The link targets of the runs that carry one, in order.
    std::vector<QUrl> links() const;

    // Rich text for a label: every run's text HTML-escaped, line breaks as
    // <br>, fonts and colours as inline styles, links as anchors whose
    // target is the run's link (escaped). Paragraph alignment on the outer
    // block.
    QString toHtml() const;

    friend bool operator==(const AttributedString& a, const AttributedString& b)
    {
        return a.m_runs == b.m_runs && a.m_alignment == b.m_alignment;
    }

private:
    std::vector<Run> m_runs;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

// A short text in Markdown's inline form as styled runs: "[words](address)"
// becomes a link run in `linkColor` (the text's colour when invalid), "*x*" or
// "_x_" italic, "**x**" bold, a backslash keeps the next character as it is.
// Everything else, and a marker without its closing partner, stays plain text
// in `font` and `color`; line feeds are kept.
AttributedString markdownAttributed(const QString& markdown, const QFont& font, const QColor& color,
                                    const QColor& linkColor = QColor());
