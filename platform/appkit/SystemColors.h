#pragma once

// The system's named colours (NSColor's semantic colours) and text styles
// (NSFont's preferred fonts), taken from the application's palette and font
// at the moment of asking, so they follow light and dark palettes.

#include <QColor>
#include <QFont>
#include <QPalette>

namespace SystemColors {

// Whether `palette` is a dark one (its window darker than its text).
bool isDark(const QPalette& palette);

QColor labelColor();
QColor secondaryLabelColor();
QColor tertiaryLabelColor();
QColor quaternaryLabelColor();
QColor textColor();
QColor placeholderTextColor();
QColor linkColor();
QColor separatorColor();
QColor gridColor();
QColor windowBackgroundColor();
QColor controlBackgroundColor();
QColor underPageBackgroundColor();
QColor controlAccentColor();
QColor selectedContentBackgroundColor();
QColor unemphasizedSelectedContentBackgroundColor();
QColor selectedTextColor();
QColor alternatingContentBackgroundColor();
QColor controlColor();
QColor disabledControlTextColor();

// The system's accent hues, a little lighter in the dark palette.
QColor systemRedColor();
QColor systemOrangeColor();
QColor systemYellowColor();
QColor systemGreenColor();
QColor systemTealColor();
QColor systemBlueColor();
QColor systemPurpleColor();
QColor systemPinkColor();
QColor systemGrayColor();

}  // namespace SystemColors

// The preferred fonts by text style, scaled from the application's font
// (its point size is the body size).
enum class TextStyle { largeTitle, title1, title2, title3, headline, subheadline, body, callout, footnote, caption1, caption2 };

namespace TextStyles {

QFont font(TextStyle style);
// The system font at a size and weight.
QFont systemFont(double pointSize, QFont::Weight weight = QFont::Normal);
QFont monospacedDigitSystemFont(double pointSize, QFont::Weight weight = QFont::Normal);
// The body size (the application font's point size).
double systemFontSize();
double smallSystemFontSize();

}  // namespace TextStyles
