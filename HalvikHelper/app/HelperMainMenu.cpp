#include "app/HelperMainMenu.h"

#include "foundation/Localization.h"
#include "HalvikUI/TaskActivityQuickStartProvider.h"

namespace {
const std::vector<HelperMainMenu::PauseLength> kPauseLengths{
    {5 * 60, "5 Minutes"},
    {15 * 60, "15 Minutes"},
    {30 * 60, "30 Minutes"},
    {60 * 60, "1 Hour"},
    {2 * 60 * 60, "2 Hours"},
    {4 * 60 * 60, "4 Hours"},
};
}  // namespace

const std::vector<HelperMainMenu::PauseLength>& HelperMainMenu::pauseLengths() { return kPauseLengths; }

HelperMainMenu HelperMainMenu::build(Responder* target)
{
    HelperMainMenu result;
    result.statusMenu = Menu::make();
    Menu& menu = *result.statusMenu;

    auto add = [&](Menu& into, const QString& title, const Selector& action, const QString& key = {}) {
        auto item = MenuItem::make(title, action, key);
        item->setTarget(target);
        into.addItem(item);
        return item;
    };

    result.taskStatusMenuItem = add(menu, L("No Timer Running", "Status Menu: Placeholder of the running-timer item."),
                                    "showCurrentTaskInfo:");
    result.productivityScoreMenuItem =
        add(menu, L("Productivity Today", "Status Menu: Placeholder of the productivity item."), "totalTimeSpentToday:");
    menu.addItem(MenuItem::separatorItem());

    auto start = add(menu, L("Start Timer…", "Status Menu: Item that starts a timer."), "startTask:");
    start->setTag(TaskActivityQuickStartProvider::anchorTag);
    add(menu, L("Stop Timer", "Status Menu: Item that stops the running timer."), "stopTask:");
    add(menu, L("Edit Running Timer…", "Status Menu: Item that edits the running or latest timer."),
        "editRunningOrLatestTask:");
    menu.addItem(MenuItem::separatorItem());

    add(menu, L("Pause until Tomorrow", "Status Menu: Item that pauses tracking until tomorrow."), "toggleTracking:");
    auto container =
        add(menu, L("Pause App Tracking for…", "Status Menu: Item that opens the pause lengths."), "pauseTrackingForContainer:");
    result.pauseMenu = Menu::make(container->title());
    for (const auto& length : pauseLengths()) {
        auto item = add(*result.pauseMenu, L(length.title, "Status Menu: A pause length."), "pauseTrackingFor:");
        item->setTag(length.seconds);
    }
    container->setSubmenu(result.pauseMenu);
    menu.addItem(MenuItem::separatorItem());

    add(menu, L("Open Halvik", "Status Menu: Item that opens the main application."), "startMainApplication:");
    add(menu, L("Launch at Login", "Status Menu: Item that switches launch at login."), "toggleAutomaticLaunch:");
    add(menu, L("Ask What I Did After Idle Time", "Status Menu: Item that switches the question after idle time."),
        "toggleAskAfterIdle:");
    result.syncStatusMenuItem = add(menu, L("Sync Status", "Status Menu: Placeholder of the sync status item."), "syncStatus:");
    result.syncStatusMenuItem->setHidden(true);
    menu.addItem(MenuItem::separatorItem());

    add(menu, L("Relaunch Tracker", "Status Menu: Item that restarts the tracker app."), "relaunch:");
    add(menu, L("Quit Halvik Tracker", "Status Menu: Item that quits the tracker app."), "askToQuit:", QStringLiteral("q"));
    return result;
}
