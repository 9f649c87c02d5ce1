#include "dashboard/MetricTiles.h"

#include "HalvikUI/Appearance.h"

#include <QPalette>
#include <QTextDocument>

#include <algorithm>

MetricViewController::MetricViewController()
    : m_stackView(new StackView), m_textField(new TextFieldWithLinkSupport)
{
}

MetricViewController::~MetricViewController()
{
    if (!isViewLoaded()) {
        delete m_textField.data();
        delete m_stackView.data();
    }
}

void MetricViewController::loadView()
{
    m_stackView->setOrientation(UserInterfaceLayoutOrientation::horizontal);
    m_stackView->setDistribution(StackViewDistribution::fill);
    m_stackView->setSpacing(16);
    convertToLabelStyle(m_textField);
    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::WindowText, Appearance::colors::label());
    m_textField->setPalette(palette);
    m_textField->setFont(Appearance::fonts::overviewBigMetric());
    m_textField->setWordWrap(true);
    setTranslatesAutoresizingMaskIntoConstraints(m_textField, false);
    m_textField->setHidden(true);
    m_stackView->insertArrangedSubview(m_textField, 0);
    setView(m_stackView);
}

void MetricViewController::viewDidLayout()
{
    fitFigureToWidth(*this);
    fitFigureToHeight();
}

void MetricViewController::setFigureText(const AttributedString& text)
{
    m_figureText = text;
    if (m_textField) m_textField->setAttributedStringValue(text);
    fitFigureToWidth(*this);
    fitFigureToHeight();
}

namespace {

// The text up to its last line break (the text itself when it has none).
AttributedString withoutLastLine(const AttributedString& text)
{
    const qsizetype cut = text.string().lastIndexOf(QLatin1Char('\n'));
    if (cut < 0) return text;
    AttributedString shorter;
    shorter.setAlignment(text.alignment());
    qsizetype at = 0;
    for (const auto& run : text.runs()) {
        if (at >= cut) break;
        const QString part = run.text.left(cut - at);
        if (!part.isEmpty()) shorter.append(part, run.font, run.color, run.link);
        at += run.text.size();
    }
    return shorter;
}

}  // namespace

void MetricViewController::fitFigureToHeight()
{
    if (!m_textField || !m_stackView || m_figureText.isEmpty()) return;
    const EdgeInsets insets = m_stackView->edgeInsets();
    const double available = m_stackView->height() - insets.top - insets.bottom - heightBesideFigure();
    if (!m_measure) m_measure = std::make_unique<TextFieldWithLinkSupport>();
    TextFieldWithLinkSupport& measure = *m_measure;
    measure.setFont(m_textField->font());
    measure.setContentsMargins(m_textField->contentsMargins());
    measure.setMargin(m_textField->margin());
    measure.setIndent(m_textField->indent());
    measure.setWordWrap(m_textField->wordWrap());
    const int width = std::max(1, m_textField->maximumWidth() < QWIDGETSIZE_MAX ? m_textField->maximumWidth()
                                                                                : m_textField->width());
    const auto height = [&](const AttributedString& text) {
        measure.setAttributedStringValue(text);
        return measure.wordWrap() ? measure.heightForWidth(width) : measure.sizeHint().height();
    };
    // Lines go from the end while the rest does not fit; the first stays.
    AttributedString shown = m_figureText;
    while (height(shown) > available) {
        AttributedString shorter = withoutLastLine(shown);
        if (shorter == shown || shorter.isEmpty()) break;
        shown = std::move(shorter);
    }
    if (!(m_textField->attributedStringValue() == shown)) m_textField->setAttributedStringValue(shown);
}

void fitFigureToWidth(MetricViewController& tile)
{
    // The figure wraps at the tile's width, and only when a line does not
    // fit on it (a wrapping label would break "39h 08m" even in room).
    TextFieldWithLinkSupport* field = tile.textField();
    StackView* stack = tile.stackView();
    if (!field || !stack) return;
    const EdgeInsets insets = stack->edgeInsets();
    const int available = std::max(1, int(stack->width() - insets.left - insets.right));
    QTextDocument document;
    document.setDefaultFont(field->font());
    document.setDocumentMargin(0);
    document.setHtml(tile.figureText().toHtml());
    const bool wraps = document.idealWidth() > available;
    if (field->wordWrap() != wraps) field->setWordWrap(wraps);
    if (field->maximumWidth() != available) field->setMaximumWidth(available);
    // A wrapping label takes the whole width, so lines break only there.
    const int minimum = wraps ? available : 0;
    if (field->minimumWidth() != minimum) field->setMinimumWidth(minimum);
}

void applyMetric(MetricViewController& tile, const AttributedString& metric)
{
    TextFieldWithLinkSupport* field = tile.textField();
    if (!field) return;
    const bool empty = metric.string().isEmpty();
    field->setHidden(empty);
    if (StackView* stack = tile.stackView()) stack->setEdgeInsets(EdgeInsets{0, empty ? 0.0 : 8.0, 0, 0});
    tile.setFigureText(metric);
}

void centreMetric(MetricViewController& tile)
{
    StackView* stack = tile.stackView();
    TextFieldWithLinkSupport* field = tile.textField();
    if (!stack || !field) return;
    stack->setDistribution(StackViewDistribution::gravityAreas);
    stack->removeArrangedSubview(field);
    stack->addView(field, StackViewGravity::center);
}
