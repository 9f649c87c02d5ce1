#pragma once

#include <QString>

// Texts for durations given in seconds.
//
//   style (raw value)         3725 s         45 s      0 s
//   positional (0)            "1:02:05"      "0:00:45" "0:00:00"
//   hoursMinutes (1)          "1:02"         "0:00"    "0:00"
//   abbreviated (2)           "1h 2m"        "45s"     "0s"     the two largest components
//   largestComponent (3)      "1h"           "45s"     "0s"     the largest component, truncated
//   metric (4)                "1h 02m"       "0h 00m"  "0h 00m" hours and minutes
//
// Durations are truncated to whole seconds; a negative duration gets a
// leading "-"; a value that is not a finite number gives an empty text.
// Days are not split off: 30 hours are "30h".
class DurationFormatter {
public:
    enum class Style : int {
        positional = 0,
        hoursMinutes = 1,
        abbreviated = 2,
        largestComponent = 3,
        metric = 4,
    };

    explicit DurationFormatter(Style style = Style::abbreviated) : m_style(style) {}
    // A style from its raw value; unknown raw values fall back to abbreviated.
    static DurationFormatter withRawStyle(int rawValue);

    Style style() const { return m_style; }
    QString format(double seconds) const;

private:
    Style m_style;
};

// The compact text of the status menu: at most `maxComponents` components
// (days, hours, minutes, seconds), starting with the largest non-zero one,
// zero components left out ("2h", "1h 30m", "1d 2h", "45s").
// With `alwaysShowMinutes`, seconds are never shown and the minutes are
// (when the component budget reaches them) even when zero: "2h 0m", "0m" for
// less than a minute.
namespace DurationFormatterBridge {
QString shortStringFor(double seconds, int maxComponents, bool alwaysShowMinutes);
}
