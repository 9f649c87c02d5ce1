#include "appkit/Button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {
constexpr int imageTitleGap = 4;
}

Button::Button(QWidget* parent) : QPushButton(parent)
{
    setIconSize(QSize(16, 16));
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] { sendFromClick(); });
}

Button* Button::buttonWithTitle(const QString& title, Responder* target, const Selector& action, QWidget* parent)
{
    auto* button = new Button(parent);
    button->setTitle(title);
    button->setTarget(target);
    button->setAction(action);
    return button;
}

Button* Button::buttonWithImage(const QIcon& image, Responder* target, const Selector& action, QWidget* parent)
{
    auto* button = buttonWithTitle({}, target, action, parent);
    button->setImage(image);
    button->setImagePosition(CellImagePosition::imageOnly);
    return button;
}

Button* Button::checkboxWithTitle(const QString& title, Responder* target, const Selector& action, QWidget* parent)
{
    auto* button = buttonWithTitle(title, target, action, parent);
    button->setButtonType(ButtonType::switchButton);
    return button;
}

void Button::setTitle(const QString& title)
{
    setText(title);
    updateGeometry();
    update();
}

void Button::setImage(const QIcon& image)
{
    setIcon(image);
    updateGeometry();
    update();
}

void Button::setImagePosition(CellImagePosition position)
{
    m_imagePosition = position;
    updateGeometry();
    update();
}

void Button::setImageSize(const QSize& size)
{
    setIconSize(size);
    updateGeometry();
}

void Button::setButtonType(ButtonType type)
{
    m_type = type;
    setCheckable(type == ButtonType::switchButton || type == ButtonType::radio || type == ButtonType::toggle ||
                 type == ButtonType::pushOnPushOff);
    setAutoExclusive(type == ButtonType::radio);
    updateGeometry();
    update();
}

ControlStateValue Button::state() const
{
    return isChecked() ? ControlStateValue::on : ControlStateValue::off;
}

void Button::setState(ControlStateValue state)
{
    if (!isCheckable()) return;
    setChecked(state == ControlStateValue::on);
}

void Button::setBordered(bool bordered)
{
    m_bordered = bordered;
    setFlat(!bordered);
    updateGeometry();
    update();
}

void Button::setControlSize(ControlSize size)
{
    m_controlSize = size;
    QFont f = font();
    switch (size) {
    case ControlSize::mini:
        f.setPointSizeF(QFont().pointSizeF() * 0.75);
        break;
    case ControlSize::small:
        f.setPointSizeF(QFont().pointSizeF() * 0.85);
        break;
    case ControlSize::large:
        f.setPointSizeF(QFont().pointSizeF() * 1.1);
        break;
    case ControlSize::extraLarge:
        f.setPointSizeF(QFont().pointSizeF() * 1.25);
        break;
    case ControlSize::regular:
        f.setPointSizeF(QFont().pointSizeF());
        break;
    }
    setFont(f);
    updateGeometry();
}

void Button::setContentTintColor(std::optional<QColor> color)
{
    m_tint = color;
    update();
}

void Button::setKeyEquivalent(const QString& key, std::uint64_t modifierMask)
{
    m_keyEquivalent = key;
    if (m_shortcut) delete m_shortcut.data();
    m_shortcut = installKeyEquivalent(this, key, modifierMask, [this] { performClick(); });
    if (key == QStringLiteral("\r")) setDefault(true);
}

bool Button::performClick()
{
    if (!isEnabled()) return false;
    if (isCheckable()) {
        if (m_type == ButtonType::radio) setChecked(true);
        else toggle();
    }
    const bool handled = m_targetAction.sendAction(this);
    emit actionSent();
    return handled;
}

void Button::sendFromClick()
{
    m_targetAction.sendAction(this);
    emit actionSent();
}

void Button::registerForDraggedTypes(const QStringList& types, DraggingDestination* destination)
{
    ::registerForDraggedTypes(this, types, destination);
}

QSize Button::contentSize() const
{
    const QFontMetrics metrics(font());
    const bool hasImage = !icon().isNull() && m_imagePosition != CellImagePosition::noImage;
    const bool hasTitle = !text().isEmpty() && m_imagePosition != CellImagePosition::imageOnly;
    const QSize image = hasImage ? iconSize() : QSize();
    const QSize title = hasTitle ? QSize(metrics.horizontalAdvance(text()), metrics.height()) : QSize();
    switch (m_imagePosition) {
    case CellImagePosition::imageAbove:
    case CellImagePosition::imageBelow:
        return QSize(std::max(image.width(), title.width()),
                     image.height() + title.height() + (hasImage && hasTitle ? imageTitleGap : 0));
    case CellImagePosition::imageOverlaps:
        return image.expandedTo(title);
    default:
        return QSize(image.width() + title.width() + (hasImage && hasTitle ? imageTitleGap : 0),
                     std::max(image.height(), title.height()));
    }
}

