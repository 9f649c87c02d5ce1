#pragma once

// The Integrations pane: the integrations the user has set up, each with its
// status, an add/remove bar, and a detail area with the catalogue of kinds
// to add, the selected integration's configuration, the notice of one this
// version does not recognise, or a placeholder. It owns the interactor that
// holds the logic, is that interactor's view, and turns the integrations
// engine's notifications and the user's actions into interactor calls.
//
// Main thread only.

#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "preferences/IntegrationsPreferencesChildren.h"
#include "preferences/IntegrationsPreferencesInteractor.h"
#include "preferences/PreferencePaneBase.h"

// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>


class IntegrationsPreferencesViewController final : public PreferencePaneViewController, public DisplaysIntegrations {
    Q_OBJECT

public:
    IntegrationsPreferencesViewController();
    ~IntegrationsPreferencesViewController() override;

    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    // A named image of the application, not a symbol.
    QString iconName() const override { return QStringLiteral("integrationPreferences_template"); }

    // The maker's help page on this pane.
    std::optional<QUrl> helpURL;
    // Outlets (null until the view loads).
    QPointer<TextFieldWithLinkSupport> integrationExplanationLabel;
    QPointer<IntegrationsPreferencesListViewController> listViewController;
    QPointer<IntegrationsPreferencesDetailViewController> detailViewController;
    QPointer<IntegrationsPreferencesActionsViewController> actionsViewController;

    IntegrationsPreferencesInteractor* interactor() const { return m_interactor.get(); }
    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;

    // Actions.
    void addIntegration();
    void selectIntegration(QObject* sender);
    Responder* supplementalTargetForAction(const Selector& action, QObject* sender) override;

    // Opens the integration of that kind, or starts adding one.
    void selectOrAddIntegration(const IntegrationDescriptor& descriptor);
    // The same by raw value (an unknown raw value does nothing).
    void selectOrAddIntegration(const QString& integrationRawValue);
    // The raw value last asked for (diagnostics and tests).
    QString requestedIntegration() const { return m_requestedIntegration; }

    // DisplaysIntegrations
    void displayIntegrations(const std::vector<IntegrationsViewModel>& viewModels) override;
    void showBlueprints(const IntegrationBlueprints& blueprints) override;
    void showIntegration(const Integration& integration, const IntegrationDescriptor& descriptor,
                         const std::vector<IntegrationProject>& integrationProjects,
                         const IntegrationStatus& status) override;
    void showUnrecognizedIntegration(const Integration& integration) override;

    // The kinds the pane sets up itself, in this order.
    static std::vector<IntegrationDescriptor> builtInDescriptors();

private:
    // Another write (an undo, another window, another process) changed the
    // integrations: the rows, and a catalogue or a vanished integration's
    // detail, follow.
    void integrationsHolderChanged();

    rx::DisposeBag m_disposeBag;
    std::shared_ptr<IntegrationsPreferencesListViewController> m_list;
    std::shared_ptr<IntegrationsPreferencesActionsViewController> m_actions;
    std::shared_ptr<IntegrationsPreferencesDetailViewController> m_detail;
    std::shared_ptr<IntegrationsPreferencesInteractor> m_interactor;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    NotificationToken m_setupCompletionObserver;
    NotificationToken m_configurationChangeObserver;
    NotificationToken m_configurationErrorObserver;
    NotificationToken m_statusChangeObserver;
    QString m_requestedIntegration;
};

// Registers "preferences-integrations" (the pane as it opens on the demo
// profile), "-configure" (Screen Time's form), "-unrecognized" (the notice)
// and "integration-creation-sheet".
void registerIntegrationsPreferencesScreenshots();
