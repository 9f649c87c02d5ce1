#include "HalvikUI/GroupingRows.h"

#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPair>

#include <mutex>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace GroupingCell {

namespace {

// The colour marks made so far, by colour and size (main thread; a few
// dozen colours at most).
struct DotCache {
    std::mutex mutex;
    QHash<QPair<QRgb, int>, QIcon> icons;
    // The symbols of the cells by name: one icon each, so that painted
    // rows recognise it (the symbol paints in the palette of the moment).
    QHash<QString, QIcon> symbols;
};

DotCache& dotCache()
{
    static DotCache cache;  // the one cache of this module's colour marks
    return cache;
}

QIcon makeColorDot(const QColor& color, int side);

QIcon symbol(const QString& name)
{
    DotCache& cache = dotCache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.symbols.find(name);
    if (it == cache.symbols.end()) it = cache.symbols.insert(name, SystemSymbols::image(name));
    return it.value();
}

}  // namespace

QIcon colorDot(const QColor& color, int side)
{
    DotCache& cache = dotCache();
    const auto key = qMakePair(color.isValid() ? color.rgba() : QRgb(0), side);
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.icons.constFind(key); it != cache.icons.constEnd()) return it.value();
    }
    QIcon icon = makeColorDot(color, side);
    std::lock_guard lock(cache.mutex);
    if (cache.icons.size() > 512) cache.icons.clear();
    cache.icons.insert(key, icon);
    return icon;
}

namespace {

QIcon makeColorDot(const QColor& color, int side)
{
    QPixmap pixmap(side * 2, side * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color.isValid() ? color : QColor(Qt::gray));
    const qreal inset = side * 0.5;
    painter.drawEllipse(QRectF(inset, inset, side * 2 - 2 * inset, side * 2 - 2 * inset));
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

}  // namespace

void configure(OutlineCell& cell, const GroupingListElement& element, const QPalette& palette)
{
    cell.text = element.title;
    cell.elideMode = Qt::ElideRight;
    switch (element.kind) {
    case GroupingListElement::Kind::project:
        cell.image = colorDot(element.color);
        if (element.isArchived) {
            cell.textColor = palette.color(QPalette::PlaceholderText);
            cell.secondaryText = L("Archived", "Grouping List: Shown after the title of an archived project.");
        }
        break;
    case GroupingListElement::Kind::filter:
        cell.image = symbol(QStringLiteral("line.horizontal.3.decrease.circle_11_medium_large"));
        break;
    case GroupingListElement::Kind::allActivities:
        cell.image = symbol(QStringLiteral("list.bullet.rectangle"));
        break;
    case GroupingListElement::Kind::noProject:
        cell.image = colorDot(palette.color(QPalette::Mid));
        cell.textColor = palette.color(QPalette::PlaceholderText);
        break;
    case GroupingListElement::Kind::groupHeader:
    case GroupingListElement::Kind::virtualGroup:
        break;
    }
    cell.toolTip = element.title;
}

QString format(const QString& mainText, const QString& extraText, const QColor& mainTextColor,
               const QColor& extraTextColor)
{
    QString html = QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(mainTextColor.name(QColor::HexArgb), mainText.toHtmlEscaped());
    if (!extraText.isEmpty())
        html += QStringLiteral(" <span style=\"color:%1\">%2</span>")
                    .arg(extraTextColor.name(QColor::HexArgb), extraText.toHtmlEscaped());
    return html;
}

}  // namespace GroupingCell

QString personalProjectsTitle()
{
    return L("Personal Projects", "Grouping List: Title of the header of the user's own projects.");
}

PlusOutlineViewRowView::PlusOutlineViewRowView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->addStretch(1);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    m_button->setFixedSize(16, 16);
    m_button->setIconSize(QSize(12, 12));
    m_button->setText(QStringLiteral("+"));
    m_button->setToolTip(L("Add", "Grouping List: Tool tip of the plus button of a group header."));
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->hide();
    layout->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QToolButton::clicked, this, [this] { performPlusButtonAction(); });
}

void PlusOutlineViewRowView::setPlusButtonShown(bool shown)
{
    m_button->setVisible(shown);
}

bool PlusOutlineViewRowView::isPlusButtonShown() const
{
    return !m_button->isHidden();
}
