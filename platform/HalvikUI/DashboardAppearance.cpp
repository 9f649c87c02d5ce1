// The dashboard's fonts and colours, the darkening of a colour and the
// addresses of the maker's web site.

#include "HalvikUI/Appearance.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "appkit/SystemColors.h"
#include "appkit/SystemSymbols.h"

#include <QRegularExpression>

#include <algorithm>

QFont Appearance::Fonts::overviewBigMetric()
{
    return TextStyles::systemFont(24, QFont::DemiBold);
}

QFont Appearance::Fonts::overviewSmallMetric()
{
    return TextStyles::systemFont(15, QFont::Medium);
}

QFont Appearance::Fonts::overviewSmallMetricExtra()
{
    return TextStyles::systemFont(13, QFont::Normal);
}

QFont Appearance::Fonts::overviewMetricSmallExplanation()
{
    return TextStyles::systemFont(11, QFont::Normal);
}

QFont Appearance::Fonts::dashboardItemTitleOption()
{
    return TextStyles::systemFont(12, QFont::DemiBold);
}

QFont Appearance::Fonts::shareableImageTitle()
{
    return TextStyles::systemFont(15, QFont::DemiBold);
}

QFont Appearance::Fonts::shareableImageSubtitle()
{
    return TextStyles::systemFont(10, QFont::Normal);
}

QColor Appearance::Colors::overviewBigMetric()
{
    return SystemColors::labelColor();
}

QColor Appearance::Colors::overviewSmallMetric()
{
    return SystemColors::secondaryLabelColor();
}

QColor Appearance::Colors::overviewSmallMetricExtra()
{
    return SystemColors::tertiaryLabelColor();
}

QColor Appearance::Colors::link()
{
    return SystemColors::linkColor();
}

QColor Appearance::Colors::shareableImageTitle()
{
    return QColor(0x22, 0x22, 0x22);
}

QColor Appearance::Colors::shareableImageSubtitle()
{
    return QColor(0x80, 0x80, 0x80);
}

QColor darkened(const QColor& color, double factor)
{
    if (!color.isValid()) return color;
    float h = 0, s = 0, v = 0, a = 0;
    color.toHsv().getHsvF(&h, &s, &v, &a);
    const float value = std::clamp(float(double(v) * factor), 0.0f, 1.0f);
    return QColor::fromHsvF(h, s, value, a).toRgb();
}

namespace MakersSiteAddresses {

QString host()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    const auto stored = MainAppPreferences::sharedInstance().getString(QStringLiteral("MakersSiteHost"));
    if (stored && pattern.match(*stored).hasMatch()) return stored->toLower();
    return QStringLiteral("halvik.example");
}

QUrl helpURL(const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("help.") + host());
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    return url;
}

QUrl siteURL()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host());
    url.setPath(QStringLiteral("/"));
    return url;
}

}  // namespace MakersSiteAddresses
