// One sample of the tracking loop: `HVInfoExtractor::currentActivity()` and
// then `HVInfoExtractor::callInfoExtractorForActivity(activity)`, over a
// simulated desktop with large browser windows (about 3 000 elements each,
// with a toolbar, a tab strip and a web area holding the page's address)
// and a plain editor window with a document.
//
// Two benchmarks per case:
//  - Sample/<case>: the whole sample. Besides the time per sample it reports
//    counters: provider_calls (the desktop reads one sample makes),
//    simulator_us (those same reads replayed straight against the simulated
//    desktop), own_us (the rest: our code, including the stand-in layer
//    between the element calls and the provider) and simulator_share.
//  - ProviderReplay/<case>: the replay alone, for a clean figure.
//
// Run with --benchmark_min_time=… as usual. Every run uses a fresh profile
// root under the temporary folder.

#include "ActivityRecords/HVActivity.h"
#include "HalvikLegacy/HVHelper.h"
#include "accessibility/Accessibility.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/HVInfoExtractor.h"
#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"

#include "RecordingDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Case {
    const char* name;
    pid_t pid;
    QString bundleIdentifier;
    QString applicationName;
    bool browser;
    // What a sample must find, so that the figures are for the real path.
    QString expectedDocumentPath;
    QString expectedTitleSuffix;
    // The page sits in a plain group instead of a scroll area, so the web
    // area is found by a hit test in the window's middle and a walk up from
    // the element it answers.
    bool pageFoundByHitTest = false;
};

const QString pageAddress = QStringLiteral("https://docs.example.org/planning/2026/quarterly-plan?tab=summary");
const QString pageTitle = QStringLiteral("Quarterly plan \u2013 Planning");
const QString editorDocument = QStringLiteral("file:///home/user/Documents/Notes/meeting-notes.txt");

std::vector<Case>& cases()
{
    static std::vector<Case> all = {
        {"chrome", 501, QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), true, QString(),
         QStringLiteral(" \u2013 Work"), false},
        {"safari", 502, QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), true, pageAddress, QString(), false},
        {"webAreaBrowser", 503, QStringLiteral("company.thebrowser.dia"), QStringLiteral("Dia"), true, pageAddress, QString(),
         false},
        {"webAreaBrowserHitTest", 504, QStringLiteral("com.shift.browser"), QStringLiteral("Shift"), true, pageAddress,
         QString(), true},
        {"editor", 601, QStringLiteral("com.apple.TextEdit"), QStringLiteral("TextEdit"), false, editorDocument,
         QString(), false},
    };
    return all;
}

const QString group = QStringLiteral("AXGroup");

void geometry(SimulatedTreeBuilder& b, const AXUIElement& e, double x, double y, double w, double h)
{
    b.attribute(e, QStringLiteral("AXPosition"), AXValue::fromPoint(QPointF(x, y)));
    b.attribute(e, QStringLiteral("AXSize"), AXValue::fromSize(QSizeF(w, h)));
}

AXUIElement button(SimulatedTreeBuilder& b, const AXUIElement& parent, const QString& description)
{
    const AXUIElement e = b.child(parent, QStringLiteral("AXButton"));
    b.attribute(e, QStringLiteral("AXDescription"), AXValue::fromString(description));
    return e;
}

// A page body of `count` elements, six children per inner node (about five
// levels deep): sections and paragraphs as groups, leaves as texts and links.
int addPageContent(SimulatedTreeBuilder& b, const AXUIElement& webArea, int count, AXUIElement* deepest)
{
    constexpr int fanout = 6;
    std::vector<AXUIElement> nodes;
    nodes.reserve(count + 1);
    nodes.push_back(webArea);
    for (int i = 1; i <= count; ++i) {
        const AXUIElement& parent = nodes[(i - 1) / fanout];
        const bool inner = i * fanout + 1 <= count;
        AXUIElement e;
        if (inner) {
            e = b.child(parent, group);
        } else if (i % 3 == 0) {
            e = b.child(parent, QStringLiteral("AXLink"));
            b.title(e, QStringLiteral("Link %1").arg(i));
            b.attribute(e, QStringLiteral("AXURL"),
                        AXValue::fromUrl(QUrl(QStringLiteral("https://docs.example.org/item/%1").arg(i))));
        } else {
            e = b.child(parent, QStringLiteral("AXStaticText"));
            b.value(e, QStringLiteral("Paragraph text number %1 of the planning page.").arg(i));
        }
        nodes.push_back(e);
    }
    *deepest = nodes.back();
    return count;
}

