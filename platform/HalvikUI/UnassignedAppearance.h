#pragma once

// How the main window shows time that no project holds.

class UnassignedAppearance {
public:
    // The unassigned item is coloured (and the hint about it offered) only
    // once the visible time reaches this many seconds.
    static constexpr double minimumTotalTimeToColorUnassignedItem = 1800;
};
