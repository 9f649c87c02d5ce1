#pragma once

// Sample data for a first launch: projects with rules, applications, a few
// working days of app activities and some time entries. Sample projects carry
// the sample flag; sample activities are recorded on the "Sample Data"
// device, so both can be told apart and removed.

#include "HalvikDatabase/HalvikDatabase.h"

#include <QString>

#include <memory>
#include <vector>

struct SampleDataContext {
    // The sample device's id, made by the generator.
    Identifier<Device> sampleDeviceID;
    // The sample days end at the start of this day (reference-date seconds).
    double todayStart = 0;
    int days = 3;
};

class SampleDataSource {
public:
    virtual ~SampleDataSource() = default;
    virtual QString name() const = 0;
    // Writes its part inside the generator's write.
    virtual void generate(DatabaseMutator& mutator, const SampleDataContext& context) const = 0;
};

struct SampleDataGeneratorConfig {
    struct Integrations {
        bool reminders = true;
        bool screenTime = true;
        bool callHistory = true;
        bool calendar = false;
    };
    int days = 3;
    bool projects = true;
    bool activities = true;
    Integrations integrations;
};

// The process-wide configuration (read by the sources when they run).
SampleDataGeneratorConfig& sampleDataGeneratorConfig();

class SampleDataGenerator {
public:
    static inline const QString sampleDeviceGlobalID = QStringLiteral("info.kestrova.Halvik.sample-device");

    // Projects with rules, then activities, then time entries.
    static std::vector<std::shared_ptr<const SampleDataSource>> defaultSampleDataSources();
};
