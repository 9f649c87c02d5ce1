#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"

#include "ActivityRecords/HVActivity.h"
#include "applevents/AppleEvents.h"
#include "appkit/Workspace.h"
#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

using Registry = HVAppleScriptInfoExtractorRegistry;

inline QString serviceFixturePath(const char* name)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/") + QLatin1String(name);
}

// Which test extractors ran, in order ("<class> <pid>").
inline QStringList& extractorCalls()
{
    static QStringList calls;
    return calls;
}

// Writes a title and nothing else.
struct TitleExtractor : HVAppleScriptInfoExtractor {
    static QString className() { return QStringLiteral("TitleExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity)
    {
        extractorCalls() << QStringLiteral("TitleExtractor %1").arg(activity.applicationProcessIdentifier());
        activity.details()->setDocumentTitle(QStringLiteral("from TitleExtractor"));
    }
};

// Notes that the application answered.
struct GrantingExtractor : HVAppleScriptInfoExtractor {
    static QString className() { return QStringLiteral("GrantingExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity)
    {
        extractorCalls() << QStringLiteral("GrantingExtractor %1").arg(activity.applicationProcessIdentifier());
        activity.details()->setAutomationConsentState(AutomationConsentState::granted);
    }
};

// Stands in for the browser extractor after which no consent is recorded.
struct ChromeStandIn : HVAppleScriptInfoExtractor {
    static QString className() { return HVAppleScriptInfoExtractorRegistry::chromeInfoExtractorClassName(); }
    static void writeDetailsForActivity(HVActivity& activity)
    {
        extractorCalls() << QStringLiteral("Chrome %1").arg(activity.applicationProcessIdentifier());
    }
};

// Stands in for the get-paths extractor.
struct CustomStandIn : HVAppleScriptInfoExtractor {
    static QString className() { return HVAppleScriptInfoExtractorRegistry::customInfoExtractorClassName(); }
    static void writeDetailsForActivity(HVActivity& activity)
    {
        extractorCalls() << QStringLiteral("Custom %1").arg(activity.applicationProcessIdentifier());
        activity.details()->setPathComponents(QStringList{QStringLiteral("custom")});
    }
};

// The service's desktop and scripting models from one fixture, on virtual
// time, with an empty registry.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        QString error;
        desktop = SimulatedDesktop::fromFixtureFile(serviceFixturePath("desktop.json"), &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        Desktop::install(desktop);
        scripting = SimulatedScripting::fromFixtureFile(serviceFixturePath("desktop.json"), &error);
        ASSERT_TRUE(scripting) << error.toStdString();
        AppleEvents::install(scripting);
        HVAppleScriptInfoExtractorRegistry::resetForTesting();
        extractorCalls().clear();
    }
    void TearDown() override
    {
        // Lets a check still under way finish before the next test.
        scheduler->drain(10);
        HVAppleScriptInfoExtractorRegistry::resetForTesting();
        AppleEvents::reset();
        Desktop::reset();
        Scheduler::reset();
    }

    std::shared_ptr<HVActivity> activityFor(pid_t pid, std::shared_ptr<HVActivityDetails> details = HVActivityDetails::create())
    {
        auto application = RunningApplication::runningApplicationWithProcessIdentifier(pid);
        EXPECT_TRUE(application) << pid;
        return HVActivity::initWithRunningApplication(application, std::move(details));
    }

    int permissionChecks() const
    {
        int count = 0;
        for (const auto& entry : scripting->log())
            if (entry.kind == ScriptingLogEntry::Kind::permissionCheck) ++count;
        return count;
    }

    double uptime() const { return scheduler->clock().uptime(); }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedDesktop> desktop;
    std::shared_ptr<SimulatedScripting> scripting;
};
