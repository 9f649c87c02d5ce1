#pragma once

// The Calendar and Account panes in the screenshot mode: the Calendar pane
// without access and with the demo calendars, the Account pane signed out
// (as every user sees it) and signed in on a scripted sync service.

#include <QString>

void registerCalendarAndAccountScreenshots();
