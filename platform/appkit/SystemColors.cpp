#include "appkit/SystemColors.h"

#include <QGuiApplication>

namespace {

QPalette palette() { return QGuiApplication::palette(); }
bool dark() { return SystemColors::isDark(palette()); }

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor hue(QRgb light, QRgb darkValue) { return QColor::fromRgb(dark() ? darkValue : light); }

}  // namespace

namespace SystemColors {

bool isDark(const QPalette& p)
{
    return p.color(QPalette::Window).lightnessF() < p.color(QPalette::WindowText).lightnessF();
}

QColor labelColor() { return palette().color(QPalette::Active, QPalette::WindowText); }
QColor secondaryLabelColor() { return withAlpha(labelColor(), dark() ? 0.55 : 0.5); }
QColor tertiaryLabelColor() { return withAlpha(labelColor(), 0.26); }
QColor quaternaryLabelColor() { return withAlpha(labelColor(), dark() ? 0.1 : 0.1); }
QColor textColor() { return palette().color(QPalette::Active, QPalette::Text); }
QColor placeholderTextColor() { return palette().color(QPalette::Active, QPalette::PlaceholderText); }
QColor linkColor() { return palette().color(QPalette::Active, QPalette::Link); }
QColor separatorColor() { return withAlpha(labelColor(), dark() ? 0.15 : 0.1); }
QColor gridColor() { return dark() ? QColor(0x1a, 0x1a, 0x1a) : QColor(0xe6, 0xe6, 0xe6); }
QColor windowBackgroundColor() { return palette().color(QPalette::Active, QPalette::Window); }
QColor controlBackgroundColor() { return palette().color(QPalette::Active, QPalette::Base); }
QColor underPageBackgroundColor() { return palette().color(QPalette::Active, QPalette::Mid); }
QColor controlAccentColor() { return palette().color(QPalette::Active, QPalette::Highlight); }
QColor selectedContentBackgroundColor() { return controlAccentColor(); }
QColor unemphasizedSelectedContentBackgroundColor() { return dark() ? QColor(0x46, 0x46, 0x46) : QColor(0xdc, 0xdc, 0xdc); }
QColor selectedTextColor() { return palette().color(QPalette::Active, QPalette::HighlightedText); }
QColor alternatingContentBackgroundColor() { return palette().color(QPalette::Active, QPalette::AlternateBase); }
QColor controlColor() { return palette().color(QPalette::Active, QPalette::Button); }
QColor disabledControlTextColor() { return palette().color(QPalette::Disabled, QPalette::ButtonText); }

QColor systemRedColor() { return hue(qRgb(0xff, 0x3b, 0x30), qRgb(0xff, 0x45, 0x3a)); }
QColor systemOrangeColor() { return hue(qRgb(0xff, 0x95, 0x00), qRgb(0xff, 0x9f, 0x0a)); }
QColor systemYellowColor() { return hue(qRgb(0xff, 0xcc, 0x00), qRgb(0xff, 0xd6, 0x0a)); }
QColor systemGreenColor() { return hue(qRgb(0x28, 0xcd, 0x41), qRgb(0x32, 0xd7, 0x4b)); }
QColor systemTealColor() { return hue(qRgb(0x59, 0xad, 0xc4), qRgb(0x6a, 0xc4, 0xdc)); }
QColor systemBlueColor() { return hue(qRgb(0x00, 0x7a, 0xff), qRgb(0x0a, 0x84, 0xff)); }
QColor systemPurpleColor() { return hue(qRgb(0xaf, 0x52, 0xde), qRgb(0xbf, 0x5a, 0xf2)); }
QColor systemPinkColor() { return hue(qRgb(0xff, 0x2d, 0x55), qRgb(0xff, 0x37, 0x5f)); }
QColor systemGrayColor() { return hue(qRgb(0x8e, 0x8e, 0x93), qRgb(0x98, 0x98, 0x9d)); }

}  // namespace SystemColors

namespace TextStyles {

double systemFontSize()
{
    const QFont f = QGuiApplication::font();
    return f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
}

double smallSystemFontSize() { return systemFontSize() * 0.85; }

QFont systemFont(double pointSize, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}

QFont monospacedDigitSystemFont(double pointSize, QFont::Weight weight)
{
    // Qt 6.4 cannot ask for tabular figures; the system font's digits are
    // of equal width in the common desktop fonts.
    return systemFont(pointSize, weight);
}

QFont font(TextStyle style)
{
    const double body = systemFontSize();
    switch (style) {
    case TextStyle::largeTitle: return systemFont(body * 2.0);
    case TextStyle::title1: return systemFont(body * 1.7);
    case TextStyle::title2: return systemFont(body * 1.3);
    case TextStyle::title3: return systemFont(body * 1.15);
    case TextStyle::headline: return systemFont(body, QFont::Bold);
    case TextStyle::subheadline: return systemFont(body * 0.85);
    case TextStyle::body: return systemFont(body);
    case TextStyle::callout: return systemFont(body * 0.92);
    case TextStyle::footnote: return systemFont(body * 0.77);
    case TextStyle::caption1: return systemFont(body * 0.77);
    case TextStyle::caption2: return systemFont(body * 0.75);
    }
    return systemFont(body);
}

}  // namespace TextStyles