QSize Button::sizeHint() const
{
    QSize content = contentSize();
    if (m_type == ButtonType::switchButton || m_type == ButtonType::radio) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.text = text();
        return style()->sizeFromContents(m_type == ButtonType::radio ? QStyle::CT_RadioButton : QStyle::CT_CheckBox,
                                         &option, QSize(option.fontMetrics.horizontalAdvance(text()), option.fontMetrics.height()), this);
    }
    if (!m_bordered) return content + QSize(4, 4);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    QSize size = style()->sizeFromContents(QStyle::CT_PushButton, &option, content + QSize(12, 2), this);
    return size.expandedTo(QSize(m_imagePosition == CellImagePosition::imageOnly ? size.height() : 32, 0));
}

void Button::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (m_type == ButtonType::switchButton || m_type == ButtonType::radio) {
        option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
        painter.drawControl(m_type == ButtonType::radio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, option);
        return;
    }
    const QString title = m_imagePosition == CellImagePosition::imageOnly ? QString() : text();
    const QIcon image = m_imagePosition == CellImagePosition::noImage ? QIcon() : icon();
    option.text.clear();
    option.icon = QIcon();
    QRect contents = rect().adjusted(2, 2, -2, -2);
    if (m_bordered) {
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    }
    const QSize size = contentSize();
    QRect box(QPoint(0, 0), size);
    box.moveCenter(contents.center());
    const QSize imageSize = image.isNull() ? QSize() : iconSize();
    const QFontMetrics metrics(font());
    QRect imageRect, titleRect;
    const bool both = !image.isNull() && !title.isEmpty();
    const int gap = both ? imageTitleGap : 0;
    switch (m_imagePosition) {
    case CellImagePosition::imageAbove:
        imageRect = QRect(box.left() + (box.width() - imageSize.width()) / 2, box.top(), imageSize.width(), imageSize.height());
        titleRect = QRect(box.left(), box.top() + imageSize.height() + gap, box.width(), metrics.height());
        break;
    case CellImagePosition::imageBelow:
        titleRect = QRect(box.left(), box.top(), box.width(), metrics.height());
        imageRect = QRect(box.left() + (box.width() - imageSize.width()) / 2, box.top() + metrics.height() + gap,
                          imageSize.width(), imageSize.height());
        break;
    case CellImagePosition::imageRight:
    case CellImagePosition::imageTrailing:
        titleRect = QRect(box.left(), box.top(), box.width() - imageSize.width() - gap, box.height());
        imageRect = QRect(box.right() + 1 - imageSize.width(), box.top() + (box.height() - imageSize.height()) / 2,
                          imageSize.width(), imageSize.height());
        break;
    case CellImagePosition::imageOverlaps:
        imageRect = QRect(box.left() + (box.width() - imageSize.width()) / 2, box.top() + (box.height() - imageSize.height()) / 2,
                          imageSize.width(), imageSize.height());
        titleRect = box;
        break;
    default:
        imageRect = QRect(box.left(), box.top() + (box.height() - imageSize.height()) / 2, imageSize.width(), imageSize.height());
        titleRect = QRect(box.left() + imageSize.width() + gap, box.top(), box.width() - imageSize.width() - gap, box.height());
        break;
    }
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : isDown() ? QIcon::Active : QIcon::Normal;
    if (!image.isNull()) {
        if (m_tint && isEnabled()) {
            // A template image in the tint colour.
            QPixmap pixmap = image.pixmap(imageRect.size(), devicePixelRatioF(), mode, isChecked() ? QIcon::On : QIcon::Off);
            QPainter tint(&pixmap);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixmap.rect(), *m_tint);
            tint.end();
            painter.drawPixmap(imageRect, pixmap);
        } else {
            image.paint(&painter, imageRect, Qt::AlignCenter, mode, isChecked() ? QIcon::On : QIcon::Off);
        }
    }
    if (!title.isEmpty()) {
        const QColor ink = m_tint && isEnabled() ? *m_tint
                                                 : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                                   m_bordered ? QPalette::ButtonText : QPalette::WindowText);
        painter.setPen(ink);
        painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, title);
    }
    if (hasFocus() && !m_bordered) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
