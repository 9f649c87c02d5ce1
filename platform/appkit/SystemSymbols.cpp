#include "appkit/SystemSymbols.h"

#include "foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <mutex>
#include <set>
#include <vector>

static void initIconResources()
{
    // The drawings live in this static library's resources.
    Q_INIT_RESOURCE(halvik_icons);
}

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.appkit"), QStringLiteral("SystemSymbols"));
    return log;
}

struct State {
    std::once_flag resources;
    std::mutex mutex;
    std::set<QString> loggedUnknown;
};

State& state()
{
    static State s;
    return s;
}

void ensureResources()
{
    std::call_once(state().resources, initIconResources);
}

QString templatePath(const QString& name) { return QStringLiteral(":/icons/%1.svg").arg(name); }
QString colorPath(const QString& name) { return QStringLiteral(":/icons/color/%1.svg").arg(name); }
QString appPath(const QString& name) { return QStringLiteral(":/icons/app/%1.svg").arg(name); }

// Names never contain path separators: "../x" finds nothing.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

void logUnknown(const QString& name)
{
    std::lock_guard lock(state().mutex);
    if (state().loggedUnknown.insert(name).second) logger().error(QStringLiteral("No image named \"%1\"").arg(name));
}

QImage renderPath(const QString& path, bool tinted, const QSize& size, const QColor& color, qreal ratio)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid() || size.isEmpty()) return {};
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing's proportions, centred.
        QSizeF drawn = QSizeF(renderer.defaultSize()).scaled(QSizeF(image.size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((image.width() - drawn.width()) / 2, (image.height() - drawn.height()) / 2), drawn);
        renderer.render(&painter, target);
        if (tinted) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

// Paints the drawing in the palette's colour of the moment for each mode.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString path, bool tinted, std::optional<QColor> tint, QString name)
        : m_path(std::move(path)), m_tinted(tinted), m_tint(std::move(tint)), m_name(std::move(name))
    {
    }

    QColor colorFor(QIcon::Mode mode) const
    {
        const QPalette palette = QGuiApplication::palette();
        QColor c = m_tint ? *m_tint : palette.color(QPalette::Active, QPalette::WindowText);
        if (mode == QIcon::Disabled) {
            c = m_tint ? QColor(m_tint->red(), m_tint->green(), m_tint->blue(), m_tint->alpha() / 2)
                       : palette.color(QPalette::Disabled, QPalette::WindowText);
        } else if (mode == QIcon::Selected && !m_tint) {
            c = palette.color(QPalette::Active, QPalette::HighlightedText);
        }
        return c;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QImage image = rendered(rect.size(), colorFor(mode), ratio);
        if (image.isNull()) return;
        const QImage& faded = image;
        if (mode == QIcon::Disabled && !m_tinted) {
            painter->save();
            painter->setOpacity(0.45);
            painter->drawImage(rect, faded);
            painter->restore();
            return;
        }
        painter->drawImage(rect, faded);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Qt asks with the size in device pixels already (`scale` is the ratio).
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QImage image = rendered(size, colorFor(mode), 1.0);
        if (image.isNull()) return {};
        if (mode == QIcon::Disabled && !m_tinted) {
            QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter p(&faded);
            p.setOpacity(0.45);
            p.drawImage(0, 0, image);
            p.end();
            image = faded;
        }
        image.setDevicePixelRatio(scale);
        return QPixmap::fromImage(image);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_path, m_tinted, m_tint, m_name); }
    QString key() const override { return QStringLiteral("HalvikSymbol"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return false; }

private:
    // The drawing at a size, colour and pixel ratio: the last few are kept,
    // as rows and tool bars paint the same icon on every frame and reading
    // the drawing costs far more than copying its picture.
    QImage rendered(const QSize& size, const QColor& color, qreal ratio) const
    {
        const QRgb rgba = color.rgba();
        std::lock_guard lock(m_cacheMutex);
        for (const auto& entry : m_cache)
            if (entry.size == size && entry.rgba == rgba && entry.ratio == ratio) return entry.image;
        QImage image = renderPath(m_path, m_tinted, size, color, ratio);
        if (m_cache.size() >= maximumCachedImages) m_cache.erase(m_cache.begin());
        m_cache.push_back({size, rgba, ratio, image});
        return image;
    }

    struct CachedImage {
        QSize size;
        QRgb rgba;
        qreal ratio;
        QImage image;
    };
    static constexpr std::size_t maximumCachedImages = 6;

    QString m_path;
    bool m_tinted;
    std::optional<QColor> m_tint;
    QString m_name;
    mutable std::mutex m_cacheMutex;
    mutable std::vector<CachedImage> m_cache;
};

