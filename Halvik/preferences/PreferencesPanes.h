#pragma once

// The eight panes of the preferences window, in toolbar order: General,
// Tracking, Advanced, Integrations, Calendar, Rule Order, Exclusions and
// Account. Each is a view controller that is also a `PreferencePane`
// (identifier "info.kestrova.Halvik2.preferences." + its suffix, a localised
// title, an icon made anew on every call).
//
// Panes whose contents come with their own features show their icon and
// title in a pane of the usual size until then.
//
// Main thread only.

#include "HalvikUI/StackedElementsViewController.h"
#include "appkit/AppKitTypes.h"
#include "appkit/ViewController.h"
#include "kits/PreferencesWindowController.h"
#include "preferences/AdvancedPreferencesViewController.h"
#include "preferences/CalendarPreferencesViewController.h"
#include "preferences/ExclusionsPreferencesViewController.h"
#include "preferences/GeneralPreferencesViewController.h"
#include "preferences/IntegrationsPreferencesViewController.h"
#include "preferences/MenuItemPreferencesViewController.h"
#include "preferences/PreferencePaneBase.h"
#include "preferences/ProjectRuleOrderViewController.h"
#include "preferences/SyncPreferencesController.h"

#include <QIcon>
#include <QString>

#include <memory>
#include <vector>

class PotentiallyMutableDatabase;
class SyncCoordinator;


// The size every pane asks for until it has content of its own.
inline constexpr QSize preferencesPaneDefaultSize{600, 340};

// A pane without content yet: its icon and its title, centred.
class EmptyPreferencesPaneController : public PreferencePaneViewController {
    Q_OBJECT

public:
    void loadView() override;
};






// The eight panes, in toolbar order, made from the shared database wrapper
// (the Rule Order and Exclusions panes get its database, the Account pane
// its sync coordinator; without a wrapper they get none).
std::vector<std::shared_ptr<ViewController>> makePreferencesPanes(SyncPreferencesControllerDelegate* syncDelegate);
