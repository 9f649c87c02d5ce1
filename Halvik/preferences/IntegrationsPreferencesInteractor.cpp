#include "preferences/IntegrationsPreferencesInteractor.h"

#include "HalvikDatabase/values/DateRange.h"
#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikUI/IntegrationViews.h"
#include "appkit/ErrorLogger.h"

#include <algorithm>
#include <set>

namespace {
// The file the interactor's writes and errors name.
const QString kSourceFile = QStringLiteral("IntegrationsPreferencesInteractor.cpp");

std::vector<Integration> valuesOf(const std::unordered_map<Identifier<Integration>, Integration>& map)
{
    std::vector<Integration> result;
    result.reserve(map.size());
    for (const auto& [id, integration] : map) result.push_back(integration);
    return result;
}

std::set<Identifier<Integration>> identifiersOf(const std::optional<std::vector<Integration>>& integrations)
{
    std::set<Identifier<Integration>> ids;
    if (integrations)
        for (const Integration& integration : *integrations) ids.insert(integration.id);
    return ids;
}
}  // namespace

IntegrationsPreferencesInteractor::IntegrationsPreferencesInteractor(DisplaysIntegrations* view,
                                                                     std::shared_ptr<PotentiallyMutableDatabase> db,
                                                                     Clock& clock,
                                                                     std::vector<IntegrationDescriptor> allDescriptors)
    : m_view(view, view ? view->displaysIntegrationsLifetime() : std::weak_ptr<const void>())
    , m_db(std::move(db))
    , m_clock(clock)
    , m_allDescriptors(std::move(allDescriptors))
{
}

std::optional<std::vector<Integration>> IntegrationsPreferencesInteractor::integrations() const
{
    const auto holder = m_db ? m_db->integrationsHolder().value() : nullptr;
    if (!holder) return std::nullopt;
    return valuesOf(holder->integrationsByID);
}

std::optional<std::vector<Integration>> IntegrationsPreferencesInteractor::otherIntegrations() const
{
    const auto holder = m_db ? m_db->integrationsHolder().value() : nullptr;
    if (!holder) return std::nullopt;
    return valuesOf(holder->otherIntegrationsByID);
}

MacManagedIntegrationBlueprint::Action IntegrationsPreferencesInteractor::action(
    const IntegrationDescriptor& descriptor, const std::vector<Integration>& listed,
    const std::vector<Integration>& others) const
{
    using Action = MacManagedIntegrationBlueprint::Action;
    if (descriptor.unmetOSVersion()) return Action::unavailable(Action::UnavailabilityReason::requiresNewerOSVersion);
    const auto metadata = descriptor.metadata();
    if (!metadata.isSingleInstance) return Action::add();
    for (const Integration& integration : listed)
        if (integration.matchingIdentifier == metadata.matchingIdentifier) return Action::configure(integration.id);
    for (const Integration& integration : others) {
        if (integration.matchingIdentifier != metadata.matchingIdentifier) continue;
        return integration.isOutdated ? Action::unavailable(Action::UnavailabilityReason::requiresNewerHalvikVersion)
                                      : Action::add();
    }
    return Action::add();
}

IntegrationBlueprints IntegrationsPreferencesInteractor::blueprints() const
{
    const std::vector<Integration> listed = integrations().value_or(std::vector<Integration>());
    const std::vector<Integration> others = otherIntegrations().value_or(std::vector<Integration>());
    std::vector<IntegrationDescriptor> descriptors = m_allDescriptors;
    std::stable_sort(descriptors.begin(), descriptors.end(), [](const IntegrationDescriptor& a, const IntegrationDescriptor& b) {
        return a.metadata().title < b.metadata().title;
    });
    IntegrationBlueprints result;
    for (const IntegrationDescriptor& descriptor : descriptors)
        result.push_back(std::make_shared<MacManagedIntegrationBlueprint>(descriptor, action(descriptor, listed, others)));
    for (auto& web : WebManagedIntegrationBlueprint::catalogue()) result.push_back(std::move(web));
    return result;
}

IntegrationsViewModel::Status IntegrationsPreferencesInteractor::status(const Integration& integration)
{
    using Status = IntegrationsViewModel::Status;
    if (const auto descriptor = IntegrationDescriptor::fromRawValue(integration.descriptorIdentifier)) {
        if (const auto version = descriptor->unmetOSVersion()) return Status::requiresMacOSUpdate(*version);
        return IntegrationServiceLocator::defaultLocator().permissionService().arePermissionsGranted(*descriptor)
                   ? Status::functional()
                   : Status::permissionMissing();
    }
    return integration.webAppURL ? Status::managedByWebApp() : Status::unrecognized();
}

