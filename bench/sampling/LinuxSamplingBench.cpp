// One sample of the tracking loop on a real, private Linux desktop: Xvfb with
// a window manager, the accessibility bus and registry, and the test client
// whose list holds about 3 000 items, frontmost. The provider is the real
// one (`LinuxDesktop`: X11 windows, AT-SPI elements).
//
// Counters per sample: dbus_calls (accessibility round trips), dbus_wait_us
// (the time from handing each call to the D-Bus library until its answer is
// back: sending it, waiting, and the library's reading and checking of the
// answer), x11_round_trips (requests the sample waited on the X server for;
// the window source answers from its event-fed model once it is filled) and
// rest_us (everything else: our code, the stand-in layer, writing the calls
// and reading their answers, and those X11 requests). At the end a summary
// says whether our own code stayed under its budget of 100 µs per sample
// (the median of the measured runs).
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int itemCount = 3000;
// Our own code's budget per sample.
constexpr double ownBudgetMicroseconds = 100;

// The figures of one run of the benchmark (calibration runs included).
struct Figures {
    benchmark::IterationCount iterations = 0;
    double ownMicroseconds = 0;
    double waitMicroseconds = 0;
    double dbusCalls = 0;
    double x11RoundTrips = 0;
};

std::vector<Figures>& runs()
{
    static std::vector<Figures> all;
    return all;
}

// The medians of the measured runs (those of the most iterations: the
// calibration runs have fewer), and whether our code stayed in its budget.
bool printSummary()
{
    if (runs().empty()) {
        std::printf("real-desktop sample: FAIL: no figures (the benchmark did not run)\n");
        return false;
    }
    benchmark::IterationCount most = 0;
    for (const Figures& f : runs()) most = std::max(most, f.iterations);
    std::vector<Figures> measured;
    for (const Figures& f : runs()) {
        if (f.iterations == most) measured.push_back(f);
    }
    const auto median = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : measured) values.push_back(f.*field);
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    const double own = median(&Figures::ownMicroseconds);
    const bool pass = own < ownBudgetMicroseconds;
    std::printf("real-desktop sample (%zu run(s) of %lld samples, medians):\n", measured.size(), (long long)most);
    std::printf("  our own code      %8.1f us per sample (budget %.0f us): %s\n", own, ownBudgetMicroseconds,
                pass ? "PASS" : "FAIL");
    std::printf("  waiting on D-Bus  %8.1f us per sample\n", median(&Figures::waitMicroseconds));
    std::printf("  D-Bus round trips %8.2f per sample (one per read the extractors make: the application's windows,\n"
                "                             the window's children, state, size and title)\n",
                median(&Figures::dbusCalls));
    std::printf("  X11 round trips   %8.2f per sample\n", median(&Figures::x11RoundTrips));
    return pass;
}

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
    Figures figures;
    figures.iterations = state.iterations();
    figures.ownMicroseconds = sampleMicroseconds - waitMicroseconds;
    figures.waitMicroseconds = waitMicroseconds;
    figures.dbusCalls = double(atspi->roundTripCount() - callsBefore) / iterations;
    figures.x11RoundTrips = double(x11->roundTripCount() - tripsBefore) / iterations;
    runs().push_back(figures);
    state.counters["dbus_calls"] = figures.dbusCalls;
    state.counters["x11_round_trips"] = figures.x11RoundTrips;
    state.counters["dbus_wait_us"] = waitMicroseconds;
    state.counters["rest_us"] = figures.ownMicroseconds;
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
    const bool pass = printSummary();

    Desktop::reset();
    world().provider.reset();
    world().client.reset();
    world().desktop.reset();
    Scheduler::reset();
    return pass ? 0 : 1;
}
