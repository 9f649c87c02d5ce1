#include "HalvikIntegrations/HalvikIntegrations.h"

#include "foundation/Log.h"

IntegrationsUpdater::IntegrationsUpdater(HalvikIntegrationsDatabaseAdapter halvikIntegrationsDatabaseAdapter)
    : m_adapter(std::move(halvikIntegrationsDatabaseAdapter))
{
}

void IntegrationsUpdater::updateIntegrations(const std::optional<QStringList>& identifiers, Completion completion)
{
    ++m_updateCount;
    Result result;
    try {
        // Reading them is all an update does here; it also proves the
        // database can be reached.
        if (m_adapter.db()) (void)m_adapter.integrations();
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