// Another icon's shapes in one colour.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon source, QColor color) : m_source(std::move(source)), m_color(std::move(color)) {}

    // `device`: the size in device pixels.
    QImage render(const QSize& device, QIcon::Mode mode, QIcon::State state) const
    {
        if (device.isEmpty()) return {};
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The source in its normal mode: only its alpha counts.
        const QPixmap source = m_source.pixmap(device, 1.0, QIcon::Normal, state);
        QColor color = m_color;
        if (mode == QIcon::Disabled) color.setAlpha(color.alpha() / 2);
        {
            QPainter painter(&image);
            if (!source.isNull()) {
                const QSize drawn = source.size().scaled(device, Qt::KeepAspectRatio);
                const QRect target(QPoint((device.width() - drawn.width()) / 2, (device.height() - drawn.height()) / 2),
                                   drawn);
                painter.drawPixmap(target, source);
            }
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
        }
        return image;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QImage image = render((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        if (image.isNull()) return;
        image.setDevicePixelRatio(ratio);
        painter->drawImage(rect, image);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QImage image = render(size, mode, state);
        return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    }
    // Qt asks with the size in device pixels; it sets the pixel ratio itself.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.actualSize(size, mode, state);
    }
    QIconEngine* clone() const override { return new TintedIconEngine(m_source, m_color); }
    QString key() const override { return QStringLiteral("HalvikTinted"); }
    QString iconName() override { return m_source.name(); }
    bool isNull() override { return m_source.isNull(); }

private:
    QIcon m_source;
    QColor m_color;
};

struct Found {
    QString path;
    bool tinted = true;
};

std::optional<Found> find(const QString& name)
{
    ensureResources();
    if (!isPlainName(name)) return std::nullopt;
    if (QFile::exists(templatePath(name))) return Found{templatePath(name), true};
    if (QFile::exists(colorPath(name))) return Found{colorPath(name), false};
    if (QFile::exists(appPath(name))) return Found{appPath(name), false};
    return std::nullopt;
}

}  // namespace

namespace SystemSymbols {

QIcon image(const QString& name, const QString& accessibilityDescription, std::optional<QColor> tint)
{
    const auto found = find(name);
    if (!found) {
        logUnknown(name);
        return QIcon();
    }
    return QIcon(new SymbolIconEngine(found->path, found->tinted, std::move(tint),
                                      accessibilityDescription.isEmpty() ? name : accessibilityDescription));
}

bool exists(const QString& name) { return find(name).has_value(); }

bool isTemplate(const QString& name)
{
    const auto found = find(name);
    return found && found->tinted;
}

QStringList names()
{
    ensureResources();
    QStringList result;
    for (const QString& folder : {QStringLiteral(":/icons"), QStringLiteral(":/icons/color"), QStringLiteral(":/icons/app")}) {
        for (const QString& file : QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files))
            result << file.chopped(4);
    }
    result.sort();
    result.removeDuplicates();
    return result;
}

QString resourcePath(const QString& name)
{
    const auto found = find(name);
    return found ? found->path : QString();
}

QImage render(const QString& name, const QSize& size, const QColor& color, qreal devicePixelRatio)
{
    const auto found = find(name);
    if (!found) {
        logUnknown(name);
        return {};
    }
    return renderPath(found->path, found->tinted, size, color, devicePixelRatio);
}

QIcon tinted(const QIcon& image, const QColor& color)
{
    if (image.isNull() || !color.isValid()) return image;
    return QIcon(new TintedIconEngine(image, color));
}

QIcon applicationIcon()
{
    return image(QString::fromLatin1(applicationIconName));
}

void resetForTesting()
{
    std::lock_guard lock(state().mutex);
    state().loggedUnknown.clear();
}

int unknownNamesLoggedForTesting()
{
    std::lock_guard lock(state().mutex);
    return int(state().loggedUnknown.size());
}

}  // namespace SystemSymbols
