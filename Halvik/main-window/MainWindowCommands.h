#pragma once

// The main window's menu commands that MainWindowController handles (the
// date presets, previous and next range, the timeline's zoom, selection and
// orientation, rules, time entries from activities, archived projects),
// their menu validation and the task-suggestions hint. The members are
// MainWindowController's, in MainWindowCommands.cpp; this header holds the
// pure rules they use.
//
// Main thread only.

#include "HalvikDatabase/values/ItemDurations.h"
#include "kits/DateRangePickerValue.h"

#include <QString>

#include <optional>

class QObject;

namespace MainWindowCommands {

// The value a date preset stands for, chosen by the sender's action: only a
// menu item with an action gives one (selectToday:, selectYesterday:,
// selectThisWeek:, selectThisMonth:, selectThisYear:, selectPastDays: with
// its tag at least 1), with `hourShift`.
std::optional<DateRangePickerValue> datePreset(QObject* sender, int hourShift);

// Whether the task-suggestions hint is offered for these durations: their
// unassigned time is known, the visible total reaches
// UnassignedAppearance::minimumTotalTimeToColorUnassignedItem and at most a
// fifth of it is unassigned (a total that is not a number never is).
bool shouldOfferTaskSuggestionsHint(const ItemDurations& durations, double totalVisibleDuration);

// The titles of the start/stop menu item.
QString startTimerMenuItemTitle();
QString stopTimerMenuItemTitle();

}  // namespace MainWindowCommands
