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
#include "preferences/ExclusionsPreferencesViewController.h"
#include "preferences/GeneralPreferencesViewController.h"
#include "preferences/MenuItemPreferencesViewController.h"
#include "preferences/PreferencePaneBase.h"
#include "preferences/ProjectRuleOrderViewController.h"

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




class IntegrationsPreferencesViewController final : public EmptyPreferencesPaneController {
    Q_OBJECT

public:
    IntegrationsPreferencesViewController();
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    // A named image of the application, not a symbol.
    QString iconName() const override { return QStringLiteral("integrationPreferences_template"); }

    // Selects the integration of that kind, or starts adding one (the pane
    // keeps the request until its list exists).
    void selectOrAddIntegration(const QString& integrationRawValue) { m_requestedIntegration = integrationRawValue; }
    QString requestedIntegration() const { return m_requestedIntegration; }

private:
    QString m_requestedIntegration;
};

class CalendarPreferencesViewController final : public StackedElementsViewController, public PreferencePane {
    Q_OBJECT

public:
    CalendarPreferencesViewController();
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QIcon toolbarItemImage() const override;
};



// Asked by the Account pane to show the sign-in form.
class SyncPreferencesControllerDelegate {
public:
    virtual ~SyncPreferencesControllerDelegate() = default;
    virtual void showSyncLoginForm(const QString& analyticsContext) = 0;

    std::weak_ptr<const void> syncPreferencesDelegateLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

class SyncPreferencesController final : public StackedElementsViewController, public PreferencePane {
    Q_OBJECT

public:
    // `syncCoordinator` must outlive the pane (the shared wrapper's); the
    // delegate is held weakly.
    SyncPreferencesController(SyncCoordinator* syncCoordinator, SyncPreferencesControllerDelegate* delegate);
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QIcon toolbarItemImage() const override;

    SyncCoordinator* syncCoordinator() const { return m_syncCoordinator; }
    SyncPreferencesControllerDelegate* delegate() const { return m_delegate.get(); }

private:
    SyncCoordinator* m_syncCoordinator;
    WeakRef<SyncPreferencesControllerDelegate> m_delegate;
};

// The eight panes, in toolbar order, made from the shared database wrapper
// (the Rule Order and Exclusions panes get its database, the Account pane
// its sync coordinator; without a wrapper they get none).
std::vector<std::shared_ptr<ViewController>> makePreferencesPanes(SyncPreferencesControllerDelegate* syncDelegate);
