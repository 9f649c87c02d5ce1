#pragma once

// Shared set-up of the call-detection tests: virtual time, a simulated
// desktop and simulated power assertions, and clean settings.

#include "HalvikLegacy/HelperPreferences.h"
#include "call-detection/CallDetectionSettings.h"
#include "call-detection/CallRecognitionTables.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "power/PowerAssertions.h"
#include "simulator/Desktop.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

// One assertion record, with the defaults of a relevant assertion that is on.
struct Record {
    QVariantMap values{{QStringLiteral("AssertLevel"), qint64(255)},
                       {QStringLiteral("AssertType"), QStringLiteral("PreventUserIdleSystemSleep")}};

    Record& set(const QString& key, const QVariant& value)
    {
        if (value.isValid()) values.insert(key, value);
        else values.remove(key);
        return *this;
    }
    Record& name(const QString& n) { return set(QStringLiteral("AssertName"), n); }
    Record& process(const QString& n) { return set(QStringLiteral("Process Name"), n); }
    Record& resources(const QStringList& r)
    {
        QVariantList list;
        for (const QString& s : r) list << s;
        return set(QStringLiteral("ResourcesUsed"), list);
    }
    Record& onBehalfOf(const QVariant& pid) { return set(QStringLiteral("AssertionOnBehalfOfPID"), pid); }
    Record& startedSecondsAgo(double seconds)
    {
        const double at = Clock::shared().now() - seconds;
        return set(QStringLiteral("AssertStartWhen"),
                   QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at * 1000.0)), QTimeZone::utc()));
    }
    operator QVariant() const { return values; }
};

class CallDetectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        desktop = std::make_shared<SimulatedDesktop>();
        Desktop::install(desktop);
        power = std::make_shared<SimulatedPowerAssertions>();
        PowerAssertions::install(power);
        resetSettings();
    }

    void TearDown() override
    {
        for (const QString& key : writtenKeys) HelperPreferences::sharedInstance().removeObject(key);
        UserDefaults::standard().removeObject(CallDetectionKeys::dumpRecordedAssertions);
        resetSettings();
        PowerAssertions::reset();
        Desktop::reset();
        Scheduler::reset();
    }

    static void resetSettings()
    {
        CallDetectionSettings::resetForTesting();
        CallRecognitionTables::resetForTesting();
    }

    // A helper preference, read at the next first use.
    void setPreference(const QString& key, const QVariant& value)
    {
        HelperPreferences::sharedInstance().set(value, key);
        writtenKeys << key;
        resetSettings();
    }

    void addProcess(qint64 pid, const QVariantList& records) { power->addProcess(QVariant(pid), records); }

    void addApplication(pid_t pid, const QString& bundleIdentifier, const QString& name)
    {
        SimulatedApplication app;
        app.pid = pid;
        app.bundleIdentifier = bundleIdentifier;
        app.name = name;
        desktop->addApplication(app);
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedDesktop> desktop;
    std::shared_ptr<SimulatedPowerAssertions> power;
    QStringList writtenKeys;
};

// What the process writes to standard output while `fn` runs.
template <typename Fn>
QByteArray capturedStandardOutput(Fn&& fn)
{
    std::fflush(stdout);
    QTemporaryFile file;
    if (!file.open()) return QByteArrayLiteral("<no capture>");
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}
