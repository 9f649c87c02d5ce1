#pragma once

#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikUI/Hint.h"
#include "extraction/ExtractionSettings.h"
#include "simulator/Desktop.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh simulated desktop for each test, with one application to build
// element trees in.
class SimulatedDesktopTest : public ::testing::Test {
public:
    static constexpr pid_t appPid = 4242;
    static QString appBundleIdentifier() { return QStringLiteral("com.example.browser"); }

protected:
    void SetUp() override
    {
        desktop = std::make_shared<SimulatedDesktop>();
        desktop->setTrusted(true);
        Desktop::install(desktop);
        SimulatedApplication application;
        application.pid = appPid;
        application.bundleIdentifier = appBundleIdentifier();
        application.name = QStringLiteral("Browser");
        desktop->addApplication(application);
        builder = std::make_unique<SimulatedTreeBuilder>(*desktop, appPid);
        HelperPreferences::resetSharedInstanceForTesting();
        ExtractionSettings::resetForTesting();
        Hint::resetForTesting();
    }

    void TearDown() override
    {
        builder.reset();
        Desktop::reset();
        // No preference store outlives the test (the stores must not be
        // left for the exit-time destructors).
        HelperPreferences::resetSharedInstanceForTesting();
        ExtractionSettings::resetForTesting();
        Hint::resetForTesting();
    }

    AXUIElement app() const { return builder->application(); }

    AXUIElement element(const QString& role, const AXUIElement& parent = {})
    {
        return desktop->addElement(appPid, QString(), parent, role);
    }

    QList<DesktopLogEntry> writes() const { return desktop->log(DesktopLogEntry::Kind::setAttributeValue); }

    std::shared_ptr<SimulatedDesktop> desktop;
    std::unique_ptr<SimulatedTreeBuilder> builder;
};
