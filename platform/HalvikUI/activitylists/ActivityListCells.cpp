#include "HalvikUI/activitylists/ActivityListCells.h"

#include "HalvikDatabase/values/DurationFormatter.h"

#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <mutex>

namespace {

constexpr int horizontalMargin = 4;
constexpr int iconSize = 16;
constexpr int iconGap = 6;
constexpr int detailGap = 6;

QString timeText(const QDateTime& local) { return local.toString(QStringLiteral("HH:mm")); }

QString dateAndTimeText(const QDateTime& local)
{
    return QLocale().toString(local.date(), QStringLiteral("d MMM")) + QLatin1Char(' ') + timeText(local);
}

}  // namespace

// MARK: - DateRangeCell

QString DateRangeCell::textFor(const std::optional<DateRangeHolder>& range)
{
    if (!range || !range->isValid()) return QString();
    const QDateTime start = ReferenceDate::dateTime(range->start()).toLocalTime();
    const QDateTime end = ReferenceDate::dateTime(range->end()).toLocalTime();
    static const QString dash = QStringLiteral("\u2013");
    if (start.date() == end.date()) return timeText(start) + dash + timeText(end);
    return dateAndTimeText(start) + dash + dateAndTimeText(end);
}

void DateRangeCell::paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const
{
    const QRect inner = rect.adjusted(horizontalMargin, 0, -horizontalMargin, 0);
    painter.save();
    painter.setFont(style.font);
    painter.setPen(style.secondaryTextColor);
    const QString elided = QFontMetrics(style.font).elidedText(text(), Qt::ElideRight, inner.width());
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter.restore();
}

int DateRangeCell::fittingWidth(const ActivityCellStyle& style) const
{
    return QFontMetrics(style.font).horizontalAdvance(text()) + 2 * horizontalMargin;
}

// MARK: - DurationCell

QString DurationCell::text() const { return DurationFormatter().format(m_duration); }

void DurationCell::paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const
{
    const QRect inner = rect.adjusted(horizontalMargin, 0, -horizontalMargin, 0);
    painter.save();
    painter.setFont(style.font);
    painter.setPen(style.textColor);
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, text());
    painter.restore();
}

int DurationCell::fittingWidth(const ActivityCellStyle& style) const
{
    return QFontMetrics(style.font).horizontalAdvance(text()) + 2 * horizontalMargin;
}

// MARK: - ActivityInfoCell

void ActivityInfoCell::configure(const ActivityIconSource& icon, const QString& detail, const QString& text,
                                 std::optional<double> duration)
{
    m_icon = icon;
    m_detail = detail;
    m_text = text;
    m_duration = duration;
}

namespace {

// The icons made so far: rows of one application, project or site show the
// same icon, and a list paints its rows again at every reload and scroll.
// Known by what the icon is made of.
struct IconKey {
    int kind = 0;
    size_t imageHash = 0;
    qsizetype imageSize = 0;
    bool hasColor = false;
    QRgb color = 0;
    QString initial;
    friend bool operator==(const IconKey& a, const IconKey& b)
    {
        return a.kind == b.kind && a.imageHash == b.imageHash && a.imageSize == b.imageSize &&
               a.hasColor == b.hasColor && a.color == b.color && a.initial == b.initial;
    }
    friend size_t qHash(const IconKey& key, size_t seed = 0)
    {
        return qHashMulti(seed, key.kind, key.imageHash, key.imageSize, key.hasColor, key.color, key.initial);
    }
};

struct IconCache {
    std::mutex mutex;
    QHash<IconKey, QIcon> icons;
};

IconCache& iconCache()
{
    static IconCache cache;  // the one cache of this module's row icons
    return cache;
}

}  // namespace

