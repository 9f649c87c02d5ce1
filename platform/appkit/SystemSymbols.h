#pragma once

// Symbol images and the application's named images, all our own drawings
// (SVG files under resources/icons, compiled into the program).
//
// Symbols are template images: drawn in one colour, they take the palette's
// text colour when painted (the disabled text colour for a disabled icon,
// the highlighted text colour for a selected one), so they follow the light
// and dark palettes without a second drawing. Full-colour images (the
// application icon, "teams-large", integration logos) are painted as drawn.
//
// An unknown name gives no image (a null icon) and is logged once per name.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace SystemSymbols {

// The symbol or named image `name`, tinted from the application's palette at
// paint time (or always in `tint` when given). Null for an unknown name.
// `accessibilityDescription` becomes the icon's name where one is asked for.
QIcon image(const QString& name, const QString& accessibilityDescription = QString(),
            std::optional<QColor> tint = std::nullopt);

// Whether a drawing of that name exists.
bool exists(const QString& name);
// Whether it is a template (tinted) drawing rather than a full-colour one.
bool isTemplate(const QString& name);
// Every name with a drawing, sorted.
QStringList names();
// The drawing's resource path (":/icons/…svg"), empty when unknown.
QString resourcePath(const QString& name);

// The drawing rendered at `size` (device-independent pixels) in `color`
// (templates; full-colour drawings ignore it). Null for an unknown name.
QImage render(const QString& name, const QSize& size, const QColor& color, qreal devicePixelRatio = 1.0);

// `image` recoloured: every pixel takes `color`, keeping the pixel's alpha
// (times the colour's own alpha), in every mode and at every size and scale
// (half the alpha when disabled). A null image stays null; an invalid colour
// leaves the image as it is.
QIcon tinted(const QIcon& image, const QColor& color);

// The application's own icon (hicolor name "info.kestrova.Halvik2").
QIcon applicationIcon();
inline constexpr const char* applicationIconName = "info.kestrova.Halvik2";

// Tests: forget which unknown names were already logged; the number logged.
void resetForTesting();
int unknownNamesLoggedForTesting();

}  // namespace SystemSymbols

// Registers the "icon-set" screenshot (and "icon-set-dark"): every drawing
// with its name.
void registerIconScreenshots();

// The named image AppKit calls NSImageNameShareTemplate.
inline const QString NSImageNameShareTemplate = QStringLiteral("NSShareTemplate");
