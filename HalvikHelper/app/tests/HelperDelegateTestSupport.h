#pragma once

// The helper delegate's tests: virtual time, a simulated desktop, scripted
// alerts, a recorded exit, a bundle of our own and clean preference domains.

#include "app/HVHelperAppDelegate.h"
#include "foundation/ProcessInfo.h"
#include "extraction/HVInfoExtractor.h"
#include "app/HelperRelauncher.h"

#include "appkit/Alert.h"
#include "appkit/AppKitState.h"
#include "appkit/Application.h"
#include "appkit/StatusItem.h"
#include "applevents/AppleEventManager.h"
#include "call-detection/RunningCallDetector.h"
#include "foundation/Bundle.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "kits/Kits.h"
#include "HalvikDatabase/HalvikDatabase.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HVStartupManager.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/TrackingState.h"
#include "simulator/Desktop.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// An alert presenter that answers through a ScriptedAlertResponder and
// notes what had happened by the time each alert was shown.
class ObservingAlertPresenter final : public AlertPresenter {
public:
    struct Moment {
        int statusItems = 0;
        bool tracking = false;
    };

    std::shared_ptr<ScriptedAlertResponder> responder = std::make_shared<ScriptedAlertResponder>();
    std::vector<Moment> moments;

    ModalResponse runModal(Alert& alert, QWidget* parent) override
    {
        moments.push_back({int(StatusBar::systemStatusBar().statusItems().size()), InfoLogger::sharedInstance().shouldTrack()});
        return responder->runModal(alert, parent);
    }
};

// A call detector that counts the samples it sees.
class CountingCallDetector final : public InfoLoggerCallDetector {
public:
    std::atomic<int> updates{0};
    void updateCallStatusForActivity(const std::shared_ptr<HVActivity>&) override { ++updates; }
    bool hasRunningCall() const override { return false; }
    std::optional<QString> descriptionOfRunningCalls() const override { return std::nullopt; }
};

class HelperDelegateTest : public ::testing::Test {
protected:
    static constexpr double startWallTime = 1704067200.0;  // 2024-01-01 00:00 UTC

    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>(startWallTime);
        Scheduler::install(scheduler);
        desktop = std::make_shared<SimulatedDesktop>();
        desktop->setTrusted(true);
        Desktop::install(desktop);

        alerts = std::make_shared<ObservingAlertPresenter>();
        AlertPresenter::install(alerts);
        StatusBar::systemStatusBar().setTrayAvailableForTesting(false);

        ProcessInfo::setArgumentsForTesting({QStringLiteral("HalvikHelper")});
        ProcessInfo::setExitHandlerForTesting([this](int status) { exits.push_back(status); });

        makeBundle();
        clearPreferences();
        HVStartupManager::setShouldStartAtLogin(false);
        QFile::remove(AnalyticsWrapper::logFilePath());

        // Relaunches never start anything here.
        HelperRelauncher::Environment environment;
        environment.launch = [this](const QString& program, const QStringList& arguments) {
            launches.push_back(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            return HelperRelauncher::LaunchResult{true, std::nullopt, 4242};
        };
        environment.runningApplicationCount = [] { return 1; };
        environment.prepareForRelaunch = [] {};
        environment.requestTermination = [this] { ++terminationRequests; };
        HelperRelauncher::resetSharedForTesting(environment);
    }

    void TearDown() override
    {
        delegate.reset();
        InfoLogger::resetSharedInstanceForTesting();
        TrackingState::resetForTesting();
        RunningCallDetector::resetSharedInstanceForTesting();
        HelperRelauncher::resetSharedForTesting();
        Kits::resetForTesting();
        AppKitState::resetForTesting();
        AppleEventManager::resetForTesting();
        DistributedNotificationCenter::resetForTesting();
        DatabaseWrapper::resetForTesting();
        database.reset();
        scheduler->runUntilIdle();
        HVInfoExtractor::resetForTesting();
        HVStartupManager::setShouldStartAtLogin(false);
        clearPreferences();
        AnalyticsWrapper::resetForTesting();
        HVHelper::resetForTesting();
        ProcessInfo::resetForTesting();
        Bundle::resetMainForTesting();
        Desktop::reset();
        Scheduler::reset();
    }

