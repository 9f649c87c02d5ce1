// The preferences window (see CMakeLists.txt). Targets: the window with all
// panes built to its first painted frame < 150 ms; a pane switch with its
// paint < 20 ms; a drop on 2 000 projects until the rows show < 1.5 × the
// same write with its holder publication alone. Medians of several runs are
// printed with their ratio to the floor.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, in
// a temporary profile unless HALVIK_HOME names one.

#include "BenchData.h"
#include "FirstPaint.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/PasteboardIDWrapper.h"
#include "appkit/Pasteboard.h"
#include "appkit/Window.h"
#include "preferences/PreferencesPanes.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kRuns = 11;
constexpr int kProjects = 2000;

std::vector<double> runs(int count, const std::function<void()>& work)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(benchdata::milliseconds(work));
    return values;
}

// Processes events until `done` answers true (at most 10 s).
void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("HALVIK_HOME")) qputenv("HALVIK_HOME", home.path().toUtf8());
    QApplication app(argc, argv);

    PotentiallyMutableDatabase::Configuration configuration;
    configuration.path = QDir(home.path()).filePath(QStringLiteral("preferences-bench.sqlite"));
    auto db = PotentiallyMutableDatabase::open(configuration);
    db->mutate([](DatabaseMutator& m) {
        m.disableUndo();
        for (int i = 0; i < kProjects; ++i)
            m.insertProject(std::nullopt, QStringLiteral("Project %1").arg(i), std::nullopt, std::nullopt, Qt::blue, 0, false,
                            i % 3 ? Predicate::parse(QStringLiteral("windowTitle CONTAINS \"p%1\"").arg(i)) : std::nullopt, {});
    });
    DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
    std::printf("preferences: %d projects\n", kProjects);

    // A plain window's first frame: the floor of the window's.
    std::vector<double> plain;
    std::vector<double> built;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<QWidget>();
        bool painted = false;
        benchdata::FirstPaintWatcher watcher([&] { return window.get(); }, [&] { painted = true; });
        window->resize(600, 400);
        window->show();
        spinUntil([&] { return painted; });
        plain.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::shared_ptr<PreferencesWindowControllerWithUndo> controller;
    for (int i = 0; i < kRuns; ++i) {
        if (controller) controller->window()->close();
        controller.reset();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        bool painted = false;
        std::shared_ptr<PreferencesWindowControllerWithUndo> made;
        benchdata::FirstPaintWatcher watcher([&]() -> QWidget* { return made ? made->window() : nullptr; },
                                             [&] { painted = true; });
        made = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
        for (const auto& pane : made->preferencePanes()) pane->loadViewIfNeeded();
        made->showPreferencesWindow();
        spinUntil([&] { return painted; });
        built.push_back(double(timer.nsecsElapsed()) / 1e6);
        controller = made;
    }
    benchdata::printRow("plain window to first frame", benchdata::median(plain), 0, "");
    benchdata::printRow("window with all panes to first frame", benchdata::median(built), 150.0, "target");

    // A pane switch with its paint (General and Advanced in turn).
    Window* window = controller->window();
    ViewController* general = controller->preferencePanes()[0].get();
    ViewController* advanced = controller->preferencePanes()[2].get();
    bool toAdvanced = true;
    const double switching = benchdata::median(runs(kRuns * 2, [&] {
        controller->activatePane(toAdvanced ? advanced : general, false);
        toAdvanced = !toAdvanced;
        window->repaint();
    }));
    benchdata::printRow("pane switch with paint", switching, 20.0, "target");

    // A drop in the Rule Order pane until the rows show, against the same
    // write with its publication alone.
    auto* ruleOrder = dynamic_cast<ProjectRuleOrderViewController*>(controller->preferencePanes()[5].get());
    controller->activatePane(ruleOrder, false);
    spinUntil([&] { return ruleOrder->projects.value().size() == size_t(kProjects); });
    std::vector<double> drops;
    std::vector<double> writes;
    for (int i = 0; i < kRuns; ++i) {
        // The bottom row to the top.
        const Project last = ruleOrder->projects.value().back();
        auto pasteboard = Pasteboard::makeInMemory();
        PasteboardIDWrapper::write(*pasteboard, PasteboardIDWrapper::projectIDsType(), *db, {last.id.rawValue});
        std::unique_ptr<QMimeData> data(pasteboard->makeMimeData());
        DraggingInfo info(data.get(), Qt::MoveAction, QPoint(), Qt::NoModifier, nullptr);
        drops.push_back(benchdata::milliseconds([&] {
            ruleOrder->acceptDrop(*ruleOrder->tableView, info, OutlineItem(), 0);
            spinUntil([&] { return ruleOrder->projects.value().front().id == last.id; });
            ruleOrder->tableView->viewport()->repaint();
        }));
        const Project bottom = ruleOrder->projects.value().back();
        writes.push_back(benchdata::milliseconds([&] {
            db->mutate([&](DatabaseMutator& m) {
                Project::MoveToRuleListPosition(kProjects, {bottom.id}, std::nullopt).enforcePermissionsAndApply(m);
            });
        }));
        spinUntil([&] { return ruleOrder->projects.value().front().id == bottom.id; });
    }
    benchdata::printRow("drop on 2 000 projects until the rows show", benchdata::median(drops),
                        1.5 * benchdata::median(writes), "1.5x the write with its publication");

    window->close();
    controller.reset();
    DatabaseWrapper::setSharedInstance(nullptr);
    return 0;
}
