#pragma once

// The built-in integration kinds, their state as the configuration forms see
// it, and the adapter through which the integrations engine reads and writes
// integrations.

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/EntityMutation.h"

#include "foundation/ProcessInfo.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>


class IntegrationDescriptor {
public:
    struct Metadata {
        QString title;
        QString matchingIdentifier;
        bool isSingleInstance = true;
    };

    // "com.apple.Reminders", "com.apple.ScreenTime", "com.apple.CallHistory";
    // none for any other text.
    static std::optional<IntegrationDescriptor> fromRawValue(const QString& rawValue);
    static std::vector<IntegrationDescriptor> allDescriptors();

    const QString& rawValue() const { return m_rawValue; }
    Metadata metadata() const;
    // The system version the integration needs when the running one is
    // older; none here, where no system version gates an integration
    // (tests set an answer).
    std::optional<OperatingSystemVersion> unmetOSVersion() const;
    using UnmetOSVersionAnswer = std::function<std::optional<OperatingSystemVersion>(const IntegrationDescriptor&)>;
    // Tests: answers in place of the system's; none restores them.
    static void setUnmetOSVersionForTesting(UnmetOSVersionAnswer answer);

    friend bool operator==(const IntegrationDescriptor& a, const IntegrationDescriptor& b) { return a.m_rawValue == b.m_rawValue; }

private:
    explicit IntegrationDescriptor(QString rawValue) : m_rawValue(std::move(rawValue)) {}
    QString m_rawValue;
};

struct IntegrationStatus {
    enum class Kind { usable, outdated, requiresMacOSUpdate };
    Kind kind = Kind::usable;
    std::optional<OperatingSystemVersion> requiredVersion;  // requiresMacOSUpdate

    static IntegrationStatus usable() { return {Kind::usable, std::nullopt}; }
    static IntegrationStatus outdated() { return {Kind::outdated, std::nullopt}; }
    static IntegrationStatus requiresMacOSUpdate(OperatingSystemVersion version) { return {Kind::requiresMacOSUpdate, version}; }
    friend bool operator==(const IntegrationStatus&, const IntegrationStatus&) = default;
};

// HalvikIntegrationsDatabaseAdapter(db:): what the integrations engine may
// do with the database.
class HalvikIntegrationsDatabaseAdapter {
public:
    explicit HalvikIntegrationsDatabaseAdapter(std::shared_ptr<PotentiallyMutableDatabase> db) : m_db(std::move(db)) {}

    std::shared_ptr<PotentiallyMutableDatabase> db() const { return m_db; }
    // Listed and unlisted integrations that are not deleted.
    std::vector<Integration> integrations() const;
    // Applies the mutations as one write; throws DatabaseError.
    void apply(const std::vector<AnyEntityMutation>& mutations) const;

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
};
