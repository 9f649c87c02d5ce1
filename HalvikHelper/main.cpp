// The helper application: the status item, the tracking loop and the
// per-sample extraction, on the desktop HALVIK_DESKTOP names (by default the
// real Linux desktop).
//
// Options of this program (taken out before the helper's own command line
// is read, so "--dumpPMAssertions" and the others stay at their place):
//   --scenario-speed N   play the desktop's scenario N times faster than
//                        real time (also HALVIK_SCENARIO_SPEED). The whole
//                        helper then runs on a clock N times as fast: one
//                        sample per scenario second, batches and timers on
//                        the same clock. When the scenario has played once
//                        the helper quits; without a display it then prints
//                        what was recorded, per application and window
//                        title.

#include "extraction/InfoExtractorServiceClient.h"
#include "app/HVHelperAppDelegate.h"
#include "app/HelperScriptingService.h"

#include "appkit/Application.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaults.h"
#include "HalvikDatabase/HalvikDatabase.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/AddOrEditTaskActivityController.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "linux/LinuxDesktop.h"
#include "linux/QtPlatformChoice.h"
#include "simulator/Desktop.h"
#include "simulator/Scenario.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTextStream>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct ProgramOptions {
    std::optional<double> scenarioSpeed;
    QString error;
};

std::optional<double> parseSpeed(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > 1e6) return std::nullopt;
    return value;
}

// Takes this program's options out of argv (in place); answers them.
ProgramOptions takeProgramOptions(int& argc, char** argv)
{
    ProgramOptions options;
    if (const QByteArray env = qgetenv("HALVIK_SCENARIO_SPEED"); !env.isEmpty()) {
        options.scenarioSpeed = parseSpeed(QString::fromLocal8Bit(env));
        if (!options.scenarioSpeed) options.error = QStringLiteral("HALVIK_SCENARIO_SPEED is not a positive number");
    }
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        QString value;
        bool isSpeed = false;
        if (argument == QLatin1String("--scenario-speed")) {
            isSpeed = true;
            if (i + 1 < argc) value = QString::fromLocal8Bit(argv[++i]);
        } else if (argument.startsWith(QLatin1String("--scenario-speed="))) {
            isSpeed = true;
            value = argument.mid(int(std::strlen("--scenario-speed=")));
        }
        if (isSpeed) {
            options.scenarioSpeed = parseSpeed(value);
            if (!options.scenarioSpeed) options.error = QStringLiteral("--scenario-speed needs a positive number");
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return options;
}

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal") return false;
    if (!platform.isEmpty()) return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Drives the virtual clock from the real one, `speed` times as fast.
class VirtualTimePump {
public:
    VirtualTimePump(std::shared_ptr<VirtualScheduler> scheduler, double speed)
        : m_scheduler(std::move(scheduler)), m_speed(speed)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        m_elapsed.start();
        m_timer.start();
    }

private:
    void tick()
    {
        if (m_busy) return;  // a modal alert spins the loop inside a job
        m_busy = true;
        // A quarter of a real second at most per step, so a slow machine
        // plays slower instead of freezing the loop.
        const double real = std::min(double(m_elapsed.restart()) / 1000.0, 0.25);
        m_scheduler->advance(real * m_speed);
        m_busy = false;
    }

    std::shared_ptr<VirtualScheduler> m_scheduler;
    double m_speed;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_busy = false;
};

