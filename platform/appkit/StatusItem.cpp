#include "appkit/StatusItem.h"

#include "appkit/AppKitState.h"
#include "appkit/Application.h"
#include "appkit/Menu.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace {

QString appearanceFromPalette()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QString(NSAppearanceNameAqua);
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? QString(NSAppearanceNameDarkAqua) : QString(NSAppearanceNameAqua);
}

bool haveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Re-reads the appearance when the application's palette changes.
class PaletteWatcher final : public QObject {
public:
    explicit PaletteWatcher(StatusBar* bar) : m_bar(bar) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            m_bar->paletteChanged();
        }
        return false;
    }

private:
    StatusBar* m_bar;
};

}  // namespace

// ---- layout

std::optional<double> StatusItemLayout::maximumWidthForSetting(double setting)
{
    if (std::isnan(setting) || setting < 0) return std::nullopt;
    if (setting == 0) return defaultMaximumWidth;
    return setting;
}

StatusItemLayout::Result StatusItemLayout::compute(const QString& rawTitle, const QFontMetricsF& metrics,
                                                   const QSizeF& imageSize, double length,
                                                   std::optional<double> maximumWidth, Qt::TextElideMode elideMode)
{
    QString title = rawTitle;
    title.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    const double imageWidth = imageSize.isEmpty() ? 0.0 : imageSize.width();
    const double spacing = (imageWidth > 0 && !title.isEmpty()) ? imageTitleSpacing : 0.0;
    const double naturalTitleWidth = metrics.horizontalAdvance(title);

    Result result;
    if (length == NSVariableStatusItemLength) {
        result.width = 2 * horizontalPadding + imageWidth + spacing + naturalTitleWidth;
    } else if (length == NSSquareStatusItemLength) {
        result.width = thickness;
    } else {
        result.width = std::max(0.0, length);
    }
    if (maximumWidth) result.width = std::min(result.width, std::max(0.0, *maximumWidth));

    result.availableTitleWidth = std::max(0.0, result.width - 2 * horizontalPadding - imageWidth - spacing);
    // A hair of slack: the sum above and the measurement round differently.
    if (naturalTitleWidth <= result.availableTitleWidth + 0.01) {
        result.displayedTitle = title;
    } else {
        result.displayedTitle = metrics.elidedText(title, elideMode == Qt::ElideNone ? Qt::ElideRight : elideMode, result.availableTitleWidth);
        result.truncated = true;
    }
    result.titleWidth = metrics.horizontalAdvance(result.displayedTitle);
    return result;
}

// ---- button

StatusBarButton::StatusBarButton(StatusItem* item) : m_item(item), m_appearance(appearanceFromPalette()) {}

void StatusBarButton::changed()
{
    if (m_item) m_item->refresh();
}

void StatusBarButton::setTitle(const QString& title)
{
    if (m_title == title) return;
    m_title = title;
    changed();
}

void StatusBarButton::setImage(const QIcon& image)
{
    m_image = image;
    changed();
}

void StatusBarButton::setImageSize(const QSizeF& size)
{
    m_imageSize = size;
    changed();
}

void StatusBarButton::setToolTip(const QString& toolTip)
{
    if (m_toolTip == toolTip) return;
    m_toolTip = toolTip;
    changed();
}

QFont StatusBarButton::font() const
{
    if (m_font) return *m_font;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QGuiApplication::font();
    return QFont();
}

void StatusBarButton::setFont(const QFont& font)
{
    m_font = font;
    changed();
}

void StatusBarButton::setAppearsDisabled(bool disabled)
{
    if (m_appearsDisabled == disabled) return;
    m_appearsDisabled = disabled;
    changed();
}

void StatusBarButton::highlight(bool flag)
{
    if (m_highlighted == flag) return;
    m_highlighted = flag;
    changed();
}

void StatusBarButton::setMaximumWidth(std::optional<double> width)
{
    if (width && (std::isnan(*width) || *width < 0)) width.reset();
    m_maximumWidth = width;
    changed();
}

