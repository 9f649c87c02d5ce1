#include "HalvikUI/StackViewController.h"

#include <QHBoxLayout>
#include <QPixmap>

#include <algorithm>

StackViewRow::StackViewRow(QWidget* parent) : QWidget(parent), m_title(new QLabel(this)), m_value(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_value, 1);
    m_value->setTextFormat(Qt::PlainText);
    m_title->setTextFormat(Qt::PlainText);
}

void StackViewRow::setValue(const QString& value, const std::vector<QImage>& images)
{
    for (QLabel* view : m_images) delete view;
    m_images.clear();
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    int index = layout->indexOf(m_value);
    for (const QImage& image : images) {
        auto* view = new QLabel(this);
        view->setAlignment(Qt::AlignCenter);
        if (!image.isNull()) {
            const QSize points = (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
            QPixmap pixmap = QPixmap::fromImage(image);
            pixmap.setDevicePixelRatio(image.devicePixelRatio());
            view->setPixmap(pixmap);
            view->setFixedSize(points);
        }
        layout->insertWidget(index++, view);
        m_images << view;
    }
    m_value->setText(value);
}

StackViewController::StackViewController() : m_titleLabel(new QLabel) {}

StackViewController::~StackViewController()
{
    // Until the view is loaded the title label has no parent to delete it.
    if (m_titleLabel && !m_titleLabel->parent()) delete m_titleLabel.data();
}

StackView* StackViewController::stackView()
{
    return static_cast<StackView*>(view());
}

void StackViewController::loadView()
{
    auto* stack = new StackView;
    stack->setOrientation(UserInterfaceLayoutOrientation::vertical);
    stack->setSpacing(m_spacing.value_or(4));
    stack->setEdgeInsets(m_insets.value_or(EdgeInsets{8, 12, 8, 12}));
    m_titleLabel->setParent(stack);
    m_titleLabel->hide();
    setView(stack);
    applyLength();
}

void StackViewController::setSpacing(double spacing)
{
    m_spacing = spacing;
    if (isViewLoaded()) stackView()->setSpacing(spacing);
}

void StackViewController::setEdgeInsets(const EdgeInsets& insets)
{
    m_insets = insets;
    if (isViewLoaded()) stackView()->setEdgeInsets(insets);
}

void StackViewController::setLength(double length)
{
    m_length = length;
    if (isViewLoaded()) applyLength();
}

void StackViewController::applyLength()
{
    QWidget* stack = viewIfLoaded();
    if (!stack) return;
    if (m_length > 0) stack->setFixedHeight(int(m_length));
    else {
        stack->setMinimumHeight(0);
        stack->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void StackViewController::addArrangedSubview(QWidget* view)
{
    stackView()->addArrangedSubview(view);
}

StackViewRow* StackViewController::row(const QString& title, const QString& key)
{
    auto* row = new StackViewRow(stackView());
    row->titleLabel()->setText(title);
    row->setKey(key);
    return row;
}

void StackViewController::alignRowTitleLabels()
{
    QList<StackViewRow*> rows;
    for (QWidget* view : stackView()->arrangedSubviews())
        if (auto* row = dynamic_cast<StackViewRow*>(view)) rows << row;
    int widest = 0;
    for (StackViewRow* row : rows) widest = std::max(widest, row->titleLabel()->sizeHint().width());
    for (StackViewRow* row : rows) row->titleLabel()->setMinimumWidth(widest);
}
