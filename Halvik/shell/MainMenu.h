#pragma once

// The main application's menu bar, built in code: the application menu
// (About, updates, preferences, sign-in, the helper, quit), the main
// window's menus (time entries and timers, the view with its layouts,
// grouping modes and timeline, the date range) and the Help menu (help
// pages, the web site, support, the onboarding, the newsletter). Items send
// their actions through the responder chain to the AppDelegate or the main
// window's controller, which validate them.

#include <memory>

class Menu;

std::shared_ptr<Menu> makeMainMenu();
