#pragma once

// What the preference panes use of the framework beyond the stores' own
// members: the exclusions predicate of the helper's store, the two project
// colour schemes and their colour rule, the colour preview strip, the hour
// titles of pop-ups, the build environment and the usage-event attributes
// of the exclusions.
//
// Main thread only, except where a function says otherwise.

#include "HalvikDatabase/rules/Predicate.h"

#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>
#include <vector>

class HelperPreferences;
class MainAppPreferences;
class QComboBox;

// HelperPreferences.exclusionsPredicate: the text form of a predicate under
// PreferenceKeys::exclusionsPredicate. Safe on any thread.
namespace HelperPreferencesExclusions {
// The stored text, absent when none is stored.
std::optional<QString> storedText(const HelperPreferences& preferences);
// The stored predicate; absent when none is stored, when the text is blank
// and when it no longer parses (the text then stays stored).
std::optional<Predicate> exclusionsPredicate(const HelperPreferences& preferences);
// A text is stored that does not parse.
bool storedTextIsUnreadable(const HelperPreferences& preferences);
// Stores the predicate's text form; absent removes the key.
void setExclusionsPredicate(HelperPreferences& preferences, const std::optional<Predicate>& predicate);
}  // namespace HelperPreferencesExclusions

// The colour schemes of project colours derived from a hue.
enum class ProjectColorScheme : qint64 { vivid = 0, pastel = 1, deep = 2 };
// How child projects' colours follow their parent's.
enum class ChildProjectColorScheme : qint64 { similarShades = 0, sameAsParent = 1, independent = 2 };

namespace MainAppPreferencesColorSchemes {
// Stored as raw integers; unknown values read as the first case.
ProjectColorScheme topLevelProjectColorScheme(const MainAppPreferences& preferences);
void setTopLevelProjectColorScheme(MainAppPreferences& preferences, ProjectColorScheme scheme);
ChildProjectColorScheme childProjectColorScheme(const MainAppPreferences& preferences);
void setChildProjectColorScheme(MainAppPreferences& preferences, ChildProjectColorScheme scheme);
}  // namespace MainAppPreferencesColorSchemes

namespace ProjectColors {
// Appearance.colors.forColorable(withIntegerHue:colorScheme:): the colour of
// a hue in 0..255 under a scheme; absent for a hue outside that range.
std::optional<QColor> forColorable(int integerHue, ProjectColorScheme scheme);
// QColor.makeRangeOfSimilarColors(darkeningBy:): the colour itself, then
// ever darker shades, each `darkeningBy` (0..1) lower in value, while the
// value stays at or above a readable floor. Empty for a non-positive step.
std::vector<QColor> makeRangeOfSimilarColors(const QColor& color, double darkeningBy);
}  // namespace ProjectColors

// A strip of colour swatches. With interaction off it only shows them.
class ColorPicker : public QWidget {
    Q_OBJECT

public:
    explicit ColorPicker(QWidget* parent = nullptr);

    const std::vector<QColor>& colors() const { return m_colors; }
    void setColors(std::vector<QColor> colors);
    bool interactionEnabled() const { return m_interactionEnabled; }
    void setInteractionEnabled(bool enabled);
    // The chosen swatch (-1: none); only the user's clicks change it.
    int selectedIndex() const { return m_selected; }

    QSize sizeHint() const override;

signals:
    void colorSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRectF swatchRect(int index) const;

    std::vector<QColor> m_colors;
    bool m_interactionEnabled = true;
    int m_selected = -1;
};

// NSPopUpButton.formatTitlesAsHours(): each item whose data is an hour
// (0..24) is titled as that hour of the day in the locale's short time
// format ("09:00", "9 AM"); 24 reads as midnight at the end of the day.
void formatTitlesAsHours(QComboBox* popUp);

// The build environment. `updatesHandledExternally`: software updates come
// from outside the application (the system's package manager here).
struct Environment {
    bool updatesHandledExternally = true;
    // Whether the timeline's generated summaries exist in this build (they
    // do not: no service makes them).
    bool aiSummariesEnabled = false;

    static Environment current();
    static void setCurrentForTesting(std::optional<Environment> environment);
};

namespace LaunchStatistics {
// The usage-event attributes of a new exclusions predicate: "ruleCount"
// (rounded on a logarithmic scale), "fields" (the field keys it uses, sorted,
// comma-separated), "usesMatches"; or "absent" = true. Never any rule text.
QVariantMap customAttributesForLoggingExclusionsPredicate(const std::optional<Predicate>& predicate);
}  // namespace LaunchStatistics
