#include "HalvikUI/graphs/GraphValues.h"

#include "foundation/Localization.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>

// ---- Time periods ----

namespace {

QString longDate(const QDate& date)
{
    return QLocale().toString(date, QLocale::LongFormat);
}

}  // namespace

QDateTime TimeGrouper::periodStart(const QDateTime& instant) const
{
    const QDateTime local = instant.toTimeZone(timeZone);
    QDate date = local.date();
    if (mode == TimeGroupingMode::hour) return QDateTime(date, QTime(local.time().hour(), 0), timeZone);
    // The day holding the instant starts at the hour shift.
    if (local.time().hour() < hourShift) date = date.addDays(-1);
    const QTime dayStart(hourShift, 0);
    switch (mode) {
    case TimeGroupingMode::hour:
    case TimeGroupingMode::day:
        return QDateTime(date, dayStart, timeZone);
    case TimeGroupingMode::week: {
        const int first = int(QLocale().firstDayOfWeek());
        const int back = (date.dayOfWeek() - first + 7) % 7;
        return QDateTime(date.addDays(-back), dayStart, timeZone);
    }
    case TimeGroupingMode::month:
        return QDateTime(QDate(date.year(), date.month(), 1), dayStart, timeZone);
    case TimeGroupingMode::year:
        break;
    }
    return QDateTime(QDate(date.year(), 1, 1), dayStart, timeZone);
}

QDateTime TimeGrouper::nextPeriodStart(const QDateTime& start) const
{
    const QDateTime local = start.toTimeZone(timeZone);
    QDate date = local.date();
    if (local.time().hour() < hourShift) date = date.addDays(-1);
    const QTime dayStart(hourShift, 0);
    switch (mode) {
    case TimeGroupingMode::hour:
        return start.addSecs(3600);
    case TimeGroupingMode::day:
        return QDateTime(date.addDays(1), dayStart, timeZone);
    case TimeGroupingMode::week:
        return QDateTime(date.addDays(7), dayStart, timeZone);
    case TimeGroupingMode::month:
        return QDateTime(date.addMonths(1), dayStart, timeZone);
    case TimeGroupingMode::year:
        break;
    }
    return QDateTime(date.addYears(1), dayStart, timeZone);
}

TimeGrouper::Group TimeGrouper::group(const QDateTime& instant) const
{
    const QDateTime start = periodStart(instant);
    return labelledGroup(start, nextPeriodStart(start));
}

TimeGrouper::Group TimeGrouper::labelledGroup(const QDateTime& startDate, const QDateTime& end) const
{
    return labelledGroup(startDate, end, startDate.toTimeZone(timeZone).date());
}

TimeGrouper::Group TimeGrouper::labelledGroup(const QDateTime& startDate, const QDateTime& end,
                                              const QDate& localStartDate) const
{
    const QDateTime start = mode == TimeGroupingMode::hour ? startDate.toTimeZone(timeZone) : startDate;
    const QLocale locale;
    // A shifted day is named by the date it starts on.
    const QDate date = localStartDate;
    QString shortLabel;
    QString longLabel;
    switch (mode) {
    case TimeGroupingMode::hour:
        shortLabel = locale.toString(start.time(), QLocale::ShortFormat);
        longLabel = QStringLiteral("%1, %2 – %3")
                        .arg(locale.toString(date, QLocale::ShortFormat), shortLabel,
                             locale.toString(end.toTimeZone(timeZone).time(), QLocale::ShortFormat));
        break;
    case TimeGroupingMode::day:
        shortLabel = locale.toString(date, QStringLiteral("MMM d"));
        longLabel = longDate(date);
        break;
    case TimeGroupingMode::week:
        shortLabel = locale.toString(date, QStringLiteral("MMM d"));
        longLabel = Localization::localizedFormat("Week of %@", "Charts: Long label of a week in a chart overlay.",
                                                  longDate(date));
        break;
    case TimeGroupingMode::month:
        shortLabel = locale.toString(date, QStringLiteral("MMM"));
        longLabel = locale.toString(date, QStringLiteral("MMMM yyyy"));
        break;
    case TimeGroupingMode::year:
        shortLabel = longLabel = QString::number(date.year());
        break;
    }
    return Group(start, end, shortLabel, longLabel);
}

