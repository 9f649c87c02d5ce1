// Run: shell_bench [working folder] [rounds]   (default: a temporary folder, 7)
//
// The main application's launch as its main() runs it (database, main
// window storyboard, delegate, main menu, the run loop; the helper control
// answers without starting processes), up to the main window's first
// painted frame, on a year of heavy use ending with a busy today. The floor
// is opening that database with its holders; beside it, the floor plus the
// least Qt window with text shown and painted, what the toolkit alone costs
// before any window of ours. Every figure comes from fresh
// processes of this program on Qt's offscreen platform, floor and launch in
// turn so that both see the same machine; the medians and their ratio are
// printed. Also printed: process start to the first frame, and termination
// (the quit request to the end of the run loop).
#include "BenchData.h"
#include "FirstPaint.h"

#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/SampleCategories.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/UserDefaults.h"
#include "main-window/MainWindowController.h"
#include "shell/AppDelegate.h"
#include "shell/Launch.h"
#include "shell/MainMenu.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QSplitter>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kLaunchTarget = 1.5;  // times the floor

// No processes: the helper is neither registered nor started.
void installQuietHelperControl()
{
    HVHelper::setControlForTesting(HVHelper::Control{
        [] {}, [] { return false; }, [] { return std::vector<HVHelper::RunningApplication>{}; }, [] { return true; },
        [](const HVHelper::RunningApplication&) { return true; }});
}

// ---- Children ----

int childFloor(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto start = benchdata::monotonicNanoseconds();
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = PotentiallyMutableDatabase::defaultPath();
    auto db = PotentiallyMutableDatabase::open(configuration);
    const bool loaded = db->combinedProjectsHolder().value() && db->applicationsHolder().value();
    const double ms = benchdata::millisecondsSince(start);
    std::printf("floor %.3f ok %d\n", ms, loaded ? 1 : 0);
    return 0;
}

// What the toolkit itself needs on top of the floor: the same database
// opened, then the least window with text (a tool bar, a two-pane splitter
// with a short list and a label) shown and painted once. No launch of this
// program can beat it.
int childToolkit(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto start = benchdata::monotonicNanoseconds();
    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = PotentiallyMutableDatabase::defaultPath();
    auto db = PotentiallyMutableDatabase::open(configuration);
    const bool loaded = db->combinedProjectsHolder().value() && db->applicationsHolder().value();
    QMainWindow window;
    auto* toolBar = window.addToolBar(QStringLiteral("Tools"));
    for (const char* title : {"Start Timer", "Add Time Entry", "Filters"}) toolBar->addAction(QString::fromLatin1(title));
    auto* splitter = new QSplitter(&window);
    auto* list = new QListWidget(splitter);
    for (int i = 0; i < 20; ++i) list->addItem(QStringLiteral("Project %1").arg(i));
    new QLabel(QStringLiteral("Today, 09:14\u201310:02"), splitter);
    window.setCentralWidget(splitter);
    window.resize(1128, 708);
    double painted = 0;
    benchdata::FirstPaintWatcher watcher([&window]() -> QWidget* { return &window; },
                                         [&] {
                                             painted = benchdata::millisecondsSince(start);
                                             QCoreApplication::quit();
                                         });
    window.show();
    app.exec();
    std::printf("toolkit %.3f ok %d\n", painted, loaded && watcher.hasPainted() ? 1 : 0);
    return 0;
}

int childLaunch(int argc, char** argv, long long spawned)
{
    QApplication app(argc, argv);
    const double toApplication = benchdata::millisecondsSince(spawned);
    installQuietHelperControl();
    const auto start = benchdata::monotonicNanoseconds();

    // As the program's main() does after claiming its profile.
    NSApplication& application = NSApplication::shared();
    Launch::loadFontsInBackground();
    Launch::presentDatabaseErrorsAsAlerts();
    const auto database = Launch::openDatabaseOrAlert();
    const double databaseOpen = benchdata::millisecondsSince(start);
    registerMainWindowStoryboard();
    AppDelegate delegate;
    application.setDelegate(&delegate);
    application.setMainMenu(makeMainMenu());
    const double setUp = benchdata::millisecondsSince(start);
    // run() finishes launching (the first window made and shown) before its
    // loop's first turn.
    double launched = 0;
    QTimer::singleShot(0, [&] { launched = benchdata::millisecondsSince(start); });

    double launch = 0, fromProcessStart = 0;
    long long quitRequested = 0;
    benchdata::FirstPaintWatcher watcher(
        [&delegate]() -> QWidget* {
            const auto& controller = delegate.mainWindowController();
            return controller ? controller->window() : nullptr;
        },
        [&] {
            launch = benchdata::millisecondsSince(start);
            fromProcessStart = benchdata::millisecondsSince(spawned);
            quitRequested = benchdata::monotonicNanoseconds();
            NSApp().terminate(nullptr);
        });
    const int status = application.run();
    const double quit = quitRequested ? benchdata::millisecondsSince(quitRequested) : 0;
    application.setDelegate(nullptr);
    DatabaseWrapper::setSharedInstance(nullptr);
    if (!watcher.hasPainted() || !database) {
        std::fprintf(stderr, "the main window %s\n", database ? "never painted" : "had no database");
        return 1;
    }
    std::printf("launch %.3f start %.3f application %.3f quit %.3f database %.3f setup %.3f launched %.3f width %d height %d status %d\n",
                launch, fromProcessStart, toApplication, quit, databaseOpen, setUp, launched, watcher.paintedSize().width(),
                watcher.paintedSize().height(), status);
    return 0;
}

