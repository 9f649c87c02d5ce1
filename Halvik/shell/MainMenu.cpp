#include "shell/MainMenu.h"

#include "appkit/Menu.h"
#include "foundation/Localization.h"
#include "HalvikUI/activitylists/GroupingModes.h"

namespace {

// The main window's commands: time entries and timers, the window's views
// and the date range. Their receiver is the main window's controller, which
// validates them (titles, states and the timer's key equivalent included).
void addMainWindowMenus(Menu& menu)
{
    auto entries = std::make_shared<Menu>(L("Time Entries", "Main Menu: Title of the menu with the timer and time-entry commands."));
    entries->addItemWithTitle(L("Add Time Entry…", "Main Menu: Item that adds a time entry."), Selector("addTaskActivity:"),
                              QStringLiteral("n"));
    // Its title and key equivalent follow the timer (validation).
    entries->addItemWithTitle(L("Start Timer…", "Main Window: Title of the menu item that lets the user start a timer."),
                              Selector("startOrStopTaskActivity:"));
    entries->addItemWithTitle(L("Switch Timer…", "Main Menu: Item that starts another timer in place of the running one."),
                              Selector("switchTaskActivity:"));
    entries->addItemWithTitle(L("Edit Current Time Entry…", "Main Menu: Item that edits the running or latest time entry."),
                              Selector("editLatestTaskActivity:"), QStringLiteral("e"));
    entries->addItem(MenuItem::separatorItem());
    entries->addItemWithTitle(L("Create Time Entries from All Activities…",
                                "Main Menu: Item that creates time entries from every activity shown."),
                              Selector("createTasksFromAllActivities:"));
    entries->addItemWithTitle(L("Reapply All Rules", "Main Menu: Item that applies the project rules again to the activities shown."),
                              Selector("reapplyAllRules:"));
    entries->addItem(MenuItem::separatorItem());
    entries->addItemWithTitle(L("New Project", "Main Menu: Item that creates a project."), Selector("addProject:"),
                              QStringLiteral("N"));
    entries->addItemWithTitle(L("Show Archived Projects", "Main Menu: Item that shows or hides the archived projects."),
                              Selector("toggleArchivedProjectVisibilityGlobally:"));
    menu.addItemWithTitle(entries->title())->setSubmenu(entries);

    auto view = std::make_shared<Menu>(L("View", "Main Menu: Title of the View menu."));
    const QString layoutTitles[] = {
        L("Activities", "Layout: Details: Title for the Details section."),
        L("Stats", "Layout: Overview: Title for the screen that shows various statistics about how the user uses their computer."),
        L("Reports", "Layout: Reports: Title for the Reports section."),
        L("Teams", "Layout: Teams: Title for the Teams section."),
    };
    for (int tag = 0; tag < 4; ++tag) {
        auto item = view->addItemWithTitle(layoutTitles[tag], Selector("selectMainWindowTab:"), QString::number(tag + 1));
        item->setTag(tag);
        // The Teams item shows once validation finds its layout.
        if (tag == 3) item->setHidden(true);
    }
    view->addItem(MenuItem::separatorItem());
    // The Details layout's grouping modes, in its segment's order.
    const QString modeTitles[] = {UnifiedGrouping().title(), SplitGrouping().title(), ChronologicalGrouping().title()};
    for (int mode = 0; mode < 3; ++mode)
        view->addItemWithTitle(modeTitles[mode], Selector("selectDetailLayoutWithMode:"))->setTag(mode);
    view->addItem(MenuItem::separatorItem());
    view->addItemWithTitle(L("Zoom In", "Main Menu: Item that zooms into the timeline."), Selector("zoomTimelineIn:"),
                           QStringLiteral("+"));
    view->addItemWithTitle(L("Zoom Out", "Main Menu: Item that zooms out of the timeline."), Selector("zoomTimelineOut:"),
                           QStringLiteral("-"));
    view->addItemWithTitle(L("Clear Timeline Selection", "Main Menu: Item that clears the timeline's selection."),
                           Selector("clearTimelineSelection:"));
    view->addItemWithTitle(L("Switch Timeline Orientation", "Main Menu: Item that switches the timeline between horizontal and vertical."),
                           Selector("toggleTimelineOrientation:"));
    view->addItem(MenuItem::separatorItem());
    view->addItemWithTitle(L("Show Filters", "Main Menu: Item that opens the filter list."), Selector("showFilters:"),
                           QStringLiteral("L"));
    view->addItemWithTitle(L("Search", "Main Menu: Item that puts the focus into the search field."), Selector("search:"),
                           QStringLiteral("f"));
    menu.addItemWithTitle(view->title())->setSubmenu(view);

    auto dates = std::make_shared<Menu>(L("Date", "Main Menu: Title of the menu that chooses the date range."));
    dates->addItemWithTitle(L("Today", "Main Menu: Item that shows today."), Selector("selectToday:"), QStringLiteral("t"));
    dates->addItemWithTitle(L("Yesterday", "Main Menu: Item that shows yesterday."), Selector("selectYesterday:"),
                            QStringLiteral("y"));
    dates->addItemWithTitle(L("This Week", "Main Menu: Item that shows the current week."), Selector("selectThisWeek:"));
    dates->addItemWithTitle(L("This Month", "Main Menu: Item that shows the current month."), Selector("selectThisMonth:"));
    dates->addItemWithTitle(L("This Year", "Main Menu: Item that shows the current year."), Selector("selectThisYear:"));
    dates->addItemWithTitle(L("Past 7 Days", "Main Menu: Item that shows the last seven days."), Selector("selectPastDays:"))
        ->setTag(7);
    dates->addItemWithTitle(L("Past 30 Days", "Main Menu: Item that shows the last thirty days."), Selector("selectPastDays:"))
        ->setTag(30);
    dates->addItem(MenuItem::separatorItem());
    dates->addItemWithTitle(L("Previous Range", "Main Menu: Item that moves the date range one step back."),
                            Selector("selectPreviousDateRange:"), QStringLiteral("["));
    dates->addItemWithTitle(L("Next Range", "Main Menu: Item that moves the date range one step forward."),
                            Selector("selectNextDateRange:"), QStringLiteral("]"));
    dates->addItemWithTitle(L("Custom Range…", "Main Menu: Item that opens the expanded date-range picker."),
                            Selector("selectCustomDateRange:"), QStringLiteral("d"));
    menu.addItemWithTitle(dates->title())->setSubmenu(dates);
}

}  // namespace

