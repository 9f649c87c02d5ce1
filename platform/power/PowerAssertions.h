#pragma once

// Power-management assertions by process (IOKit's IOPMCopyAssertionsByProcess),
// as the installed power provider reports them.
//
// The answer is a dictionary from a process identifier to the list of the
// assertion records that process holds; each record is a dictionary with
// string keys and typed values ("AssertLevel" an integer, "AssertName" a
// string, "AssertStartWhen" a date, "ResourcesUsed" a list of strings, ...).
// Values keep their kinds, so a caller can meet (and must cope with) a value
// of the wrong kind: QVariant holding qint64 / int for integers, double for
// reals, bool for Booleans, QString, QDateTime, QVariantList, QVariantMap.
//
// Providers:
//  - `SimulatedPowerAssertions`: filled from the "powerAssertions" key of a
//    desktop fixture or scenario (docs/fixtures-power.md), or built in C++;
//  - `NullPowerAssertions`: no process holds anything.
//
// Choosing one (`PowerAssertions::current()` on first use), from the same
// HALVIK_DESKTOP value as the desktop: "null" → the null provider;
// "simulator:<path>" → the simulator with that file (a scenario's steps are
// played on the installed scheduler); the name of the real provider a
// program registered (`registerRealProvider`, "linux") → that provider;
// unset or empty → the registered real provider, else (tests) the simulator
// with the bundled working-day scenario. A file that cannot be read gives the
// null provider, with a message in the log.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

using IOReturn = std::int32_t;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = IOReturn(0xe00002bc);
inline constexpr IOReturn kIOReturnNotPermitted = IOReturn(0xe00002e2);

// One entry of the by-process dictionary. `processIdentifier` should hold a
// 32-bit integer and `assertions` a list of dictionaries; the types keep
// whatever kind the provider gave, so callers check.
struct PMProcessAssertions {
    QVariant processIdentifier;
    QVariant assertions;
};

// The by-process dictionary, in the provider's order.
using PMAssertionsByProcess = QList<PMProcessAssertions>;

// What a bundle on disk (or in the simulator) says about itself.
struct PMBundleInfo {
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
};

// The keys of an assertion record.
namespace PMAssertionKeys {
inline const QString level = QStringLiteral("AssertLevel");
inline const QString type = QStringLiteral("AssertType");
inline const QString trueType = QStringLiteral("AssertionTrueType");
inline const QString name = QStringLiteral("AssertName");
inline const QString onBehalfOfPID = QStringLiteral("AssertionOnBehalfOfPID");
inline const QString processName = QStringLiteral("Process Name");
inline const QString startWhen = QStringLiteral("AssertStartWhen");
inline const QString resourcesUsed = QStringLiteral("ResourcesUsed");
}  // namespace PMAssertionKeys

// The level of an assertion that is on.
inline constexpr qint64 kIOPMAssertionLevelOn = 255;

class PowerAssertionProvider {
public:
    virtual ~PowerAssertionProvider() = default;

    // "simulator", "null", ...
    virtual QString kind() const = 0;

    // The assertions by process. kIOReturnSuccess with `*out` set to the
    // dictionary (or left empty when the system yields nothing); any other
    // value is a failure and leaves `*out` empty.
    virtual IOReturn copyAssertionsByProcess(std::optional<PMAssertionsByProcess>* out) const = 0;

    // The executable of a process, when known.
    virtual std::optional<QString> executablePathForProcess(pid_t pid) const = 0;

    // The bundle at `bundlePath` (a ".app" folder); nothing when no bundle
    // can be opened there.
    virtual std::optional<PMBundleInfo> bundleAtPath(const QString& bundlePath) const = 0;
};

// Nothing holds an assertion; no process or bundle is known.
class NullPowerAssertions final : public PowerAssertionProvider {
public:
    QString kind() const override { return QStringLiteral("null"); }
    IOReturn copyAssertionsByProcess(std::optional<PMAssertionsByProcess>* out) const override;
    std::optional<QString> executablePathForProcess(pid_t) const override { return std::nullopt; }
    std::optional<PMBundleInfo> bundleAtPath(const QString&) const override { return std::nullopt; }
};

// The simulated assertions. Thread-safe: a scenario or a test changes them
// on one thread while the tracking loop reads on another; reads answer
// copies.
class SimulatedPowerAssertions final : public PowerAssertionProvider {
public:
    SimulatedPowerAssertions();
    ~SimulatedPowerAssertions() override;

    // From the text of a desktop fixture or scenario (its "powerAssertions"
    // key, or for a scenario the one of "initial"); a document without the
    // key gives a simulator without assertions. Nothing on failure, with
    // `error` saying where.
    static std::shared_ptr<SimulatedPowerAssertions> fromFixtureJson(const QByteArray& json, QString* error = nullptr);
    static std::shared_ptr<SimulatedPowerAssertions> fromFixtureFile(const QString& path, QString* error = nullptr);

