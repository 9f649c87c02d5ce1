#include "HalvikIntegrations/HalvikIntegrations.h"

#include "HalvikUI/DatabaseWrapper.h"
#include "foundation/Log.h"

#include <algorithm>

IntegrationsUpdater::IntegrationsUpdater(HalvikIntegrationsDatabaseAdapter halvikIntegrationsDatabaseAdapter)
    : m_adapter(std::move(halvikIntegrationsDatabaseAdapter))
{
}

bool IntegrationCreation::isAlreadySetUp(const IntegrationDescriptor& descriptor, const std::vector<Integration>& existing)
{
    const auto metadata = descriptor.metadata();
    if (!metadata.isSingleInstance) return false;
    return std::any_of(existing.begin(), existing.end(), [&](const Integration& integration) {
        return integration.matchingIdentifier == metadata.matchingIdentifier;
    });
}

IntegrationCreationCompleted IntegrationCreation::completion(const IntegrationDescriptor& descriptor)
{
    const auto metadata = descriptor.metadata();
    return {descriptor, {Integration::Create{descriptor.rawValue(), metadata.matchingIdentifier, metadata.title}}};
}

bool IntegrationPermissionService::arePermissionsGranted(const IntegrationDescriptor& descriptor) const
{
    Answer answer;
    {
        const std::lock_guard lock(m_mutex);
        answer = m_answer;
    }
    return answer ? answer(descriptor) : false;
}

void IntegrationPermissionService::setAnswerForTesting(Answer answer)
{
    const std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

IntegrationServiceLocator& IntegrationServiceLocator::defaultLocator()
{
    static IntegrationServiceLocator locator;
    return locator;
}

void IntegrationServiceLocator::resetForTesting()
{
    defaultLocator().permissionService().setAnswerForTesting(nullptr);
}

void IntegrationsUpdater::updateIntegrations(const std::optional<Identifiers>& identifiers, Completion completion)
{
    ++m_updateCount;
    Result result;
    try {
        // Reading them is all an update does here; it also proves the
        // database can be reached.
        if (m_adapter.db()) {
            auto integrations = m_adapter.integrations();
            if (identifiers)
                std::erase_if(integrations, [&](const Integration& integration) { return !identifiers->contains(integration.id); });
            m_lastUpdatedIdentifiers.clear();
            for (const auto& integration : integrations) m_lastUpdatedIdentifiers.insert(integration.id);
        }
    } catch (const std::exception& error) {
        result = QString::fromUtf8(error.what());
    }
    if (completion) completion(result);
}

IntegrationsSampleDataSource::IntegrationsSampleDataSource(SampleDataGeneratorConfig::Integrations configuration)
    : m_configuration(configuration)
{
}

void IntegrationsSampleDataSource::generate(DatabaseMutator&, const SampleDataContext&) const {}

void generateAllSampleDataIfNeeded(DatabaseWrapper& wrapper)
{
    auto sources = SampleDataGenerator::defaultSampleDataSources();
    sources.push_back(std::make_shared<IntegrationsSampleDataSource>(sampleDataGeneratorConfig().integrations));
    try {
        wrapper.generateSampleDataIfNeeded(sources);
    } catch (const std::exception& error) {
        static const Log::Logger log(QStringLiteral("info.kestrova.HalvikIntegrations"), QStringLiteral("SampleData"));
        log.info(QStringLiteral("Sample data not generated: %1").arg(QString::fromUtf8(error.what())));
    }
}
