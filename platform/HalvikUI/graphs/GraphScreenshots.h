#pragma once

// The chart gallery, from the demo profile's recorded time:
// "chart-stacked-week-projects", "chart-stacked-year-days",
// "chart-productivity-large", "chart-average-hours",
// "chart-productivity-weekdays", "chart-pie-apps",
// "chart-pie-projects-legend", "chart-no-data", "chart-overlay-bar" and
// "chart-overlay-pie".
void registerChartScreenshots();
