#pragma once

// Screenshots of the main window's time-entry popovers: adding a time entry
// for a span of today, and starting a timer.

void registerTimerScreenshots();
