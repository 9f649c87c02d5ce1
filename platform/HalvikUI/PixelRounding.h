#pragma once

// CGFloat.pixelRounding(_:direction:): a length in points moved onto the
// device-pixel grid of a screen with the given backing scale factor (2: half
// points). Without a scale (a view in no window, or a window on no screen),
// or with a scale that is not a positive finite number, the length is
// rounded to whole points. Values that are not finite come back unchanged.
//
// The first direction, and the default, rounds down: lengths that share a
// total (cells of one row) then never add up to more than that total.

#include <optional>

enum class PixelRoundingDirection {
    down,
    up,
    toNearestOrAwayFromZero,  // schoolbook rounding: halves away from zero
    toNearestOrEven,
    towardZero,
    awayFromZero,
};

double pixelRounding(double value, std::optional<double> scale,
                     PixelRoundingDirection direction = PixelRoundingDirection::down);