std::shared_ptr<Menu> makeMainMenu()
{
    auto menu = std::make_shared<Menu>(QStringLiteral("Main Menu"));

    auto application = std::make_shared<Menu>(QStringLiteral("Halvik"));
    application->addItemWithTitle(L("About Halvik", "Main Menu: Item that opens the About window."), Selector("showAboutPanel:"));
    application->addItemWithTitle(L("Check for Updates…", "Main Menu: Item that checks for a new version."), Selector("checkForUpdates:"));
    application->addItem(MenuItem::separatorItem());
    application->addItemWithTitle(L("Preferences…", "Main Menu: Item that opens the preferences window."), Selector("showPreferences:"),
                                  QStringLiteral(","));
    application->addItemWithTitle(L("Sign In…", "Main Menu: Item that opens the sync sign-in form."), Selector("showSyncLoginForm:"));
    application->addItemWithTitle(L("Start Tracking Helper", "Main Menu: Item that starts the tracking helper."), Selector("startHelper:"));
    application->addItem(MenuItem::separatorItem());
    application->addItemWithTitle(L("Quit Halvik", "Main Menu: Item that quits the application."), Selector("terminate:"),
                                  QStringLiteral("q"));
    menu->addItemWithTitle(QStringLiteral("Halvik"))->setSubmenu(application);

    addMainWindowMenus(*menu);

    auto help = std::make_shared<Menu>(L("Help", "Main Menu: Title of the Help menu."));
    help->addItemWithTitle(L("Halvik Help", "Main Menu: Item that opens the help pages."), Selector("showHelp:"), QStringLiteral("?"));
    help->addItemWithTitle(L("Quick Start Guide", "Main Menu: Item that opens the quick-start guide."), Selector("showQuickStartGuide:"));
    help->addItemWithTitle(L("Show Onboarding", "Main Menu: Item that opens the onboarding window."), Selector("showOnboarding:"));
    help->addItem(MenuItem::separatorItem());
    help->addItemWithTitle(L("Web App Help", "Main Menu: Item that opens the web app's help."), Selector("showWebAppHelp:"));
    help->addItemWithTitle(L("Web API Help", "Main Menu: Item that opens the web API's help."), Selector("showWebAPIHelp:"));
    help->addItemWithTitle(L("Using Zapier with the Web App", "Main Menu: Item that opens the help on Zapier."), Selector("showZapierHelp:"));
    help->addItem(MenuItem::separatorItem());
    help->addItemWithTitle(L("Halvik Website", "Main Menu: Item that opens the maker's web site."), Selector("openWebsite:"));
    help->addItemWithTitle(L("Sign Up for the Newsletter…", "Main Menu: Item that opens the newsletter page."),
                           Selector("showNewsletterSignupForm:"));
    help->addItemWithTitle(L("Contact Support…", "Main Menu: Item that composes a support request."), Selector("contactSupport:"));
    menu->addItemWithTitle(L("Help", "Main Menu: Title of the Help menu."))->setSubmenu(help);
    return menu;
}
