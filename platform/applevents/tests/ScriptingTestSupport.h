#pragma once

#include "applevents/AppleEvents.h"

#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const AEValue& value, std::ostream* os) { *os << value.description().toStdString(); }
inline void PrintTo(const FourCharCode& code, std::ostream* os) { *os << code.quoted().toStdString(); }

inline QString fixturePath(const char* name)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/") + QLatin1String(name);
}

// The desktop and its scripting models from one fixture, on virtual time.
class ScriptingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        QString error;
        auto desktop = SimulatedDesktop::fromFixtureFile(fixturePath("desktop.json"), &error);
        ASSERT_TRUE(desktop) << error.toStdString();
        Desktop::install(desktop);
        scripting = SimulatedScripting::fromFixtureFile(fixturePath("desktop.json"), &error);
        ASSERT_TRUE(scripting) << error.toStdString();
        AppleEvents::install(scripting);
    }
    void TearDown() override
    {
        AppleEvents::reset();
        Desktop::reset();
        Scheduler::reset();
    }

    std::shared_ptr<AEApplication> app(pid_t pid)
    {
        auto application = AEApplication::applicationWithProcessIdentifier(pid);
        application->setRelaunchMode(AERelaunchMode::never);
        return application;
    }
    double uptime() const { return scheduler->clock().uptime(); }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedScripting> scripting;
};