    // Replaces the whole state by a "powerAssertions" object
    // (docs/fixtures-power.md). On failure nothing changes.
    bool loadState(const QJsonObject& powerAssertions, QString* error = nullptr);
    // A scenario step's state: applies its "powerAssertions" key when it has
    // one (replacing the whole power state); other keys are the desktop's.
    bool applyStepState(const QJsonObject& stepState, QString* error = nullptr);

    // --- Building in C++ ---
    void setAssertionsByProcess(const PMAssertionsByProcess& assertions);
    // Convenience: one process with the given records (appended in order).
    void addProcess(QVariant processIdentifier, const QVariantList& records);
    // The query fails with `result` (kIOReturnSuccess: it works again).
    void setResult(IOReturn result);
    // The query succeeds but yields nothing.
    void setYieldsNothing(bool yieldsNothing);
    void setExecutablePath(pid_t pid, const QString& path);
    void setBundle(const QString& bundlePath, const PMBundleInfo& info);
    void clear();

    // How many queries were made (each snapshot makes one).
    int queryCount() const;

    // --- PowerAssertionProvider ---
    QString kind() const override { return QStringLiteral("simulator"); }
    IOReturn copyAssertionsByProcess(std::optional<PMAssertionsByProcess>* out) const override;
    // The fixture's process paths first, then the desktop's executable of a
    // running application with that pid.
    std::optional<QString> executablePathForProcess(pid_t pid) const override;
    // The fixture's bundles first, then a real bundle folder on disk (the
    // simulated desktop writes its applications' bundles to disk).
    std::optional<PMBundleInfo> bundleAtPath(const QString& bundlePath) const override;

    struct State;  // private to the implementation

private:
    std::unique_ptr<State> d;
    mutable std::mutex m_mutex;
};

// What the bundle folder at `bundlePath` on disk says about itself (its
// Info.plist's identifier and localized name); nothing without a bundle.
std::optional<PMBundleInfo> pmBundleInfoOnDisk(const QString& bundlePath);

// Reads typed values in the fixture form (docs/fixtures-power.md):
// integers, reals, Booleans, strings, lists, dictionaries, and
// {"integer": n}, {"double": x}, {"string": s}, {"boolean": b},
// {"date": "ISO 8601"}, {"secondsBeforeNow": s} (a date that many seconds
// before the installed clock's now, taken when the value is read).
std::optional<QVariant> pmValueFromJson(const QJsonValue& value, QString* error = nullptr);

// The platform's description of a value of the dictionary, property-list
// style ("{ key = value; }", "( a, b )", dates in ISO 8601 with "Z").
QString pmDescription(const QVariant& value, int indent = 0);
QString pmDescription(const PMAssertionsByProcess& assertions);

class PowerAssertions {
public:
    // The installed provider; on first use chosen from HALVIK_DESKTOP (see
    // above), and a scenario starts playing. Never null.
    static std::shared_ptr<PowerAssertionProvider> current();
    // The installed provider when it is the simulator, else null.
    static std::shared_ptr<SimulatedPowerAssertions> simulator();
    // Installs a provider (tests); nullptr makes the next current() choose
    // from the environment again. Stops a scenario's playback.
    static void install(std::shared_ptr<PowerAssertionProvider> provider);
    static void reset() { install(nullptr); }

    // The provider a HALVIK_DESKTOP value names; nothing (with `error`) for
    // a value it does not understand or a file it cannot load.
    static std::shared_ptr<PowerAssertionProvider> makeProvider(const QString& value, QString* error = nullptr);

    // The real provider of this program: HALVIK_DESKTOP=<name> makes it with
    // `factory`, and so does an unset HALVIK_DESKTOP. Called once from a
    // program's main, before the first current(); a null factory removes the
    // registration (tests).
    using ProviderFactory = std::function<std::shared_ptr<PowerAssertionProvider>()>;
    static void registerRealProvider(const QString& name, ProviderFactory factory);

    // Plays the "powerAssertions" of a scenario's steps into the installed
    // simulator on the installed scheduler, from now: a step at offset t
    // runs t × timeScale seconds later. current() does this by itself for a
    // scenario it chose from the environment; tests call it after install.
    static bool playScenarioJson(const QByteArray& scenarioJson, std::optional<double> timeScale = std::nullopt,
                                 QString* error = nullptr);
    static void stopPlayback();
};

// Installs a provider for a scope (a test) and resets afterwards.
class ScopedPowerAssertions {
public:
    explicit ScopedPowerAssertions(std::shared_ptr<PowerAssertionProvider> provider) { PowerAssertions::install(std::move(provider)); }
    ~ScopedPowerAssertions() { PowerAssertions::reset(); }
    ScopedPowerAssertions(const ScopedPowerAssertions&) = delete;
    ScopedPowerAssertions& operator=(const ScopedPowerAssertions&) = delete;
};

// IOKit's query, through the installed provider: kIOReturnSuccess with
// `*assertionsByProcess` filled (or empty when nothing was yielded), or a
// failure.
IOReturn IOPMCopyAssertionsByProcess(std::optional<PMAssertionsByProcess>* assertionsByProcess);
