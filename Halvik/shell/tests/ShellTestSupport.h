#pragma once

// The shell tests' fixture: virtual time, scripted alerts, the helper
// control seam, a fresh application with an AppDelegate, and a scriptable
// main window registered as the storyboard's "MainWindowController".

#include "HalvikDatabase/Database.h"
#include "HalvikIntegrations/ResumableIntegrationSetup.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferenceKeys.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OnboardingWindowControllerV2.h"
#include "HalvikUI/SampleCategories.h"
#include "HalvikUI/TimeRecapNotifier.h"
#include "HalvikUI/URLHandler.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Storyboard.h"
#include "applevents/AppleEventManager.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/URLCommands.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

class FakeProjectList : public ProjectListShellAccess {
public:
    bool outline = true;
    int rows = 3;
    std::optional<QString> description;
    QList<qint64> ids;
    std::vector<std::vector<qint64>> selections;  // -1: all activities
    bool hasOutlineView() const override { return outline; }
    int numberOfRows() const override { return rows; }
    std::optional<QString> describeClickedOrSelectedItems() const override { return description; }
    QList<qint64> clickedOrSelectedProjectIDs() const override { return ids; }
    void selectProjects(const std::vector<std::shared_ptr<const ProjectWrapper>>& wrappers) override
    {
        std::vector<qint64> selected;
        for (const auto& w : wrappers) selected.push_back(w->backingEntity->id.rawValue);
        selections.push_back(selected);
    }
    void selectAllActivitiesElement() override { selections.push_back({-1}); }
};

class FakeMainWindow : public WindowController, public MainWindowShellAccess {
public:
    bool pickerLoaded = true;
    std::vector<CalendarUnitDateRange> ranges;
    std::vector<int> layouts, modes;
    std::vector<qint64> edits;
    FakeProjectList list;
    bool hasList = true;
    bool setPickerDateRange(const CalendarUnitDateRange& range) override
    {
        if (pickerLoaded) ranges.push_back(range);
        return pickerLoaded;
    }
    void selectLayout(int index) override { layouts.push_back(index); }
    void selectDetailGroupingMode(int segment) override { modes.push_back(segment); }
    void editTaskActivity(qint64 id) override { edits.push_back(id); }
    ProjectListShellAccess* projectListController() override { return hasList ? &list : nullptr; }
};

struct HelperRecorder {
    bool migrated = false;
    std::vector<HVHelper::RunningApplication> running;
    int starts = 0;
    std::vector<qint64> terminated;
    // Terminated helpers leave the list (false: they keep running).
    bool exitOnTerminate = true;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        helper = HelperRecorder{};
        quits = 0;
        UserDefaults::standard().removePersistentDomainForName(PreferenceKeys::mainAppDomain);
        MainAppPreferences::resetSharedInstanceForTesting();
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        preferences.setOnboardingHasCompleted(false);
        preferences.setRunCount(0);
        preferences.setFirstLaunchAt(std::nullopt);
        preferences.setFirstLaunchAtDirect(std::nullopt);
        preferences.setHourShift(0);
        preferences.setBool(false, QStringLiteral("AppDelegate.searchForExistingSampleEntities"));
        SampleCategories::setSampleProjectsCreated(false);
        SampleCategories::setSampleFiltersCreated(false);
        ResumableIntegrationSetup::setPending(std::nullopt);
        QFile::remove(AnalyticsWrapper::logFilePath());
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        AlertPresenter::install(alerts);
        NSApplication::resetForTesting();
        NSApp().setQuitHandler([this](int) { ++quits; });
        Storyboard::resetForTesting();
        Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("MainWindowController"), [this](Storyboard&) {
            auto window = std::make_shared<FakeMainWindow>();
            windows.push_back(window);
            return window;
        });
        HVHelper::setControlForTesting(HVHelper::Control{
            [] {},
            [this] { return helper.migrated; },
            [this] { return helper.running; },
            [this] {
                ++helper.starts;
                return true;
            },
            [this](const HVHelper::RunningApplication& app) {
                helper.terminated.push_back(app.processIdentifier);
                if (helper.exitOnTerminate)
                    std::erase_if(helper.running, [&](const auto& r) { return r.processIdentifier == app.processIdentifier; });
                return true;
            }});
        delegate = std::make_unique<AppDelegate>();
        NSApp().setDelegate(delegate.get());
    }

    void TearDown() override
    {
        for (Window* window : Window::allWindows()) window->hide();
        NSApp().setDelegate(nullptr);
        delegate.reset();
        scheduler->runUntilIdle();
        windows.clear();
        NSApplication::resetForTesting();
        Storyboard::resetForTesting();
        AppleEventManager::resetForTesting();
        HVHelper::resetForTesting();
        resetOnboardingHooksForTesting();
        resetPendingMainWindowDateRangeForTesting();
        resetSelectProjectsRetryForTesting();
        TimeRecapNotifier::resetForTesting();
        HalvikAnalyticsAdapter::resetForTesting();
        URLHandler::resetForTesting();
        DatabaseWrapper::resetForTesting();
        AnalyticsWrapper::resetForTesting();
        MainAppPreferences::resetSharedInstanceForTesting();
        QFile::remove(UserDefaults::pathForDomain(PreferenceKeys::mainAppDomain));
        QFile::remove(AnalyticsWrapper::logFilePath());
        AlertPresenter::install(nullptr);
        Scheduler::reset();
    }

    std::shared_ptr<PotentiallyMutableDatabase> openDatabase()
    {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("Shell.sqlite"));
        auto db = PotentiallyMutableDatabase::open(configuration);
        DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
        return db;
    }

    static QStringList eventNames()
    {
        QStringList names;
        for (const QJsonObject& event : events()) names << event.value("name").toString();
        return names;
    }
    static QList<QJsonObject> events()
    {
        QList<QJsonObject> result;
        QFile file(AnalyticsWrapper::logFilePath());
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) result.append(QJsonDocument::fromJson(line).object());
        return result;
    }

    // The launch messages, as NSApplication::finishLaunching sends them.
    void launch()
    {
        delegate->awakeFromNib();
        delegate->applicationWillFinishLaunching({});
        delegate->applicationDidFinishLaunching({});
    }

    FakeMainWindow* mainWindow() const { return dynamic_cast<FakeMainWindow*>(delegate->mainWindowController().get()); }
    OnboardingWindowControllerV2* onboarding() const
    {
        return dynamic_cast<OnboardingWindowControllerV2*>(delegate->onboardingController().get());
    }

    static HVHelper::RunningApplication helperProcess(qint64 pid, const QString& version)
    {
        HVHelper::RunningApplication app;
        app.processIdentifier = pid;
        app.bundleURL = QUrl::fromLocalFile(QStringLiteral("/opt/HalvikHelper.app"));
        app.shortVersion = version;
        return app;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::shared_ptr<ScriptedAlertResponder> alerts = std::make_shared<ScriptedAlertResponder>();
    std::unique_ptr<AppDelegate> delegate;
    std::vector<std::shared_ptr<FakeMainWindow>> windows;
    HelperRecorder helper;
    int quits = 0;
};
