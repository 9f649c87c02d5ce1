#pragma once

// The helper's status menu, built in code: its items in order, their
// actions (sent to the delegate), their tags and the three information
// items the delegate fills.
//
//   Current timer                       showCurrentTaskInfo:     (taskStatusMenuItem)
//   Productivity today                  totalTimeSpentToday:     (productivityScoreMenuItem)
//   ─────
//   Start Timer…                        startTask:               tag anchorTag (quick-start items follow)
//   Stop Timer                          stopTask:
//   Edit Running Timer…                 editRunningOrLatestTask:
//   ─────
//   Pause until Tomorrow                toggleTracking:
//   Pause App Tracking for… ▸           pauseTrackingForContainer:
//       5, 15, 30 minutes, 1, 2, 4 hours  pauseTrackingFor:      tag = the pause in seconds
//   ─────
//   Open Halvik                         startMainApplication:
//   Launch at Login                     toggleAutomaticLaunch:
//   Ask What I Did After Idle Time      toggleAskAfterIdle:
//   Sync Status                         syncStatus:              (syncStatusMenuItem, hidden at first)
//   ─────
//   Relaunch Tracker                    relaunch:
//   Quit Halvik Tracker                 askToQuit:               ⌘Q

#include "appkit/Menu.h"

#include <memory>
#include <vector>

struct HelperMainMenu {
    struct PauseLength {
        std::int64_t seconds;
        const char* title;  // localisation key
    };
    // The pause lengths offered in the pause submenu, shortest first.
    static const std::vector<PauseLength>& pauseLengths();

    std::shared_ptr<Menu> statusMenu;
    std::shared_ptr<Menu> pauseMenu;
    std::shared_ptr<MenuItem> productivityScoreMenuItem;
    std::shared_ptr<MenuItem> syncStatusMenuItem;
    std::shared_ptr<MenuItem> taskStatusMenuItem;

    // Builds the menu with every action sent to `target` (held weakly).
    static HelperMainMenu build(Responder* target);
};