// A browser window of about 3 000 elements. Its children, in order: the
// nested groups down to the toolbar with the profile button, the toolbar
// with the address field, the tab strip and the scroll area with the page.
int buildBrowser(SimulatedDesktop& desktop, const Case& c)
{
    SimulatedTreeBuilder b(desktop, c.pid);
    const QString title = pageTitle + QStringLiteral(" - ") + c.applicationName;
    const AXUIElement window = b.window(QString(), title);
    geometry(b, window, 40, 30, 1440, 900);
    b.attribute(window, AccessibilityNames::fullScreenAttribute(), AXValue::fromBoolean(false));
    b.attribute(window, QStringLiteral("AXIdentifier"), AXValue::fromString(QStringLiteral("BrowserWindow")));
    int elements = 1;

    // Nested groups down to a toolbar with the profile's avatar button.
    AXUIElement inner = window;
    for (int level = 0; level < 4; ++level) {
        inner = b.child(inner, group);
        ++elements;
    }
    const AXUIElement profileToolbar = b.child(inner, QStringLiteral("AXToolbar"));
    ++elements;
    for (const char* name : {"Back", "Forward", "Reload", "Extensions"}) {
        button(b, profileToolbar, QString::fromLatin1(name));
        ++elements;
    }
    const AXUIElement avatar = button(b, profileToolbar, QStringLiteral("Work"));
    b.attribute(avatar, AccessibilityNames::domClassListAttribute(),
                AXValue::fromStrings({QStringLiteral("AvatarToolbarButton"), QStringLiteral("toolbar-button")}));
    ++elements;

    // The toolbar with the address field.
    const AXUIElement toolbar = b.child(window, QStringLiteral("AXToolbar"));
    ++elements;
    const AXUIElement navigation = b.child(toolbar, group);
    for (const char* name : {"Back", "Forward", "Sidebar"}) {
        button(b, navigation, QString::fromLatin1(name));
        ++elements;
    }
    const AXUIElement addressGroup = b.child(toolbar, group);
    const AXUIElement field = b.child(addressGroup, QStringLiteral("AXTextField"));
    b.attribute(field, QStringLiteral("AXRoleDescription"), AXValue::fromString(QStringLiteral("smart search field")));
    b.value(field, pageAddress);
    const AXUIElement shown = b.child(field, QStringLiteral("AXStaticText"));
    b.value(shown, pageAddress);
    elements += 4;

    // The tab strip.
    const AXUIElement tabs = b.child(window, QStringLiteral("AXTabGroup"));
    ++elements;
    for (int tab = 0; tab < 24; ++tab) {
        const AXUIElement t = b.child(tabs, QStringLiteral("AXRadioButton"));
        b.title(t, QStringLiteral("Tab %1").arg(tab));
        ++elements;
    }

    // The page.
    const AXUIElement scroll =
        b.child(window, c.pageFoundByHitTest ? group : QStringLiteral("AXScrollArea"));
    geometry(b, scroll, 40, 130, 1440, 800);
    const AXUIElement webArea = b.child(scroll, AccessibilityNames::webAreaRole());
    b.title(webArea, pageTitle);
    b.attribute(webArea, QStringLiteral("AXURL"), AXValue::fromUrl(QUrl(pageAddress)));
    elements += 2;
    AXUIElement deepest;
    elements += addPageContent(b, webArea, 3000 - elements, &deepest);
    if (c.pageFoundByHitTest) {
        // The middle of the window (40 + 1440 / 2, 30 + 900 / 2).
        desktop.setHitTest(b.application(), 760, 480, deepest);
    }
    return elements;
}

// A plain editor window with a document.
int buildEditor(SimulatedDesktop& desktop, const Case& c)
{
    SimulatedTreeBuilder b(desktop, c.pid);
    const AXUIElement window = b.window(QString(), QStringLiteral("meeting-notes.txt"));
    geometry(b, window, 200, 120, 900, 700);
    b.attribute(window, AccessibilityNames::fullScreenAttribute(), AXValue::fromBoolean(false));
    b.attribute(window, QStringLiteral("AXDocument"), AXValue::fromString(c.expectedDocumentPath));
    int elements = 1;
    for (const char* name : {"close", "minimize", "zoom"}) {
        button(b, window, QString::fromLatin1(name));
        ++elements;
    }
    const AXUIElement scroll = b.child(window, QStringLiteral("AXScrollArea"));
    const AXUIElement text = b.child(scroll, QStringLiteral("AXTextArea"));
    b.value(text, QStringLiteral("Agenda\n1. Status\n2. Planning\n3. Any other business\n").repeated(20));
    elements += 2;
    return elements;
}

struct World {
    std::shared_ptr<SimulatedDesktop> desktop;
    std::shared_ptr<RecordingDesktop> recorder;
};

World& world()
{
    static World w;
    return w;
}

