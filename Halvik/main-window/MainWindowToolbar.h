#pragma once

// The main window's toolbar pieces that start, stop and add time entries,
// and the filter button: how the two timer buttons look for the running
// timer, the usage events their actions log, and the alert shown when the
// tracker is not running.
//
// The actions themselves are MainWindowController's (addTaskActivity(...),
// startTaskActivity(...), stopTaskActivity(...), showFilters(...), ...);
// they live in MainWindowToolbar.cpp beside these helpers.
//
// Main thread only.

#include "HalvikUI/OngoingTaskActivityManager.h"
#include "appkit/AppKitTypes.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

class Alert;
class MainWindowController;

namespace MainWindowToolbar {

// Preference keys (MainAppPreferences).
inline const QString colorStopTimerItemForCurrentTimerProjectKey =
    QStringLiteral("MainWindowController_colorStopTimerItemForCurrentTimerProject");

// The Option key in the current event's modifier flags.
inline constexpr std::uint64_t optionKeyModifierFlag = 0x80000;

// The symbols of the two timer buttons.
inline const QString addSymbolName = QStringLiteral("clock.badge.plus");
inline const QString startSymbolName = QStringLiteral("clock.badge.play");
inline const QString stopSymbolName = QStringLiteral("clock.badge.stop");

// How the start/stop button shows the timer: a pure function of the running
// timer (with its project) and the two settings.
struct TimerButtonAppearance {
    bool running = false;
    QString symbolName;
    // The stop image in the running timer's project colour, when asked for.
    std::optional<QColor> tint;
    // The full text ("Start Timer", "Stop 'Title'", "Stop Timer"): the
    // button's tool tip always, its title unless labels are hidden.
    QString text;
    QString title;
    bool imageOnly = false;
    // `startTaskActivity:` or `stopTaskActivity:`.
    Selector action;

    friend bool operator==(const TimerButtonAppearance&, const TimerButtonAppearance&) = default;
};
TimerButtonAppearance timerButtonAppearance(const std::optional<OngoingTaskActivityInfo>& running,
                                            bool hideToolbarButtonLabels, bool colorForCurrentTimerProject);

// "MainWindowController_hideToolbarButtonLabels", absent: false.
bool hideToolbarButtonLabels();
// "MainWindowController_colorStopTimerItemForCurrentTimerProject", absent:
// the helper's colorStatusItemForCurrentTaskProject.
bool colorStopTimerItemForCurrentTimerProject();

// The suffix a sender chooses for an action's usage event: a Button first,
// then a MenuItem, else the plain one; the event is "MainWindowController."
// followed by the suffix.
enum class SenderKind { button, menuItem, other };
SenderKind senderKind(QObject* sender);
QString addTaskActivityEventName(QObject* sender);
QString startTaskActivityEventName(QObject* sender);

// The alert that asks the user to start the tracker first.
QString trackerNotRunningMessage();
QString trackerNotRunningInformativeText();
std::shared_ptr<Alert> makeTrackerNotRunningAlert();

// Makes the toolbar's add, start/stop and filter items with their buttons
// for a controller the storyboard builds (outlets, targets, actions).
void installTimerAndFilterItems(MainWindowController& controller);

}  // namespace MainWindowToolbar

// Registers "tracker-not-running-alert".
void registerMainWindowToolbarScreenshots();
