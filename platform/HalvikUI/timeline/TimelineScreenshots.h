#pragma once

// The timeline's screenshots: a day of the demo profile lying across
// ("timeline-day-horizontal"), standing ("timeline-day-vertical"), and zoomed
// in with a selection, a highlight and a batch preview
// ("timeline-zoomed-selection").
void registerTimelineScreenshots();
