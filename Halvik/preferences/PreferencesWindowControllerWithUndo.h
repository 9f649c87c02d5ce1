#pragma once

// The preferences window's controller: undo in the window goes to the
// database's undo manager (the one the main window uses), none without a
// shared database.
//
// Main thread only.

#include "kits/PreferencesWindowController.h"

#include <memory>
#include <vector>

class PreferencesWindowControllerWithUndo : public PreferencesWindowController {
    Q_OBJECT

public:
    using PreferencesWindowController::PreferencesWindowController;

    UndoManager* windowWillReturnUndoManager(Window& window) override;

    // Made as the application shows it: the controller as its window's
    // delegate, the preference toolbar style, the toolbar items not centred,
    // the given panes.
    static std::shared_ptr<PreferencesWindowControllerWithUndo> makeConfigured(
        std::vector<std::shared_ptr<ViewController>> panes);
};

// Registers "preferences-window-empty" (the window with its eight panes, the
// first one active; also dark), the window on each filled pane
// ("preferences-general", "-tracking", "-advanced", "-exclusions",
// "-rule-order", "-rule-order-team"; General and Rule Order also dark) and
// "preferences-panes" (each pane at half size).
void registerPreferencesScreenshots();