QString formatDuration(double seconds)
{
    const qint64 total = qint64(std::llround(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// What was recorded between two moments (seconds since the reference date),
// per application and window title, longest first.
void printRecordedActivities(const PotentiallyMutableDatabase& db, double from, double to)
{
    QTextStream out(stdout);
    std::vector<AppActivityWithStrings> activities;
    try {
        activities = db.appActivities(DateRangeHolder(from, to));
    } catch (const std::exception& error) {
        out << "Could not read the recorded activities: " << error.what() << '\n';
        return;
    }
    struct Totals {
        double total = 0;
        QMap<QString, double> titles;
    };
    QMap<QString, Totals> byApplication;
    double grandTotal = 0;
    for (const auto& activity : activities) {
        const double start = std::max(activity.startDate, from);
        const double end = std::min(activity.endDate, to);
        if (end <= start) continue;
        const QString application = activity.application ? activity.application->displayName() : QStringLiteral("?");
        const QString title = activity.windowTitle.value_or(QString()).isEmpty()
                                  ? QStringLiteral("(no window title)")
                                  : *activity.windowTitle;
        Totals& totals = byApplication[application];
        totals.total += end - start;
        totals.titles[title] += end - start;
        grandTotal += end - start;
    }

    const QTimeZone zone = QTimeZone::systemTimeZone();
    out << "Recorded from " << ReferenceDate::dateTime(from).toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        << " to " << ReferenceDate::dateTime(to).toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm")) << ": "
        << formatDuration(grandTotal) << " in " << byApplication.size() << " applications\n";

    std::vector<std::pair<QString, Totals>> applications;
    for (auto it = byApplication.cbegin(); it != byApplication.cend(); ++it) applications.emplace_back(it.key(), it.value());
    std::stable_sort(applications.begin(), applications.end(),
                     [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
    for (const auto& [application, totals] : applications) {
        out << '\n' << formatDuration(totals.total) << "  " << application << '\n';
        std::vector<std::pair<QString, double>> titles;
        for (auto it = totals.titles.cbegin(); it != totals.titles.cend(); ++it) titles.emplace_back(it.key(), it.value());
        std::stable_sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [title, seconds] : titles) out << "    " << formatDuration(seconds) << "  " << title << '\n';
    }
    out.flush();
}

// Today at 09:00 local time, the start of the played working day.
double startOfWorkingDay()
{
    const QDateTime nine(QDate::currentDate(), QTime(9, 0), QTimeZone::systemTimeZone());
    return double(nine.toSecsSinceEpoch());
}

}  // namespace

int main(int argc, char** argv)
{
    // HALVIK_DESKTOP unset (or "linux"): the real desktop.
    registerLinuxDesktop();
    const ProgramOptions options = takeProgramOptions(argc, argv);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "HalvikHelper: %s\n", qPrintable(options.error));
        return 64;
    }
    // A platform plugin that can start (Wayland or xcb); without one the
    // helper records all the same, without a status item.
    const QtPlatformChoice platform = prepareQtPlatform();
    const bool display = hasDisplay() && platform.usable;
    if (!display && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Helper"))
            .notice(QStringLiteral("no display can be used (%1): recording without a status item").arg(platform.reason));
    }
    // Qt's own runtime files stay inside the profile too.
    if (Profile::root() && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Profile::runtimeDirectory()));

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("HalvikHelper"));
    app.setOrganizationDomain(QStringLiteral("kestrova.info"));
    app.setQuitOnLastWindowClosed(false);
    if (!Bundle::main().bundleIdentifier()) UserDefaults::setStandardDomainName(QStringLiteral(HALVIK_BUNDLE_IDENTIFIER));

    // The clock first: everything after this schedules on it.
    std::shared_ptr<VirtualScheduler> virtualScheduler;
    std::unique_ptr<VirtualTimePump> pump;
    if (options.scenarioSpeed) {
        virtualScheduler = std::make_shared<VirtualScheduler>(startOfWorkingDay());
        Scheduler::install(virtualScheduler);
        pump = std::make_unique<VirtualTimePump>(virtualScheduler, *options.scenarioSpeed);
    }

    // The desktop (its scenario starts playing on the installed clock).
    (void)Desktop::current();
    std::optional<double> scenarioDuration;
    if (auto simulator = Desktop::simulator(); simulator && options.scenarioSpeed) {
        if (const auto path = Desktop::bundledScenarioPath(); path && qEnvironmentVariableIsEmpty("HALVIK_DESKTOP")) {
            if (const auto scenario = Scenario::fromFile(*path)) scenarioDuration = scenario->duration;
        } else if (const QString value = qEnvironmentVariable("HALVIK_DESKTOP"); value.startsWith(QLatin1String("simulator:"))) {
            if (const auto scenario = Scenario::fromFile(value.mid(10)); scenario && scenario->duration > 0)
                scenarioDuration = scenario->duration;
        }
    }

    // The command-line mode is known before anything of the helper starts:
    // a diagnostic dump neither opens (nor creates) the time database nor
    // takes the script commands' bus name; the delegate runs it and exits.
    const bool diagnosticDump =
        HVHelperAppDelegate::isDiagnosticDump(HVHelperAppDelegate::commandLineMode(ProcessInfo::arguments()));

    std::shared_ptr<DatabaseWrapper> database;
    if (!diagnosticDump) {
        try {
            database = DatabaseWrapper::openSharedInstance();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "HalvikHelper: the time database could not be opened (%s); nothing is recorded\n",
                         error.what());
        }
    }

    // A played day starts after whatever an earlier run recorded today, so
    // runs in one profile never overlap.
    if (virtualScheduler && database) {
        try {
            const double now = virtualScheduler->clock().now();
            const double from = ReferenceDate::secondsSinceReferenceDate(QDateTime::fromSecsSinceEpoch(qint64(now)));
            double latest = from;
            for (const auto& activity : database->db()->appActivities(DateRangeHolder(from, from + 7 * 86400.0)))
                latest = std::max(latest, activity.endDate);
            if (latest > from) virtualScheduler->setWallTime(now + (latest - from) + 60);
        } catch (const std::exception&) {
        }
    }

    // The script commands' bus name is taken once the delegate has started
    // (after the crash-recovery wait, never in a dump).
    HelperScriptingService scripting;

    auto delegate = HVHelperAppDelegate::make();
    NSApplication& application = NSApp();
    application.setActivationPolicy(ApplicationActivationPolicy::accessory);
    application.setDelegate(delegate.get());

    const double recordingStart = ReferenceDate::secondsSinceReferenceDate(
        QDateTime::fromMSecsSinceEpoch(qint64(Clock::shared().now() * 1000.0)));
    // The recording ends when the helper prepares to quit (the clock may run
    // on a little while the loop winds down).
    std::optional<double> recordingEnd;
    NotificationToken terminating = NotificationCenter::defaultCenter().addObserver(
        QString(NSApplicationWillTerminateNotification), [&](const Notification&) {
            if (!recordingEnd) {
                recordingEnd = ReferenceDate::secondsSinceReferenceDate(
                    QDateTime::fromMSecsSinceEpoch(qint64(Clock::shared().now() * 1000.0)));
            }
        });
    // The time-entry editor opens in a window of its own (with a display;
    // without one, the requests are logged).
    auto editorPresenter = std::make_shared<WindowTaskActivityEditorPresenter>();
    // Scriptable applications are asked through the extraction service. A
    // played scenario runs on a fast virtual clock, where the service's real
    // round trips would use up each sample's time-out, so it goes without.
    std::shared_ptr<InfoExtractorServiceClient> serviceClient;
    if (!options.scenarioSpeed) serviceClient = InfoExtractorServiceClient::installOn(InfoLogger::sharedInstance());
    NotificationToken launched = NotificationCenter::defaultCenter().addObserver(
        QString(NSApplicationDidFinishLaunchingNotification), [&](const Notification&) {
            if (!delegate->exitedInCommandLineMode()) scripting.start();
            if (display && database) {
                if (auto writer = database->activityWriter())
                    writer->ongoingTaskActivityManagerPointer()->setEditorPresenter(editorPresenter);
            }
            if (pump) {
                if (scenarioDuration) {
                    DispatchQueue::main().asyncAfter(*scenarioDuration, [] { NSApp().terminate(nullptr); });
                }
                pump->start();
            }
        });

    const int status = application.run();

    if (delegate->exitedInCommandLineMode()) return status;
    if (!display && options.scenarioSpeed && database) {
        const double end = recordingEnd.value_or(ReferenceDate::secondsSinceReferenceDate(
            QDateTime::fromMSecsSinceEpoch(qint64(Clock::shared().now() * 1000.0))));
        printRecordedActivities(*database->db(), recordingStart, end);
    }
    scripting.stop();
    return status;
}
