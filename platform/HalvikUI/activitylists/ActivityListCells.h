#pragma once

// The activity lists' three cells: the time span, the duration and the
// details (icon, text, detail and optionally the duration at the trailing
// edge). A cell is a small value the list configures for a row and paints
// into the row's rectangle; it also answers the width its content needs.
//
// Main thread only (painting).

#include "HalvikUI/activitylists/ActivityModel.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

// The look a painted cell takes from its row.
struct ActivityCellStyle {
    bool selected = false;
    QFont font;
    QColor textColor;
    QColor secondaryTextColor;
};

// "09:14–10:02"; a range across midnight names both dates
// ("12 Mar 23:40–13 Mar 00:20"). Local time.
class DateRangeCell {
public:
    void setDateRange(std::optional<DateRangeHolder> range) { m_range = std::move(range); }
    const std::optional<DateRangeHolder>& dateRange() const { return m_range; }
    QString text() const { return textFor(m_range); }
    static QString textFor(const std::optional<DateRangeHolder>& range);

    void paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const;
    int fittingWidth(const ActivityCellStyle& style) const;

private:
    std::optional<DateRangeHolder> m_range;
};

// The duration as the duration formatter writes it ("1h 2m"), right aligned.
class DurationCell {
public:
    void setDuration(double duration) { m_duration = duration; }
    double duration() const { return m_duration; }
    QString text() const;

    void paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const;
    int fittingWidth(const ActivityCellStyle& style) const;

private:
    double m_duration = 0;
};

// Icon, text and detail; with a duration, the duration at the trailing edge.
class ActivityInfoCell {
public:
    // How a text too long for the cell is cut.
    void setLineBreakMode(Qt::TextElideMode mode) { m_elideMode = mode; }
    Qt::TextElideMode lineBreakMode() const { return m_elideMode; }
    // The details column's values, in this order: icon source, detail, text
    // and the duration shown at the trailing edge (none: not shown).
    void configure(const ActivityIconSource& icon, const QString& detail, const QString& text,
                   std::optional<double> duration);

    const ActivityIconSource& iconSource() const { return m_icon; }
    const QString& text() const { return m_text; }
    const QString& detail() const { return m_detail; }
    const std::optional<double>& duration() const { return m_duration; }

    void paint(QPainter& painter, const QRect& rect, const ActivityCellStyle& style) const;
    int fittingWidth(const ActivityCellStyle& style) const;

    // The icon a source shows (a coloured dot for projects and entries);
    // made once for each look.
    static QIcon iconFor(const ActivityIconSource& source);

private:
    static QIcon makeIcon(const ActivityIconSource& source);

    ActivityIconSource m_icon;
    QString m_text;
    QString m_detail;
    std::optional<double> m_duration;
    Qt::TextElideMode m_elideMode = Qt::ElideMiddle;
};