void buildWorld()
{
    auto desktop = std::make_shared<SimulatedDesktop>();
    desktop->setTrusted(true);
    desktop->setScreens({DesktopScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1055), 2.0,
                                           QStringLiteral("Built-in Display")}});
    QList<WindowListEntry> windowList;
    CGWindowID number = 100;
    for (const Case& c : cases()) {
        SimulatedApplication app;
        app.pid = c.pid;
        app.bundleIdentifier = c.bundleIdentifier;
        app.name = c.applicationName;
        desktop->addApplication(app);
        const int count = c.browser ? buildBrowser(*desktop, c) : buildEditor(*desktop, c);
        std::fprintf(stderr, "%-16s %s: %d elements\n", c.name, qPrintable(c.bundleIdentifier), count);

        WindowListEntry entry;
        entry.windowNumber = number++;
        entry.ownerPID = c.pid;
        entry.ownerName = c.applicationName;
        entry.sharingState = 1;
        entry.layer = 0;
        entry.name = c.browser ? pageTitle : QStringLiteral("meeting-notes.txt");
        entry.bounds = QRectF(40, 30, 1440, 900);
        entry.isOnscreen = true;
        entry.alpha = 1.0;
        windowList.append(entry);
    }
    desktop->setWindowList(windowList);
    world().desktop = desktop;
    world().recorder = std::make_shared<RecordingDesktop>(desktop);
    Desktop::install(desktop);
}

std::shared_ptr<HVActivity> sampleOnce()
{
    auto activity = HVInfoExtractor::currentActivity();
    if (activity) HVInfoExtractor::callInfoExtractorForActivity(*activity);
    return activity;
}

// The provider reads of one warmed-up sample of the case.
std::vector<RecordingDesktop::Call> recordSample(const Case& c)
{
    World& w = world();
    w.desktop->setFrontmostApplication(c.pid);
    Desktop::install(w.recorder);
    (void)sampleOnce();  // one-time work (settings, time-out) stays out
    w.recorder->clear();
    w.recorder->setRecording(true);
    (void)sampleOnce();
    w.recorder->setRecording(false);
    std::vector<RecordingDesktop::Call> calls = w.recorder->calls();
    w.recorder->clear();
    Desktop::install(w.desktop);
    return calls;
}

double replay(const std::vector<RecordingDesktop::Call>& calls, DesktopProvider& provider, std::int64_t times)
{
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < times; ++i) {
        for (const auto& call : calls) call(provider);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / double(times);
}

void BM_Sample(benchmark::State& state, const Case* c)
{
    const std::vector<RecordingDesktop::Call> calls = recordSample(*c);
    world().desktop->setFrontmostApplication(c->pid);

    const auto check = sampleOnce();
    if (!check || check->applicationBundleIdentifier() != c->bundleIdentifier) {
        state.SkipWithError("the sample did not see the frontmost application");
        return;
    }
    if (!c->expectedDocumentPath.isEmpty() && check->details()->documentPath() != c->expectedDocumentPath) {
        state.SkipWithError("the sample did not find the document path");
        return;
    }
    if (!c->expectedTitleSuffix.isEmpty()
        && !check->details()->windowTitle().value_or(QString()).endsWith(c->expectedTitleSuffix)) {
        state.SkipWithError("the sample did not find the browser profile");
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto activity = sampleOnce();
        benchmark::DoNotOptimize(activity);
    }
    const auto end = std::chrono::steady_clock::now();
    const double sampleMicroseconds =
        std::chrono::duration<double, std::micro>(end - start).count() / double(state.iterations());
    const double simulatorMicroseconds = replay(calls, *world().desktop, std::max<std::int64_t>(state.iterations(), 100));

    state.counters["provider_calls"] = double(calls.size());
    state.counters["simulator_us"] = simulatorMicroseconds;
    state.counters["own_us"] = sampleMicroseconds - simulatorMicroseconds;
    state.counters["simulator_share"] = sampleMicroseconds > 0 ? simulatorMicroseconds / sampleMicroseconds : 0;
}

void BM_ProviderReplay(benchmark::State& state, const Case* c)
{
    const std::vector<RecordingDesktop::Call> calls = recordSample(*c);
    world().desktop->setFrontmostApplication(c->pid);
    for (auto _ : state) {
        for (const auto& call : calls) call(*world().desktop);
    }
    state.counters["provider_calls"] = double(calls.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/halvik-bench-XXXXXX"));
    if (!home.isValid()) return 2;
    qputenv("HALVIK_HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qputenv("HALVIK_DESKTOP", "null");
    QCoreApplication app(argc, argv);

    Scheduler::install(std::make_shared<VirtualScheduler>());
    HVHelper::setAccessibilityAvailabilityHook([] { return AXIsProcessTrusted(); });
    buildWorld();
    HVInfoExtractor::load();

    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark((std::string("Sample/") + c.name).c_str(), BM_Sample, &c)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const Case& c : cases()) {
        benchmark::RegisterBenchmark((std::string("ProviderReplay/") + c.name).c_str(), BM_ProviderReplay, &c)
            ->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Desktop::reset();
    Scheduler::reset();
    return 0;
}
