// One sample of the tracking loop on a real, private Linux desktop: Xvfb with
// a window manager, the accessibility bus and registry, and the test client
// whose list holds about 3 000 items, frontmost. The provider is the real
// one (`LinuxDesktop`: X11 windows, AT-SPI elements).
//
// Counters per sample: dbus_calls (accessibility round trips), dbus_wait_us
// (the time from handing each call to the D-Bus library until its answer is
// back: the library's own encoding and its thread's hand-over included),
// x11_round_trips (requests the
// sample waited on the X server for; the window source answers from its
// event-fed model once it is filled) and rest_us (everything else: our code,
// the stand-in layer and those X11 requests).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVIK_BUILD_BENCH=ON
//   cmake --build build/bench --target sampling_linux_bench
//   dbus-run-session -- build/bench/bench/sampling/sampling_linux_bench
//
// Every run uses a fresh profile root under the temporary folder and starts
// its own servers there.

#include "ActivityRecords/HVActivity.h"
#include "HalvikLegacy/HVHelper.h"
#include "PrivateDesktop.h"
#include "accessibility/Accessibility.h"
#include "extraction/HVInfoExtractor.h"
#include "foundation/Scheduler.h"
#include "linux/LinuxDesktop.h"
#include "linux/X11WindowSource.h"
#include "simulator/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int itemCount = 3000;

struct World {
    std::unique_ptr<PrivateDesktop> desktop;
    std::unique_ptr<DesktopTestClient> client;
    std::shared_ptr<LinuxDesktop> provider;
};

World& world()
{
    static World w;
    return w;
}

std::shared_ptr<HVActivity> sampleOnce()
{
    auto activity = HVInfoExtractor::currentActivity();
    if (activity) HVInfoExtractor::callInfoExtractorForActivity(*activity);
    return activity;
}

void BM_RealSample(benchmark::State& state)
{
    World& w = world();
    AtspiSource* atspi = w.provider->accessibility();
    // The first sample learns the objects (roles, buses); it stays out.
    const auto check = sampleOnce();
    if (!check || check->applicationProcessIdentifier() != w.client->pid()) {
        state.SkipWithError("the sample did not see the test client frontmost");
        return;
    }
    if (check->details()->windowTitle() != DesktopTestClient::defaultTitle()) {
        state.SkipWithError("the sample did not read the window's title");
        return;
    }

    const auto* x11 = dynamic_cast<const X11WindowSource*>(w.provider->windowSource());
    if (!x11) {
        state.SkipWithError("the provider's window source is not the X11 one");
        return;
    }
    const std::uint64_t tripsBefore = x11->roundTripCount();
    const std::uint64_t callsBefore = atspi->roundTripCount();
    const auto waitBefore = atspi->dbusWaitTime();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto activity = sampleOnce();
        benchmark::DoNotOptimize(activity);
    }
    const auto end = std::chrono::steady_clock::now();
    const double iterations = double(state.iterations());
    const double sampleMicroseconds = std::chrono::duration<double, std::micro>(end - start).count() / iterations;
    const double waitMicroseconds =
        std::chrono::duration<double, std::micro>(atspi->dbusWaitTime() - waitBefore).count() / iterations;
    state.counters["dbus_calls"] = double(atspi->roundTripCount() - callsBefore) / iterations;
    state.counters["x11_round_trips"] = double(x11->roundTripCount() - tripsBefore) / iterations;
    state.counters["dbus_wait_us"] = waitMicroseconds;
    state.counters["rest_us"] = sampleMicroseconds - waitMicroseconds;
}

bool startWorld()
{
    World& w = world();
    w.desktop = std::make_unique<PrivateDesktop>();
    if (!w.desktop->start()) {
        std::fprintf(stderr, "the private desktop did not start: %s\n", qPrintable(w.desktop->error()));
        return false;
    }
    w.desktop->applyToProcess();
    w.client = std::make_unique<DesktopTestClient>(*w.desktop);
    if (!w.client->start()) {
        std::fprintf(stderr, "the test client did not start: %s\n", qPrintable(w.client->error()));
        return false;
    }
    if (!w.client->command(QStringLiteral("items %1").arg(itemCount))
        || !w.client->command(QStringLiteral("focus list"))) {
        std::fprintf(stderr, "the test client did not follow: %s\n", qPrintable(w.client->error()));
        return false;
    }
    w.provider = std::make_shared<LinuxDesktop>();
    Desktop::install(w.provider);
    // The client registers with the accessibility registry soon after it
    // starts, and the window source fills its model from the display.
    for (int i = 0; i < 500 && AXUIElementCreateApplication(w.client->pid()).isNull(); ++i) QThread::msleep(20);
    const auto* x11 = dynamic_cast<const X11WindowSource*>(w.provider->windowSource());
    for (int i = 0; i < 500 && x11 && !x11->modelReady(); ++i) QThread::msleep(20);
    return !AXUIElementCreateApplication(w.client->pid()).isNull();
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/halvik-bench-XXXXXX"));
    if (!home.isValid()) return 2;
    qputenv("HALVIK_HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    QCoreApplication app(argc, argv);

    Scheduler::install(std::make_shared<VirtualScheduler>());
    HVHelper::setAccessibilityAvailabilityHook([] { return AXIsProcessTrusted(); });
    if (!startWorld()) return 1;
    HVInfoExtractor::load();

    benchmark::RegisterBenchmark("RealSample/TestClient3000", BM_RealSample)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Desktop::reset();
    world().provider.reset();
    world().client.reset();
    world().desktop.reset();
    Scheduler::reset();
    return 0;
}
