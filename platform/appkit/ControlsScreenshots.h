#pragma once

// Registers the layout and control screenshots: "controls-gallery" (also
// "controls-gallery-dark") and "popover-edges" (a popover at each edge of
// an anchor, in a flipped and a not flipped view).
void registerControlsScreenshots();
