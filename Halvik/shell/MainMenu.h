#pragma once

// The main application's menu bar, built in code: the application menu
// (About, updates, preferences, sign-in, the helper, quit) and the Help
// menu (help pages, the web site, support, the onboarding, the newsletter).
// Items send their actions through the responder chain to the AppDelegate,
// which validates them.

#include <memory>

class Menu;

std::shared_ptr<Menu> makeMainMenu();