void StatusBarButton::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    changed();
}

void StatusBarButton::setLineBreakMode(Qt::TextElideMode mode)
{
    if (m_lineBreakMode == mode) return;
    m_lineBreakMode = mode;
    changed();
}

StatusItemLayout::Result StatusBarButton::layout() const
{
    const QSizeF imageSize = m_image.isNull() ? QSizeF() : m_imageSize;
    const double length = m_item ? m_item->length() : NSVariableStatusItemLength;
    return StatusItemLayout::compute(m_title, QFontMetricsF(font()), imageSize, length, m_maximumWidth, m_lineBreakMode);
}

std::shared_ptr<void> StatusBarButton::observeEffectiveAppearance(AppearanceObserver observer)
{
    auto holder = std::make_shared<AppearanceObserver>(std::move(observer));
    m_appearanceObservers.push_back(holder);
    return holder;
}

void StatusBarButton::setEffectiveAppearanceName(const QString& name)
{
    if (m_appearance == name) return;
    const QString old = std::exchange(m_appearance, name);
    // Copies: an observer may drop its own or another's token.
    std::vector<std::shared_ptr<AppearanceObserver>> live;
    for (const auto& weak : m_appearanceObservers)
        if (auto observer = weak.lock()) live.push_back(observer);
    std::erase_if(m_appearanceObservers, [](const auto& weak) { return weak.expired(); });
    for (const auto& observer : live) (*observer)(old, name);
    changed();
}

// ---- item

StatusItem::StatusItem(StatusBar* bar, double length) : m_bar(bar), m_length(length), m_button(this)
{
    updateTray();
}

StatusItem::~StatusItem()
{
    m_button.m_item = nullptr;
    m_tray.reset();
}

void StatusItem::setLength(double length)
{
    if (m_length == length) return;
    m_length = length;
    refresh();
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu)
{
    m_menu = std::move(menu);
    if (m_tray) m_tray->setContextMenu(m_menu ? m_menu->qmenu() : nullptr);
}

void StatusItem::setVisible(bool visible)
{
    if (m_visible == visible) return;
    m_visible = visible;
    updateTray();
}

bool StatusItem::isInTray() const
{
    return m_tray && m_tray->isVisible();
}

QString StatusItem::trayToolTip() const
{
    QString title = m_button.title();
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString& extra = m_button.toolTip();
    if (title.isEmpty()) return extra;
    if (extra.isEmpty() || extra == title) return title;
    return title + QLatin1Char('\n') + extra;
}

