#include "screenshots/ScreenshotMode.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/DemoData.h"
#include "HalvikUI/timeline/TimelineScreenshots.h"
#include "HalvikUI/graphs/GraphScreenshots.h"
#include "HalvikUI/ProjectAndTimeHeaderScreenshots.h"
#include "HalvikUI/TimerScreenshots.h"
#include "appkit/ControlsScreenshots.h"
#include "appkit/OutlineView.h"
#include "appkit/Screenshots.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "kits/DateRangePickerView.h"
#include "main-window/MainWindowContentScreenshots.h"
#include "main-window/DetailsScreenshots.h"
#include "main-window/OverviewScreenshots.h"
#include "main-window/ReportsScreenshots.h"
#include "main-window/MainWindowController.h"
#include "main-window/MainWindowFilters.h"
#include "main-window/MainWindowToolbar.h"
#include "shell/AppDelegateScreenshots.h"
#include "preferences/IntegrationsPreferencesViewController.h"
#include "preferences/CalendarAccountScreenshots.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"
#include "shell/ShellScreenshots.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace {

// The production scheduler with a wall clock that starts at a fixed
// instant and runs on from there.
class FixedClockScheduler final : public Scheduler {
public:
    explicit FixedClockScheduler(double start) : m_clock(*m_inner, start) {}

    Clock& clock() override { return m_clock; }
    ScheduledJobHandle schedule(const SchedulerLane& lane, double delaySeconds, std::function<void()> job) override
    {
        return m_inner->schedule(lane, delaySeconds, std::move(job));
    }
    ScheduledJobHandle scheduleAtWallTime(const SchedulerLane& lane, double wallTime, std::function<void()> job) override
    {
        return m_inner->schedule(lane, wallTime - m_clock.now(), std::move(job));
    }
    std::optional<SchedulerLane> currentLane() const override { return m_inner->currentLane(); }
    bool isMainThread() const override { return m_inner->isMainThread(); }

private:
    class FixedClock final : public Clock {
    public:
        FixedClock(RealScheduler& inner, double start)
            : m_inner(inner), m_start(start), m_uptimeAtStart(inner.clock().uptime())
        {
        }
        double now() const override { return m_start + (m_inner.clock().uptime() - m_uptimeAtStart); }
        double uptime() const override { return m_inner.clock().uptime(); }
        void sleep(double seconds) override { m_inner.clock().sleep(seconds); }

    private:
        RealScheduler& m_inner;
        double m_start;
        double m_uptimeAtStart;
    };

    std::shared_ptr<RealScheduler> m_inner = std::make_shared<RealScheduler>();
    FixedClock m_clock;
};

QString fileNameFor(const QString& name)
{
    return name + QStringLiteral(".png");
}

}  // namespace

namespace ScreenshotMode {

void registerAllScreenshots()
{
    // Platform views first, then the program's windows.
    registerControlsScreenshots();
    registerOutlineViewScreenshots();
    registerIconScreenshots();
    registerDateRangePickerScreenshots();
    registerProjectAndTimeHeaderScreenshots();
    registerTimelineScreenshots();
    registerChartScreenshots();
    registerTimerScreenshots();
    registerMainWindowScreenshots();
    registerMainWindowContentScreenshots();
    registerDetailsScreenshots();
    registerOverviewScreenshots();
    registerReportsScreenshots();
    registerProjectListScreenshots();
    registerMainWindowToolbarScreenshots();
    registerPreferencesScreenshots();
    registerCalendarAndAccountScreenshots();
    registerIntegrationsPreferencesScreenshots();
    registerShellScreenshots();
    registerAppDelegateScreenshots();
}

Result render(const QString& directory)
{
    Result result;
    if (!QDir().mkpath(directory)) {
        result.failures << QStringLiteral("%1: the folder cannot be made").arg(directory);
        return result;
    }
    const QDir out(directory);

    // A new demo profile for this run only.
    const QByteArray previousHome = qgetenv("HALVIK_HOME");
    const bool hadHome = qEnvironmentVariableIsSet("HALVIK_HOME");
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/halvik-screenshots-XXXXXX"));
    if (!profile.isValid()) {
        result.failures << QStringLiteral("demo profile: no temporary folder");
        return result;
    }
    qputenv("HALVIK_HOME", QFile::encodeName(profile.path()));
    Profile::resetForTesting();
    // Preference stores made before now would still point at the old profile.
    MainAppPreferences::resetSharedInstanceForTesting();
    UserDefaults::resetStandardForTesting();
    // The profile of someone who has used the program for a while: past
    // onboarding and the first runs' welcome screen.
    MainAppPreferences::sharedInstance().setOnboardingHasCompleted(true);
    MainAppPreferences::sharedInstance().setRunCount(10);
    Scheduler::install(std::make_shared<FixedClockScheduler>(DemoData::fixedClockStart()));

    const QPalette originalPalette = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    try {
        auto wrapper = DatabaseWrapper::openSharedInstance();
        DemoData::generateIfEmpty(*wrapper->db());
    } catch (const std::exception& error) {
        result.failures << QStringLiteral("demo profile: %1").arg(QString::fromUtf8(error.what()));
    }

    registerAllScreenshots();
    // HALVIK_SCREENSHOTS_PREFIX (optional): only the names that begin with it.
    const QString prefix = qEnvironmentVariable("HALVIK_SCREENSHOTS_PREFIX");
    for (const screenshots::Entry& entry : screenshots::entries()) {
        if (!entry.name.startsWith(prefix)) continue;
        for (const bool dark : {false, true}) {
            if (dark && !entry.alsoDark) continue;
            const QString name = dark ? entry.name + QStringLiteral("-dark") : entry.name;
            screenshots::Context context;
            context.dark = dark;
            context.palette = dark ? screenshots::darkPalette() : screenshots::lightPalette();
            QApplication::setPalette(context.palette);
            QImage image;
            try {
                image = entry.render ? entry.render(context) : QImage();
            } catch (const std::exception& error) {
                result.failures << QStringLiteral("%1: %2").arg(name, QString::fromUtf8(error.what()));
                continue;
            }
            const QString problem = screenshots::problemWithImage(image);
            if (!problem.isEmpty()) {
                result.failures << QStringLiteral("%1: %2").arg(name, problem);
                continue;
            }
            const QString path = out.filePath(fileNameFor(name));
            if (!image.save(path, "PNG")) {
                result.failures << QStringLiteral("%1: %2 cannot be written").arg(name, path);
                continue;
            }
            result.written << path;
        }
    }

    // Everything the renderers left behind goes before the profile does.
    for (Window* window : Window::allWindows()) window->close();
    QApplication::setPalette(originalPalette);
    QCoreApplication::processEvents();
    DatabaseWrapper::setSharedInstance(nullptr);
    Scheduler::reset();
    MainAppPreferences::resetSharedInstanceForTesting();
    UserDefaults::resetStandardForTesting();
    if (hadHome) qputenv("HALVIK_HOME", previousHome);
    else qunsetenv("HALVIK_HOME");
    Profile::resetForTesting();
    return result;
}

int run(const QString& directory)
{
    const Result result = render(directory);
    for (const QString& file : result.written) std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
    for (const QString& failure : result.failures) std::fprintf(stderr, "Halvik: screenshot %s\n", qPrintable(failure));
    if (!result.failures.isEmpty()) return 1;
    if (result.written.isEmpty()) {
        std::fprintf(stderr, "Halvik: no screenshot is registered\n");
        return 1;
    }
    return 0;
}

}  // namespace ScreenshotMode
