#pragma once

// Registers "main-window-details" (light and dark), "main-window-vertical-timeline",
// "main-window-week-explainer" and "main-window-no-data": the main window over
// the demo profile with today under each timeline orientation, the current
// week, and a day without data.
void registerMainWindowContentScreenshots();
