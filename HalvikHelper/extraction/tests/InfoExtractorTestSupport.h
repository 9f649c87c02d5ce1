#pragma once

#include "ActivityRecords/HVActivity.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/Hint.h"
#include "extraction/ExtractionSettings.h"
#include "extraction/BrowserMediaExtractorSettings.h"
#include "extraction/ChatMailExtractorSettings.h"
#include "extraction/HVInfoExtractor.h"
#include "extraction/InfoExtractorSettings.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Every test starts from nothing: no registry, no statistics, no settings
// read, empty preference domains, virtual time and a desktop of its own.
class InfoExtractorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        clearPreferences();
        resetProcessState();
        HVHelper::setAccessibilityAvailabilityHook([] { return AXIsProcessTrusted(); });
    }

    void TearDown() override
    {
        builder.reset();
        Desktop::reset();
        clearPreferences();
        resetProcessState();
        HVHelper::resetForTesting();
        Scheduler::reset();
    }

    static void resetProcessState()
    {
        HVInfoExtractor::resetForTesting();
        ExtractionSettings::resetForTesting();
        ChatMailExtractorSettings::resetForTesting();
        BrowserMediaExtractorSettings::resetForTesting();
        HelperPreferences::resetSharedInstanceForTesting();
        Hint::resetForTesting();
    }

    static void clearPreferences()
    {
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standardDomainName());
        HelperPreferences::resetSharedInstanceForTesting();
        UserDefaults helper(HelperPreferences::defaultsDomainName());
        helper.setPersistentDomain({}, HelperPreferences::defaultsDomainName());
    }

    // The helper's standard defaults (tuning keys); read when the settings
    // are first used, so set them before the first sample.
    static void setDefault(const QString& key, const QVariant& value) { UserDefaults::standard().setObject(value, key); }

    static void setHelperPreference(const QString& key, const QVariant& value)
    {
        HelperPreferences::sharedInstance().set(value, key);
    }

    // A desktop from a fixture file beside the tests.
    std::shared_ptr<SimulatedDesktop> loadFixture(const QString& name)
    {
        QString error;
        auto loaded = SimulatedDesktop::fromFixtureFile(
            QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/") + name, &error);
        EXPECT_TRUE(loaded) << qPrintable(error);
        if (loaded) {
            desktop = loaded;
            Desktop::install(desktop);
        }
        return loaded;
    }

    // An empty desktop with one screen, for trees built in C++.
    std::shared_ptr<SimulatedDesktop> emptyDesktop()
    {
        desktop = std::make_shared<SimulatedDesktop>();
        desktop->setTrusted(true);
        Desktop::install(desktop);
        return desktop;
    }

    AXUIElement named(const QString& id) const
    {
        const AXUIElement found = desktop->element(id);
        EXPECT_TRUE(found) << qPrintable(id);
        return found;
    }

    // An activity of the running application `pid`, as the sampler makes it.
    std::shared_ptr<HVActivity> activityFor(pid_t pid) const
    {
        auto running = RunningApplication::runningApplicationWithProcessIdentifier(pid);
        EXPECT_TRUE(running) << pid;
        return HVActivity::initWithRunningApplication(running, HVActivityDetails::create());
    }

    std::shared_ptr<HVActivity> sampleOf(pid_t pid)
    {
        desktop->setFrontmostApplication(pid);
        return HVInfoExtractor::currentActivity();
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedDesktop> desktop;
    // For trees built in C++ (tests make one for their application).
    std::unique_ptr<SimulatedTreeBuilder> builder;
};

// Readable failure messages.
inline void PrintTo(const QString& value, std::ostream* os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QStringList& value, std::ostream* os)
{
    *os << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}

inline std::string describe(const std::optional<QString>& value)
{
    return value ? ('"' + value->toStdString() + '"') : std::string("(absent)");
}
