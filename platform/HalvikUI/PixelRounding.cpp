#include "HalvikUI/PixelRounding.h"

#include <cmath>

double pixelRounding(double value, std::optional<double> scale, PixelRoundingDirection direction)
{
    if (!std::isfinite(value)) return value;
    const double s = (scale && std::isfinite(*scale) && *scale > 0) ? *scale : 1.0;
    const double pixels = value * s;
    if (!std::isfinite(pixels)) return value;
    double rounded = pixels;
    switch (direction) {
    case PixelRoundingDirection::toNearestOrAwayFromZero: rounded = std::round(pixels); break;
    case PixelRoundingDirection::toNearestOrEven: rounded = std::nearbyint(pixels); break;  // default mode: to even
    case PixelRoundingDirection::up: rounded = std::ceil(pixels); break;
    case PixelRoundingDirection::down: rounded = std::floor(pixels); break;
    case PixelRoundingDirection::towardZero: rounded = std::trunc(pixels); break;
    case PixelRoundingDirection::awayFromZero: rounded = pixels < 0 ? std::floor(pixels) : std::ceil(pixels); break;
    }
    return rounded / s;
}