QImage StatusItem::renderedImage(double devicePixelRatio) const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    const StatusItemLayout::Result layout = m_button.layout();
    const int width = static_cast<int>(std::ceil(layout.width));
    const int height = static_cast<int>(StatusItemLayout::thickness);
    if (width <= 0 || (m_button.image().isNull() && layout.displayedTitle.isEmpty())) return {};

    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = m_button.effectiveAppearanceName() == QLatin1String(NSAppearanceNameDarkAqua);
    if (m_button.isHighlighted()) {
        QColor fill = dark ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(0, 0, width, height), 4, 4);
    }
    if (m_button.appearsDisabled()) painter.setOpacity(0.45);

    double x = StatusItemLayout::horizontalPadding;
    if (!m_button.image().isNull()) {
        const QSizeF size = m_button.imageSize();
        const QRectF target(x, (height - size.height()) / 2.0, size.width(), size.height());
        const QPixmap pixmap = m_button.image().pixmap(size.toSize(), ratio);
        painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
        x += size.width() + (layout.displayedTitle.isEmpty() ? 0.0 : StatusItemLayout::imageTitleSpacing);
    }
    if (!layout.displayedTitle.isEmpty()) {
        // The panel's colour is unknown: the text gets a thin halo of the
        // opposite colour so it reads on light and dark panels alike.
        const QFont font = m_button.font();
        const QFontMetricsF metrics(font);
        const double textWidth = metrics.horizontalAdvance(layout.displayedTitle);
        double textX = x;
        const Qt::Alignment horizontal = m_button.alignment() & Qt::AlignHorizontal_Mask;
        if (horizontal & Qt::AlignRight) textX = x + layout.availableTitleWidth - textWidth;
        else if (horizontal & Qt::AlignHCenter) textX = x + (layout.availableTitleWidth - textWidth) / 2.0;
        const double baseline = (height - metrics.height()) / 2.0 + metrics.ascent();
        QPainterPath path;
        path.addText(QPointF(std::max(x, textX), baseline), font, layout.displayedTitle);
        const QColor ink = dark ? Qt::white : Qt::black;
        const QColor halo = dark ? QColor(0, 0, 0, 110) : QColor(255, 255, 255, 110);
        painter.strokePath(path, QPen(halo, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(path, ink);
    }
    painter.end();
    return image;
}

QIcon StatusItem::trayIcon() const
{
    if (m_button.title().isEmpty()) {
        if (!m_button.image().isNull()) return m_button.image();
    } else {
        const QImage image = renderedImage(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
        if (!image.isNull()) return QIcon(QPixmap::fromImage(image));
    }
    // A tray entry needs some icon: the application's own, else a dot.
    if (!haveWidgets()) return {};
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    const int side = static_cast<int>(StatusItemLayout::thickness);
    QPixmap dot(side, side);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_button.effectiveAppearanceName() == QLatin1String(NSAppearanceNameDarkAqua) ? Qt::white : Qt::black);
    painter.drawEllipse(QRectF(side * 0.3, side * 0.3, side * 0.4, side * 0.4));
    painter.end();
    return QIcon(dot);
}

void StatusItem::performClick()
{
    if (m_menu) {
        if (QMenu* menu = m_menu->qmenu()) menu->popup(QCursor::pos());
        return;
    }
    if (!m_button.action().isNull()) NSApplication::shared().sendAction(m_button.action(), m_button.target(), nullptr);
}

void StatusItem::refresh()
{
    if (!m_tray) return;
    m_tray->setIcon(trayIcon());
    m_tray->setToolTip(trayToolTip());
}

void StatusItem::detachFromBar()
{
    m_bar = nullptr;
    m_tray.reset();
}

void StatusItem::updateTray()
{
    const bool wanted = m_bar && m_visible && m_bar->isTrayAvailable();
    if (!wanted) {
        if (m_tray) m_tray->hide();
        return;
    }
    if (!m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, m_tray.get(),
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // The context menu opens by itself.
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) performClick();
                         });
        if (m_menu) m_tray->setContextMenu(m_menu->qmenu());
    }
    refresh();
    m_tray->show();
}

// ---- bar

StatusBar& StatusBar::systemStatusBar()
{
    return AppKitState::statusBar();
}

StatusBar::StatusBar()
{
    if (QCoreApplication::instance()) {
        auto watcher = std::make_unique<PaletteWatcher>(this);
        QCoreApplication::instance()->installEventFilter(watcher.get());
        m_paletteWatcher = std::move(watcher);
    }
}

StatusBar::~StatusBar()
{
    for (const auto& item : m_items) item->detachFromBar();
    m_items.clear();
    m_paletteWatcher.reset();
}

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length)
{
    auto item = std::make_shared<StatusItem>(this, length);
    m_items.append(item);
    return item;
}

void StatusBar::removeStatusItem(const StatusItem* item)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == item) {
            const auto removed = m_items.takeAt(i);
            removed->detachFromBar();
            return;
        }
    }
}

bool StatusBar::isTrayAvailable() const
{
    if (m_trayOverride) return *m_trayOverride && haveWidgets();
    return haveWidgets() && QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusBar::setTrayAvailableForTesting(std::optional<bool> available)
{
    m_trayOverride = available;
    for (const auto& item : m_items) item->updateTray();
}

void StatusBar::paletteChanged()
{
    const QString name = appearanceFromPalette();
    // A copy: observers may add or remove items.
    const auto items = m_items;
    for (const auto& item : items) item->button()->setEffectiveAppearanceName(name);
}