std::vector<TimeGrouper::Group> TimeGrouper::groups(const QDateTime& from, const QDateTime& to) const
{
    std::vector<Group> result;
    if (!from.isValid() || !to.isValid() || to <= from) return result;
    QDateTime start = periodStart(from);
    while (start < to && result.size() < 100000) {
        result.push_back(group(start));
        start = result.back().end;
    }
    return result;
}

// ---- Date components ----

namespace DateComponentGroupingModes {

bool localeUsesAMPM(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        else if (!quoted && (c == u'a' || c == u'A')) return true;
    }
    return false;
}

QString labelForComponent(DateComponentGroupingMode mode, int component, bool longLabel, bool shouldUseAMPMHourFormat)
{
    const QLocale locale;
    if (mode == DateComponentGroupingMode::hourOfDay) {
        if (component < 0 || component > 23) return {};
        auto hourText = [&](int hour, bool withMinutes) {
            const QTime time(hour % 24, 0);
            if (shouldUseAMPMHourFormat)
                return locale.toString(time, withMinutes ? QStringLiteral("h:mm AP") : QStringLiteral("h AP"));
            return locale.toString(time, QStringLiteral("HH:mm"));
        };
        if (!longLabel) return hourText(component, false);
        return QStringLiteral("%1 – %2").arg(hourText(component, true), hourText(component + 1, true));
    }
    if (component < 0 || component > 6) return {};
    const int day = (int(locale.firstDayOfWeek()) - 1 + component) % 7 + 1;
    return locale.standaloneDayName(day, longLabel ? QLocale::LongFormat : QLocale::ShortFormat);
}

}  // namespace DateComponentGroupingModes

DateComponentGrouper::Group::Group(DateComponentGroupingMode mode, int component) : mode(mode), component(component)
{
    const bool ampm = DateComponentGroupingModes::localeUsesAMPM(QLocale());
    m_short = DateComponentGroupingModes::labelForComponent(mode, component, false, ampm);
    m_long = DateComponentGroupingModes::labelForComponent(mode, component, true, ampm);
}

std::vector<DateComponentGrouper::Group> DateComponentGrouper::allGroups() const
{
    std::vector<Group> result;
    const int count = mode == DateComponentGroupingMode::hourOfDay ? 24 : 7;
    for (int i = 0; i < count; ++i) result.emplace_back(mode, i);
    return result;
}

// ---- Texts and colours ----

QString formatProductivityScore(double score)
{
    if (!std::isfinite(score)) return {};
    return QStringLiteral("%1%").arg(std::lround(score * 100));
}

QColor colorForProductivityScore(double score)
{
    if (!std::isfinite(score)) score = 0;
    score = std::clamp(score, -1.0, 1.0);
    const QColor grey(0xa8, 0xad, 0xb4);
    const QColor end = score < 0 ? QColor(0xe0, 0x4f, 0x4a) : QColor(0x3f, 0xb9, 0x5a);
    const double t = std::abs(score);
    auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(grey.red(), end.red()), mix(grey.green(), end.green()), mix(grey.blue(), end.blue()));
}

QString unassignedProjectTitle()
{
    return L("(No Project)", "Charts: Title of the time that is not assigned to any project.");
}

QString unassignedProjectTitleWithoutParentheses()
{
    return L("No Project", "Charts: Title of the time that is not assigned to any project, without parentheses.");
}

QColor desaturated(const QColor& color, double factor)
{
    float h;
    float s;
    float l;
    float a;
    color.toHsl().getHslF(&h, &s, &l, &a);
    return QColor::fromHslF(h, std::clamp(float(s * factor), 0.0f, 1.0f), l, a).toRgb();
}

namespace ColorDrawingHelper {

QImage imageWithDotOf(const QColor& color, double dimensions, double yOffset, double devicePixelRatio)
{
    const int side = std::max(1, int(std::ceil(dimensions * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double diameter = dimensions * 0.4;
    painter.drawEllipse(QRectF((dimensions - diameter) / 2, (dimensions - diameter) / 2 - yOffset, diameter, diameter));
    return image;
}

}  // namespace ColorDrawingHelper