void IntegrationsPreferencesInteractor::displayIntegrations(const std::vector<Integration>& integrations)
{
    DisplaysIntegrations* view = m_view.get();
    if (!view) return;
    std::vector<IntegrationsViewModel> rows;
    rows.reserve(integrations.size());
    for (const Integration& integration : integrations) {
        IntegrationsViewModel row;
        row.identifier = integration.id;
        row.name = integration.displayTitle;
        row.icon = IntegrationIcons::displayIcon(integration);
        row.status = status(integration);
        row.label = row.status.label();
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const IntegrationsViewModel& a, const IntegrationsViewModel& b) {
        if (a.status.rank() != b.status.rank()) return a.status.rank() < b.status.rank();
        return a.name < b.name;
    });
    view->displayIntegrations(rows);
}

void IntegrationsPreferencesInteractor::reloadIntegrations()
{
    const auto listed = integrations();
    if (!listed) return;
    displayIntegrations(*listed);
    if (listed->empty()) showBlueprints(blueprints());
}

void IntegrationsPreferencesInteractor::showBlueprints(const IntegrationBlueprints& list)
{
    if (DisplaysIntegrations* view = m_view.get()) view->showBlueprints(list);
}

void IntegrationsPreferencesInteractor::showIntegration(std::optional<Identifier<Integration>> identifier)
{
    const auto holder = m_db ? m_db->integrationsHolder().value() : nullptr;
    const Integration* shown = nullptr;
    if (identifier && holder) {
        const auto found = holder->integrationsByID.find(*identifier);
        if (found != holder->integrationsByID.end()) shown = &found->second;
    }
    if (!shown) {
        showBlueprints(blueprints());
        return;
    }
    const Integration integration = *shown;
    const auto descriptor = IntegrationDescriptor::fromRawValue(integration.descriptorIdentifier);
    if (!descriptor) {
        if (DisplaysIntegrations* view = m_view.get()) view->showUnrecognizedIntegration(integration);
        return;
    }
    std::vector<IntegrationProject> projects;
    try {
        projects = m_projectFetcher ? m_projectFetcher(*m_db, integration.id, false)
                                    : IntegrationProject::fetch(*m_db, integration.id, false);
    } catch (const std::exception& error) {
        ErrorLogger::presentErrorOnMainThread(
            ErrorLogger::unanticipatedError(QString::fromUtf8(error.what()), kSourceFile, __LINE__), false);
        return;
    }
    IntegrationStatus status = IntegrationStatus::usable();
    if (integration.isOutdated) status = IntegrationStatus::outdated();
    else if (const auto version = descriptor->unmetOSVersion()) status = IntegrationStatus::requiresMacOSUpdate(*version);
    if (DisplaysIntegrations* view = m_view.get()) view->showIntegration(integration, *descriptor, projects, status);
}

void IntegrationsPreferencesInteractor::deleteIntegration(Identifier<Integration> identifier)
{
    // The clock counts from 1970, the database from 2001.
    const double now = m_clock.now() - double(ReferenceDate::unixSecondsOfReferenceDate);
    const auto db = m_db;
    if (db) {
        db->mutateOrPresentError(kSourceFile, __LINE__, [&](DatabaseMutator& mutator) {
            if (const auto mutation = Integration::deleteIntegration(*db, identifier, now))
                mutation->enforcePermissionsAndApply(mutator);
        });
    }
    reloadIntegrations();
    showBlueprints(blueprints());
}

void IntegrationsPreferencesInteractor::applyMutations(const std::vector<AnyEntityMutation>& mutations)
{
    const auto before = identifiersOf(integrations());
    if (m_db) m_db->mutateOrPresentError(kSourceFile, __LINE__, [&](DatabaseMutator& mutator) { mutator.applyAny(mutations); });
    reloadIntegrations();
    auto after = identifiersOf(integrations());
    for (const auto& id : before) after.erase(id);
    if (after.empty()) return;
    const Identifier<Integration> added = *after.begin();
    showIntegration(added);
    HalvikIntegrationsDatabaseAdapter adapter(m_db);
    std::shared_ptr<IntegrationsUpdater> updater = m_updaterFactory ? std::shared_ptr<IntegrationsUpdater>(m_updaterFactory(adapter))
                                                                    : std::make_shared<IntegrationsUpdater>(adapter);
    if (!updater) return;
    // The completion keeps the updater until the update is done.
    updater->updateIntegrations(IntegrationsUpdater::Identifiers{added}, [updater](IntegrationsUpdater::Result) {});
}
