#pragma once

// The integrations engine as the helper calls it: bringing integrations up
// to date after a sync, and the sample data of the integrations.
//
// No integration talks to an outside service in this build: an update reads
// the integrations through the database adapter and reports success.

#include "HalvikDatabase/Integrations.h"
#include "HalvikUI/SampleData.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class IntegrationsUpdater {
public:
    // none: success; else the error's text.
    using Result = std::optional<QString>;
    using Completion = std::function<void(Result result)>;

    explicit IntegrationsUpdater(HalvikIntegrationsDatabaseAdapter halvikIntegrationsDatabaseAdapter);
    virtual ~IntegrationsUpdater() = default;

    // Updates the integrations with these identifiers (none: all of them)
    // and calls `completion` once with the result.
    virtual void updateIntegrations(const std::optional<QStringList>& identifiers, Completion completion);

    const HalvikIntegrationsDatabaseAdapter& adapter() const { return m_adapter; }
    // Updates run so far (diagnostics and tests).
    int updateCount() const { return m_updateCount; }

private:
    HalvikIntegrationsDatabaseAdapter m_adapter;
    int m_updateCount = 0;
};

// The integrations' part of the sample data. Nothing is recorded for the
// integrations of this build (none of them has a data source here); the
// source keeps its configuration for those that will.
class IntegrationsSampleDataSource final : public SampleDataSource {
public:
    explicit IntegrationsSampleDataSource(SampleDataGeneratorConfig::Integrations configuration);

    QString name() const override { return QStringLiteral("Integrations"); }
    void generate(DatabaseMutator& mutator, const SampleDataContext& context) const override;

    const SampleDataGeneratorConfig::Integrations& configuration() const { return m_configuration; }

private:
    SampleDataGeneratorConfig::Integrations m_configuration;
};

class DatabaseWrapper;

// The sample data both programs create on an empty database: the default
// sources and the integrations' source. A failure is logged and dropped
// (the program goes on without sample data).
void generateAllSampleDataIfNeeded(DatabaseWrapper& wrapper);
