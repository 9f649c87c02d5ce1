#include "HalvikIntegrations/HalvikIntegrations.h"

#include "HalvikUI/DatabaseWrapper.h"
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
