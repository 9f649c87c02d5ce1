#include "shell/MainMenu.h"

#include "appkit/Menu.h"
#include "foundation/Localization.h"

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
