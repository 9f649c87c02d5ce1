#pragma once

// The logic of the Integrations pane over the database and the integrations
// engine: the rows of the list with their statuses, the catalogue of kinds
// that can be added (blueprints), opening one integration's configuration,
// deleting integrations, and applying the writes the engine hands back.
// It talks to its view (the pane) through `DisplaysIntegrations`, held
// weakly, and keeps no state besides its four fields: every list is
// computed anew from the database's current integrations holder.
//
// Main thread only.

#include "HalvikDatabase/HalvikDatabase.h"
#include "HalvikIntegrations/HalvikIntegrations.h"
#include "appkit/AppKitTypes.h"
#include "foundation/Scheduler.h"
#include "preferences/IntegrationsPreferencesModels.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DisplaysIntegrations {
public:
    virtual ~DisplaysIntegrations() = default;
    virtual void displayIntegrations(const std::vector<IntegrationsViewModel>& viewModels) = 0;
    virtual void showBlueprints(const IntegrationBlueprints& blueprints) = 0;
    virtual void showIntegration(const Integration& integration, const IntegrationDescriptor& descriptor,
                                 const std::vector<IntegrationProject>& integrationProjects,
                                 const IntegrationStatus& status) = 0;
    virtual void showUnrecognizedIntegration(const Integration& integration) = 0;

    std::weak_ptr<const void> displaysIntegrationsLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

class IntegrationsPreferencesInteractor {
public:
    // `clock` must outlive the interactor (the installed scheduler's).
    IntegrationsPreferencesInteractor(DisplaysIntegrations* view, std::shared_ptr<PotentiallyMutableDatabase> db,
                                      Clock& clock, std::vector<IntegrationDescriptor> allDescriptors);

    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }
    const std::vector<IntegrationDescriptor>& allDescriptors() const { return m_allDescriptors; }
    DisplaysIntegrations* view() const { return m_view.get(); }

    // The listed and the other integrations of the current holder; none
    // without a holder.
    std::optional<std::vector<Integration>> integrations() const;
    std::optional<std::vector<Integration>> otherIntegrations() const;
    // One entry per descriptor, sorted by title, then the web catalogue.
    IntegrationBlueprints blueprints() const;
    // What the catalogue offers for one kind.
    MacManagedIntegrationBlueprint::Action action(const IntegrationDescriptor& descriptor,
                                                  const std::vector<Integration>& integrations,
                                                  const std::vector<Integration>& otherIntegrations) const;
    // A row's status.
    static IntegrationsViewModel::Status status(const Integration& integration);

    void displayIntegrations(const std::vector<Integration>& integrations);
    void reloadIntegrations();
    void showBlueprints(const IntegrationBlueprints& blueprints);
    void showIntegration(std::optional<Identifier<Integration>> identifier);
    void deleteIntegration(Identifier<Integration> identifier);
    void applyMutations(const std::vector<AnyEntityMutation>& mutations);

    // Tests: how an integration's projects are read (none: from the
    // database).
    using ProjectFetcher = std::function<std::vector<IntegrationProject>(
        const Database& db, Identifier<Integration> integrationID, bool skippingHidden)>;
    void setProjectFetcherForTesting(ProjectFetcher fetcher) { m_projectFetcher = std::move(fetcher); }
    // Tests: the updater a new integration is brought up to date with (none:
    // the engine's own).
    using UpdaterFactory = std::function<std::unique_ptr<IntegrationsUpdater>(HalvikIntegrationsDatabaseAdapter adapter)>;
    void setUpdaterFactoryForTesting(UpdaterFactory factory) { m_updaterFactory = std::move(factory); }

private:
    WeakRef<DisplaysIntegrations> m_view;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    Clock& m_clock;
    std::vector<IntegrationDescriptor> m_allDescriptors;
    ProjectFetcher m_projectFetcher;
    UpdaterFactory m_updaterFactory;
};