    // A helper bundle of our own: Info.plist with build "42".
    void makeBundle()
    {
        bundlePath = bundleRoot.path() + QStringLiteral("/HalvikHelper.app");
        QDir().mkpath(bundlePath + QStringLiteral("/Contents/MacOS"));
        QFile plist(bundlePath + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        plist.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>info.kestrova.HalvikHelper</string>
<key>CFBundleExecutable</key><string>HalvikHelper</string>
<key>CFBundleVersion</key><string>42</string>
</dict></plist>
)");
        plist.close();
        Bundle::setMainBundlePathForTesting(bundlePath);
    }

    static void clearPreferences()
    {
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standardDomainName());
        HelperPreferences::resetSharedInstanceForTesting();
        MainAppPreferences::resetSharedInstanceForTesting();
        for (const QString& domain : {HelperPreferences::defaultsDomainName(), MainAppPreferences::defaultsDomainName()}) {
            UserDefaults defaults(domain);
            defaults.setPersistentDomain({}, domain);
        }
        HelperPreferences::resetSharedInstanceForTesting();
        MainAppPreferences::resetSharedInstanceForTesting();
    }

    static void setDefault(const QString& key, const QVariant& value) { UserDefaults::standard().setObject(value, key); }
    static std::optional<QVariant> storedDefault(const QString& key) { return UserDefaults::standard().objectForKey(key); }

    // A database of this test's own, shared as the process's.
    void openDatabase()
    {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = databaseFolder.path() + QStringLiteral("/Halvik.sqlite");
        configuration.withUndoManager = false;
        database = std::make_shared<DatabaseWrapper>(PotentiallyMutableDatabase::open(configuration));
        DatabaseWrapper::setSharedInstance(database);
    }

    std::shared_ptr<HVHelperAppDelegate> makeDelegate(HVHelperAppDelegate::Hooks hooks = {})
    {
        if (!hooks.callDetector) {
            hooks.callDetector = [this] { return std::weak_ptr<InfoLoggerCallDetector>(callDetector); };
        }
        delegate = HVHelperAppDelegate::make(std::move(hooks));
        NSApp().setDelegate(delegate.get());
        return delegate;
    }

    // awakeFromNib with these arguments after the program name.
    std::shared_ptr<HVHelperAppDelegate> start(const QStringList& arguments = {}, HVHelperAppDelegate::Hooks hooks = {})
    {
        ProcessInfo::setArgumentsForTesting(QStringList{QStringLiteral("HalvikHelper")} + arguments);
        makeDelegate(std::move(hooks));
        delegate->awakeFromNib();
        return delegate;
    }

    // Usage events written so far with this name.
    static QList<QJsonObject> events(const QString& name)
    {
        QList<QJsonObject> result;
        QFile file(AnalyticsWrapper::logFilePath());
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value(QStringLiteral("name")).toString() == name) result.append(event);
        }
        return result;
    }

    double uptime() const { return scheduler->clock().uptime(); }
    QDateTime wallNow() const { return QDateTime::fromMSecsSinceEpoch(qint64(scheduler->clock().now() * 1000.0)); }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<SimulatedDesktop> desktop;
    std::shared_ptr<ObservingAlertPresenter> alerts;
    std::shared_ptr<CountingCallDetector> callDetector = std::make_shared<CountingCallDetector>();
    std::shared_ptr<HVHelperAppDelegate> delegate;
    std::shared_ptr<DatabaseWrapper> database;
    std::vector<int> exits;
    QStringList launches;
    int terminationRequests = 0;
    QTemporaryDir bundleRoot;
    QTemporaryDir databaseFolder;
    QString bundlePath;
};
