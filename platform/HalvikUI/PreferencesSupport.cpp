#include "HalvikUI/PreferencesSupport.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferenceKeys.h"

#include <QComboBox>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

// MARK: - Exclusions

namespace HelperPreferencesExclusions {

std::optional<QString> storedText(const HelperPreferences& preferences)
{
    return preferences.getString(PreferenceKeys::exclusionsPredicate);
}

std::optional<Predicate> exclusionsPredicate(const HelperPreferences& preferences)
{
    const auto text = storedText(preferences);
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return Predicate::parse(*text);
}

bool storedTextIsUnreadable(const HelperPreferences& preferences)
{
    const auto text = storedText(preferences);
    return text && !text->trimmed().isEmpty() && !Predicate::parse(*text);
}

void setExclusionsPredicate(HelperPreferences& preferences, const std::optional<Predicate>& predicate)
{
    if (predicate)
        preferences.setString(predicate->format(), PreferenceKeys::exclusionsPredicate);
    else
        preferences.removeObject(PreferenceKeys::exclusionsPredicate);
}

}  // namespace HelperPreferencesExclusions

// MARK: - Colour schemes

namespace MainAppPreferencesColorSchemes {

ProjectColorScheme topLevelProjectColorScheme(const MainAppPreferences& preferences)
{
    const qint64 raw = preferences.getInt(PreferenceKeys::topLevelProjectColorScheme).value_or(0);
    return raw >= 0 && raw <= 2 ? ProjectColorScheme(raw) : ProjectColorScheme::vivid;
}

void setTopLevelProjectColorScheme(MainAppPreferences& preferences, ProjectColorScheme scheme)
{
    preferences.setInt(qint64(scheme), PreferenceKeys::topLevelProjectColorScheme);
}

ChildProjectColorScheme childProjectColorScheme(const MainAppPreferences& preferences)
{
    const qint64 raw = preferences.getInt(PreferenceKeys::childProjectColorScheme).value_or(0);
    return raw >= 0 && raw <= 2 ? ChildProjectColorScheme(raw) : ChildProjectColorScheme::similarShades;
}

void setChildProjectColorScheme(MainAppPreferences& preferences, ChildProjectColorScheme scheme)
{
    preferences.setInt(qint64(scheme), PreferenceKeys::childProjectColorScheme);
}

}  // namespace MainAppPreferencesColorSchemes

namespace ProjectColors {

namespace {
// Shades darker than this are hard to tell from black.
constexpr double valueFloor = 0.25;
}  // namespace

std::optional<QColor> forColorable(int integerHue, ProjectColorScheme scheme)
{
    if (integerHue < 0 || integerHue > 255) return std::nullopt;
    const double hue = integerHue / 256.0;
    switch (scheme) {
    case ProjectColorScheme::vivid: return QColor::fromHsvF(float(hue), 0.72f, 0.90f);
    case ProjectColorScheme::pastel: return QColor::fromHsvF(float(hue), 0.38f, 0.96f);
    case ProjectColorScheme::deep: return QColor::fromHsvF(float(hue), 0.80f, 0.62f);
    }
    return std::nullopt;
}

std::vector<QColor> makeRangeOfSimilarColors(const QColor& color, double darkeningBy)
{
    if (!color.isValid() || !(darkeningBy > 0)) return {};
    std::vector<QColor> range;
    const QColor hsv = color.toHsv();
    float h, s, v, a;
    hsv.getHsvF(&h, &s, &v, &a);
    for (double value = v; value >= valueFloor - 1e-9 || range.empty(); value -= darkeningBy) {
        range.push_back(QColor::fromHsvF(h, s, float(std::max(0.0, value)), a));
        if (range.size() > 256) break;
    }
    return range;
}

}  // namespace ProjectColors

// MARK: - ColorPicker

namespace {
constexpr double swatchSide = 18;
constexpr double swatchGap = 4;
}  // namespace

ColorPicker::ColorPicker(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ColorPicker::setColors(std::vector<QColor> colors)
{
    m_colors = std::move(colors);
    if (m_selected >= int(m_colors.size())) m_selected = -1;
    updateGeometry();
    update();
}

void ColorPicker::setInteractionEnabled(bool enabled)
{
    m_interactionEnabled = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize ColorPicker::sizeHint() const
{
    const int count = std::max(1, int(m_colors.size()));
    return QSize(int(count * swatchSide + (count - 1) * swatchGap) + 2, int(swatchSide) + 2);
}

QRectF ColorPicker::swatchRect(int index) const
{
    return QRectF(1 + index * (swatchSide + swatchGap), 1, swatchSide, swatchSide);
}

void ColorPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor border = palette().color(QPalette::Mid);
    for (int i = 0; i < int(m_colors.size()); ++i) {
        const QRectF r = swatchRect(i);
        painter.setPen(QPen(i == m_selected ? palette().color(QPalette::Highlight) : border, i == m_selected ? 2 : 0.5));
        painter.setBrush(m_colors[size_t(i)]);
        painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

void ColorPicker::mousePressEvent(QMouseEvent* event)
{
    if (!m_interactionEnabled) return;
    for (int i = 0; i < int(m_colors.size()); ++i) {
        if (swatchRect(i).contains(event->position())) {
            m_selected = i;
            update();
            emit colorSelected(i);
            return;
        }
    }
}

// MARK: - Hours

void formatTitlesAsHours(QComboBox* popUp)
{
    if (!popUp) return;
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Hours only: drop seconds, keep minutes as ":00".
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    for (int i = 0; i < popUp->count(); ++i) {
        bool ok = false;
        const int hour = popUp->itemData(i).toInt(&ok);
        if (!ok || hour < 0 || hour > 24) continue;
        const QString title = locale.toString(QTime(hour % 24, 0), format);
        popUp->setItemText(i, title);
    }
}

// MARK: - Environment

namespace {
std::mutex environmentMutex;
std::optional<Environment> environmentOverride;
}  // namespace

Environment Environment::current()
{
    std::lock_guard lock(environmentMutex);
    return environmentOverride.value_or(Environment{});
}

void Environment::setCurrentForTesting(std::optional<Environment> environment)
{
    std::lock_guard lock(environmentMutex);
    environmentOverride = environment;
}

// MARK: - Usage-event attributes

namespace LaunchStatistics {

namespace {
void collect(const Predicate& predicate, std::set<QString>& fields, bool& usesMatches)
{
    if (predicate.kind() == Predicate::Kind::comparison) {
        fields.insert(predicateFieldKey(predicate.field()));
        if (predicate.comparisonOperator() == PredicateOperator::matches) usesMatches = true;
        return;
    }
    if (predicate.kind() == Predicate::Kind::constant) return;
    for (const Predicate& sub : predicate.subpredicates()) collect(sub, fields, usesMatches);
}

}  // namespace

QVariantMap customAttributesForLoggingExclusionsPredicate(const std::optional<Predicate>& predicate)
{
    if (!predicate) return {{QStringLiteral("absent"), true}};
    std::set<QString> fields;
    bool usesMatches = false;
    collect(*predicate, fields, usesMatches);
    QStringList fieldList(fields.begin(), fields.end());
    return {
        {QStringLiteral("ruleCount"), AnalyticsWrapper::roundNumberToLogScale(predicate->ruleCount())},
        {QStringLiteral("fields"), fieldList.join(QLatin1Char(','))},
        {QStringLiteral("usesMatches"), usesMatches},
    };
}

}  // namespace LaunchStatistics
