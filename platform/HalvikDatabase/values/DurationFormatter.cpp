#include "HalvikDatabase/values/DurationFormatter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <vector>

namespace {

// Beyond a thousand years of seconds the text would be meaningless anyway.
constexpr double kLargestSeconds = 3.2e10;

struct Parts {
    bool negative = false;
    qint64 seconds = 0;  // whole seconds, not negative
};

std::optional<Parts> wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double truncated = std::trunc(std::fmin(std::fabs(seconds), kLargestSeconds));
    Parts parts;
    parts.seconds = qint64(truncated);
    parts.negative = seconds < 0 && parts.seconds > 0;
    return parts;
}

enum class Unit { days, hours, minutes, seconds };

QString unitText(Unit unit, qint64 value)
{
    switch (unit) {
    case Unit::days:
        return QCoreApplication::translate("DurationFormatter", "%1d", "Duration: a number of days, abbreviated").arg(value);
    case Unit::hours:
        return QCoreApplication::translate("DurationFormatter", "%1h", "Duration: a number of hours, abbreviated").arg(value);
    case Unit::minutes:
        return QCoreApplication::translate("DurationFormatter", "%1m", "Duration: a number of minutes, abbreviated").arg(value);
    case Unit::seconds:
        return QCoreApplication::translate("DurationFormatter", "%1s", "Duration: a number of seconds, abbreviated").arg(value);
    }
    return {};
}

QString withSign(const Parts& parts, const QString& text)
{
    return parts.negative ? QStringLiteral("-") + text : text;
}

// Up to `budget` components starting at the largest non-zero one, zero
// components left out; `keep` forces one unit to show even when zero.
QString components(const std::vector<std::pair<Unit, qint64>>& units, int budget, std::optional<Unit> keep)
{
    size_t first = 0;
    while (first < units.size() && units[first].second == 0 && (!keep || units[first].first != *keep))
        ++first;
    if (first == units.size())
        return unitText(units.back().first, 0);
    QStringList texts;
    for (size_t index = first; index < units.size() && int(index - first) < budget; ++index) {
        if (units[index].second != 0 || (keep && units[index].first == *keep))
            texts << unitText(units[index].first, units[index].second);
    }
    return texts.join(QLatin1Char(' '));
}

}  // namespace

DurationFormatter DurationFormatter::withRawStyle(int rawValue)
{
    if (rawValue >= int(Style::positional) && rawValue <= int(Style::metric))
        return DurationFormatter(Style(rawValue));
    return DurationFormatter(Style::abbreviated);
}

QString DurationFormatter::format(double seconds) const
{
    const auto parts = wholeSeconds(seconds);
    if (!parts)
        return {};
    const qint64 hours = parts->seconds / 3600;
    const qint64 minutes = parts->seconds / 60 % 60;
    const qint64 secs = parts->seconds % 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    switch (m_style) {
    case Style::positional:
        return withSign(*parts, QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(secs)));
    case Style::hoursMinutes:
        return withSign(*parts, QStringLiteral("%1:%2").arg(hours).arg(two(minutes)));
    case Style::largestComponent:
        return withSign(*parts, components({{Unit::hours, hours}, {Unit::minutes, minutes}, {Unit::seconds, secs}}, 1, std::nullopt));
    case Style::metric:
        return withSign(*parts, QCoreApplication::translate("DurationFormatter", "%1h %2m",
                                                            "Duration: hours and two-digit minutes, abbreviated")
                                    .arg(hours)
                                    .arg(two(minutes)));
    case Style::abbreviated:
    default:
        return withSign(*parts, components({{Unit::hours, hours}, {Unit::minutes, minutes}, {Unit::seconds, secs}}, 2, std::nullopt));
    }
}

namespace DurationFormatterBridge {

QString shortStringFor(double seconds, int maxComponents, bool alwaysShowMinutes)
{
    const auto parts = wholeSeconds(seconds);
    if (!parts)
        return {};
    const qint64 total = parts->seconds;
    std::vector<std::pair<Unit, qint64>> units = {
        {Unit::days, total / 86400}, {Unit::hours, total / 3600 % 24}, {Unit::minutes, total / 60 % 60}};
    if (!alwaysShowMinutes)
        units.emplace_back(Unit::seconds, total % 60);
    const int budget = std::max(1, maxComponents);
    return withSign(*parts, components(units, budget, alwaysShowMinutes ? std::optional(Unit::minutes) : std::nullopt));
}

}  // namespace DurationFormatterBridge
