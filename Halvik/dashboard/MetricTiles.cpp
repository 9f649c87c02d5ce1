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
    document.setHtml(field->text());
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
    field->setAttributedStringValue(metric);
    const bool empty = metric.string().isEmpty();
    field->setHidden(empty);
    if (StackView* stack = tile.stackView()) stack->setEdgeInsets(EdgeInsets{0, empty ? 0.0 : 8.0, 0, 0});
    fitFigureToWidth(tile);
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