// ---- The parent ----

std::map<std::string, double> runChildMode(const char* mode)
{
    bool ok = false;
    const QByteArray out = benchdata::runChild(
        {QString::fromLatin1(mode), QString::number(benchdata::monotonicNanoseconds())}, {}, 120000, &ok);
    return ok ? benchdata::parseFigures(out) : std::map<std::string, double>{};
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Children's figures reach the parent even if a child ends badly later.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 3 && std::strcmp(argv[1], "--child-floor") == 0) return childFloor(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--child-toolkit") == 0) return childToolkit(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--child-launch") == 0) return childLaunch(argc, argv, std::atoll(argv[2]));

    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    // Absolute: the profile root ignores a relative HALVIK_HOME.
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path()).absolutePath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // The profile every child uses (never the user's).
    const QString profile = QDir(folder).filePath(QStringLiteral("shell-bench-profile"));
    qputenv("HALVIK_HOME", profile.toLocal8Bit());

    const benchdata::YearWithBusyToday data(QDate::currentDate());
    const double generation =
        benchdata::prepareProfileWithYear(profile, PotentiallyMutableDatabase::defaultPath(), data);
    // A returning user: onboarding done, the sample categories made once.
    {
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        preferences.setOnboardingHasCompleted(true);
        preferences.setRunCount(10);
        SampleCategories::setSampleProjectsCreated(true);
        SampleCategories::setSampleFiltersCreated(true);
        UserDefaults::standard().synchronize();
        QCoreApplication::processEvents();
    }
    std::printf("A year of %d working days and a busy today (%d activities), %d app activities in all, %d projects with rules (generated in %.1f s; 0: kept from an earlier run)\n",
                data.year.workingDays, data.todayActivities, data.totalActivities(), data.year.projects, generation);

    // One of each first, not counted (the file's pages come into memory).
    if (runChildMode("--child-floor").empty() || runChildMode("--child-launch").empty()) return 1;
    std::vector<double> floors, toolkits, launches, starts, applications, quits, databases, setUps, launchedAt;
    int width = 0, height = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto floor = runChildMode("--child-floor");
        const auto toolkit = runChildMode("--child-toolkit");
        const auto launch = runChildMode("--child-launch");
        if (floor.empty() || toolkit.empty() || launch.empty() || !floor.at("ok") || !toolkit.at("ok")) return 1;
        floors.push_back(floor.at("floor"));
        toolkits.push_back(toolkit.at("toolkit"));
        launches.push_back(launch.at("launch"));
        starts.push_back(launch.at("start"));
        applications.push_back(launch.at("application"));
        quits.push_back(launch.at("quit"));
        databases.push_back(launch.at("database"));
        setUps.push_back(launch.at("setup"));
        launchedAt.push_back(launch.at("launched"));
        width = int(launch.at("width"));
        height = int(launch.at("height"));
    }
    const double floorMs = benchdata::median(floors);
    const double launchMs = benchdata::median(launches);
    std::printf("\nLaunch (medians of %d fresh processes each, offscreen platform)\n", rounds);
    benchdata::printRow("open the database with its holders (floor)", floorMs, 0, "");
    benchdata::printRow("launch to the first painted main-window frame", launchMs, floorMs, "the floor");
    std::printf("  %-46s %s (at most %.1fx)\n", "", launchMs <= kLaunchTarget * floorMs ? "within target" : "OVER TARGET",
                kLaunchTarget);
    benchdata::printRow("the floor + the least window with text, painted", benchdata::median(toolkits), floorMs,
                        "the floor");
    std::printf("  of which (from the launch's start, %dx%d window)\n", width, height);
    benchdata::printRow("  database open (as the program opens it)", benchdata::median(databases), floorMs, "the floor");
    benchdata::printRow("  + delegate, storyboard and main menu", benchdata::median(setUps), floorMs, "the floor");
    benchdata::printRow("  + launching finished, main window shown", benchdata::median(launchedAt), floorMs, "the floor");
    benchdata::printRow("  + first frame painted", launchMs, floorMs, "the floor");
    benchdata::printRow("process start to QApplication", benchdata::median(applications), 0, "");
    benchdata::printRow("process start to the first painted frame", benchdata::median(starts), 0, "");
    benchdata::printRow("termination (quit request to end of run loop)", benchdata::median(quits), 0, "");
    return 0;
}