QIcon ActivityInfoCell::iconFor(const ActivityIconSource& source)
{
    if (source.kind == ActivityIconSource::Kind::none) return QIcon();
    IconKey key;
    key.kind = int(source.kind);
    if (source.application && source.kind == ActivityIconSource::Kind::application) {
        key.imageHash = qHash(source.application->icon);
        key.imageSize = source.application->icon.size();
    }
    QColor color = source.color.value_or(QColor());
    if (!color.isValid() && source.application) color = source.application->color;
    key.hasColor = color.isValid();
    key.color = key.hasColor ? color.rgba() : 0;
    if (source.kind == ActivityIconSource::Kind::application || source.kind == ActivityIconSource::Kind::website)
        key.initial = source.application ? source.application->displayName().left(1).toUpper() : source.host.left(1).toUpper();
    IconCache& cache = iconCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.icons.constFind(key); it != cache.icons.constEnd()) return it.value();
    }
    QIcon icon = makeIcon(source);
    std::lock_guard lock(cache.mutex);
    if (cache.icons.size() >= 1024) cache.icons.clear();
    cache.icons.insert(key, icon);
    return icon;
}

QIcon ActivityInfoCell::makeIcon(const ActivityIconSource& source)
{
    switch (source.kind) {
    case ActivityIconSource::Kind::none:
        return QIcon();
    case ActivityIconSource::Kind::application:
        if (source.application && !source.application->icon.isEmpty()) {
            QPixmap pixmap;
            if (pixmap.loadFromData(source.application->icon)) return QIcon(pixmap);
        }
        [[fallthrough]];
    case ActivityIconSource::Kind::website:
    case ActivityIconSource::Kind::project:
    case ActivityIconSource::Kind::taskActivity: {
        QColor color = source.color.value_or(QColor());
        if (!color.isValid() && source.application) color = source.application->color;
        if (!color.isValid()) color = QColor(0x9a, 0x9a, 0x9e);
        QPixmap pixmap(iconSize * 2, iconSize * 2);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        if (source.kind == ActivityIconSource::Kind::taskActivity) {
            // A time entry: a rounded square.
            p.drawRoundedRect(QRectF(6, 6, 20, 20), 5, 5);
        } else if (source.kind == ActivityIconSource::Kind::project) {
            p.drawEllipse(QRectF(8, 8, 16, 16));
        } else {
            // An application or site without its own picture: its initial.
            p.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
            QString initial;
            if (source.application) initial = source.application->displayName().left(1).toUpper();
            else initial = source.host.left(1).toUpper();
            QFont font;
            font.setPixelSize(18);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, initial);
        }
        p.end();
        return QIcon(pixmap);
    }
    }
    return QIcon();
}

void ActivityInfoCell::paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const
{
    QRect inner = rect.adjusted(horizontalMargin, 0, -horizontalMargin, 0);
    painter.save();
    painter.setFont(style.font);
    const QFontMetrics metrics(style.font);
    if (m_icon.kind != ActivityIconSource::Kind::none) {
        const QIcon icon = iconFor(m_icon);
        const QRect iconRect(inner.left(), inner.center().y() - iconSize / 2 + 1, iconSize, iconSize);
        icon.paint(&painter, iconRect);
        inner.setLeft(iconRect.right() + 1 + iconGap);
    }
    if (m_duration) {
        const QString durationText = DurationFormatter().format(*m_duration);
        const int width = metrics.horizontalAdvance(durationText);
        painter.setPen(style.secondaryTextColor);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, durationText);
        inner.setRight(inner.right() - width - detailGap);
    }
    const int textWidth = metrics.horizontalAdvance(m_text);
    const QString text = metrics.elidedText(m_text, m_elideMode, inner.width());
    painter.setPen(style.textColor);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (!m_detail.isEmpty() && textWidth + detailGap < inner.width()) {
        QRect detailRect = inner.adjusted(textWidth + detailGap, 0, 0, 0);
        painter.setPen(style.secondaryTextColor);
        painter.drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(m_detail, Qt::ElideRight, detailRect.width()));
    }
    painter.restore();
}

int ActivityInfoCell::fittingWidth(const ActivityCellStyle& style) const
{
    const QFontMetrics metrics(style.font);
    int width = 2 * horizontalMargin + metrics.horizontalAdvance(m_text);
    if (m_icon.kind != ActivityIconSource::Kind::none) width += iconSize + iconGap;
    if (!m_detail.isEmpty()) width += detailGap + metrics.horizontalAdvance(m_detail);
    if (m_duration) width += detailGap + metrics.horizontalAdvance(DurationFormatter().format(*m_duration));
    return width;
}
