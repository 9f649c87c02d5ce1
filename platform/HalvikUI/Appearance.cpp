#include "HalvikUI/Appearance.h"

#include "HalvikUI/TextFieldWithLinkSupport.h"

#include "appkit/SystemColors.h"
#include "appkit/SystemSymbols.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

#include <cmath>

Shadow Appearance::Shadows::scrollViewOverflow()
{
    return Shadow{QPointF(0, 0), 5, QColor(0, 0, 0, 64)};
}

QFont Appearance::Fonts::noDataTitle()
{
    return TextStyles::systemFont(22, QFont::DemiBold);
}

QFont Appearance::Fonts::noDataSubtitle()
{
    return TextStyles::systemFont(14, QFont::Normal);
}

QFont Appearance::Fonts::noDataLink()
{
    return TextStyles::systemFont(14, QFont::Medium);
}

QColor Appearance::Colors::mainViewNoData()
{
    return SystemColors::secondaryLabelColor();
}

QColor Appearance::Colors::label()
{
    return SystemColors::labelColor();
}

QColor Appearance::Colors::cardHeaderUnderline()
{
    return SystemColors::separatorColor();
}

QColor Appearance::Colors::mutedGrid()
{
    QColor color = SystemColors::separatorColor();
    color.setAlphaF(color.alphaF() * 0.5);
    return color;
}

QColor Appearance::Colors::brightLabel()
{
    return SystemColors::secondaryLabelColor();
}

QColor Appearance::Colors::lightShadow()
{
    return QColor(0, 0, 0, 38);
}

QFont Appearance::Fonts::system()
{
    return QApplication::font();
}

QFont Appearance::Fonts::small()
{
    return TextStyles::systemFont(11, QFont::Normal);
}

QFont Appearance::Fonts::preferencesText()
{
    return TextStyles::systemFont(13, QFont::Normal);
}

QFont Appearance::Fonts::infoLabel()
{
    return TextStyles::systemFont(11, QFont::Normal);
}

QFont Appearance::Fonts::labelMedium()
{
    return TextStyles::systemFont(12, QFont::Medium);
}

QColor Appearance::Colors::separator()
{
    return SystemColors::separatorColor();
}

EdgeInsets Appearance::Spacing::appleSystemPreferenceInsets()
{
    return EdgeInsets{20, 20, 20, 20};
}

int Appearance::Size::activityListRowHeight()
{
    return 24;
}

bool hasHighContrastAppearance(const QWidget& view)
{
    const QPalette palette = view.palette();
    const double text = palette.color(QPalette::Text).lightnessF();
    const double base = palette.color(QPalette::Base).lightnessF();
    return std::abs(text - base) > 0.97 && palette.color(QPalette::Mid).lightnessF() < 0.2;
}

QFont Appearance::Fonts::dashboardItemTitle()
{
    return TextStyles::systemFont(13, QFont::DemiBold);
}

double Appearance::Size::systemScrollerSDimension()
{
    const QStyle* style = QApplication::style();
    return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 15;
}

BlockDrawingView::BlockDrawingView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BlockDrawingView::setDrawBlock(DrawBlock block)
{
    m_draw = std::move(block);
    update();
}

void BlockDrawingView::paintEvent(QPaintEvent*)
{
    if (!m_draw) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_draw(painter, QRectF(rect()));
}

SearchFieldWithoutReturningToPreviousFirstResponder::SearchFieldWithoutReturningToPreviousFirstResponder(QWidget* parent)
    : SearchField(parent)
{
}

void SearchFieldWithoutReturningToPreviousFirstResponder::keyPressEvent(QKeyEvent* event)
{
    // The field keeps the focus: Escape only clears it, Return only sends.
    if (event->key() == Qt::Key_Escape) {
        if (!text().isEmpty()) setStringValue(QString());
        event->accept();
        return;
    }
    SearchField::keyPressEvent(event);
}

namespace NSImageExtensions {

int symbolPixelSize(double pointSize, SymbolScale scale)
{
    const double factor = scale == SymbolScale::small ? 0.85 : scale == SymbolScale::large ? 1.2 : 1.0;
    return std::max(1, int(std::lround(pointSize * factor)));
}

std::optional<QIcon> fromSystemSymbolName(const QString& name, const QString& accessibilityDescription,
                                          double pointSize, QFont::Weight, SymbolScale scale, bool wrapWithFixedSize)
{
    if (!SystemSymbols::exists(name)) return std::nullopt;
    QIcon icon = SystemSymbols::image(name, accessibilityDescription);
    if (icon.isNull()) return std::nullopt;
    if (wrapWithFixedSize) {
        const int size = symbolPixelSize(pointSize, scale);
        QIcon fixed;
        fixed.addPixmap(icon.pixmap(QSize(size, size)));
        return fixed;
    }
    return icon;
}

}  // namespace NSImageExtensions

void convertToLabelStyle(QLabel* field)
{
    if (!field) return;
    // A field with links keeps them clickable.
    field->setTextInteractionFlags(qobject_cast<TextFieldWithLinkSupport*>(field)
                                       ? Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard
                                       : Qt::NoTextInteraction);
    field->setFrameShape(QFrame::NoFrame);
    field->setAutoFillBackground(false);
    field->setWordWrap(true);
}

Button* cancelButton(const QString& title, Responder* target, const Selector& action, QWidget* parent)
{
    Button* button = Button::buttonWithTitle(title, target, action, parent);
    button->setKeyEquivalent(QStringLiteral("\x1b"), 0);
    return button;
}

bool isDirectory(const QUrl& url)
{
    if (!url.isLocalFile()) return false;
    QString path = url.toLocalFile();
    if (path.isEmpty()) return false;
    return QFileInfo(path).isDir();
}

QFont Appearance::Fonts::smallChartNoData()
{
    return TextStyles::systemFont(12, QFont::Normal);
}

QFont Appearance::Fonts::smallChartLabel()
{
    return TextStyles::systemFont(10, QFont::Normal);
}

QFont Appearance::Fonts::chartValue()
{
    return TextStyles::systemFont(10, QFont::Medium);
}

QFont Appearance::Fonts::popoverDateTitle()
{
    return TextStyles::systemFont(13, QFont::DemiBold);
}

QColor Appearance::Colors::chartNoData()
{
    return SystemColors::tertiaryLabelColor();
}

QColor Appearance::Colors::chartLabel()
{
    return SystemColors::secondaryLabelColor();
}

QColor Appearance::Colors::chartContents()
{
    return QColor(0x4a, 0x90, 0xd9);
}

QColor Appearance::Colors::otherInChart()
{
    return QColor(0xb4, 0xb9, 0xc0);
}

QColor Appearance::Colors::unassignedProject()
{
    return QColor(0x9a, 0xa0, 0xa8);
}
