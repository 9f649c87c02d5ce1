#pragma once

// The desktop: every outside fact the programs read about other
// applications (which run, which is frontmost, their element trees, the
// window list, screens, permissions, idle time, their preference domains)
// comes from one `DesktopProvider`. The stand-ins in appkit/, accessibility/
// and windowserver/ forward to `Desktop::current()`; the system's own code
// never knows which provider answers.
//
// Providers:
//  - `SimulatedDesktop`: filled from a JSON fixture or driven by a scenario
//    (docs/fixtures.md), or built in C++ by tests;
//  - `NullDesktop`: nothing runs, nothing answers.
//
// Choosing one (`Desktop::current()` on first use): the environment variable
// HALVIK_DESKTOP = "null" | "simulator:<path to a fixture or scenario>" | the
// name of the real desktop a program registered (`registerRealDesktop`,
// "linux"); unset (or empty): that real desktop when one is registered (the
// programs register it in main), else the simulator playing the bundled
// working-day scenario (what tests get: the test main registers nothing).

#include "accessibility/Accessibility.h"
#include "windowserver/WindowList.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What the provider knows about one application.
struct DesktopApplicationInfo {
    pid_t pid = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    std::optional<QString> executablePath;
    std::optional<QString> bundlePath;  // the ".app" folder (with Contents/Info.plist)
    std::optional<QString> iconPath;    // the icon file, when there is one
    QVariantMap infoDictionary;         // the bundle's Info.plist
    int activationPolicy = 0;           // 0 regular, 1 accessory, 2 prohibited
    bool hidden = false;
    bool terminated = false;
    bool finishedLaunching = true;
};

// A screen in AppKit coordinates (origin bottom-left of the primary display).
struct DesktopScreenInfo {
    QRectF frame;
    QRectF visibleFrame;
    double backingScaleFactor = 1.0;
    QString name;
    friend bool operator==(const DesktopScreenInfo&, const DesktopScreenInfo&) = default;
};

// Something that changed on the desktop (feeds the workspace notifications).
struct DesktopEvent {
    enum class Kind { applicationActivated, applicationDeactivated, applicationLaunched, applicationTerminated, activeSpaceChanged };
    Kind kind;
    pid_t pid = 0;
};

// One side effect the programs caused, for tests to assert on.
struct DesktopLogEntry {
    enum class Kind {
        setAttributeValue,       // element, name = attribute, value
        performAction,           // element, name = action
        setMessagingTimeout,     // element (or system-wide), number = seconds
        writePreference,         // target = domain, name = key, preferenceValue
        synchronizePreferences,  // target = domain
        openURL,                 // target = URL
        revealInFileManager,     // target = URL
        openApplication,         // target = bundle path, arguments
        activateApplication,     // pid
        terminateApplication,    // pid, number = 1 when forced
        hideApplication,         // pid
        accessibilityPrompt,     // the trust check asked the user
        screenCaptureRequest,    // the screen-recording permission was requested
    };
    DesktopLogEntry() = default;
    explicit DesktopLogEntry(Kind k) : kind(k) {}

    Kind kind = Kind::setAttributeValue;
    pid_t pid = 0;
    QString elementId;  // the named element's id, when the element has one
    AXUIElement element;
    QString name;
    AXValue value;
    QVariant preferenceValue;
    QString target;
    QStringList arguments;
    double number = 0;
    // What the call answered (writes and actions are logged also when they
    // fail, so tests see attempts).
    AXError result = AXError::success;

    static QString kindName(Kind kind);
    // One line for failure messages: "setAttributeValue win1 AXTitle=…".
    QString description() const;
};

// A bundle identifier usable as another application's preference domain
// name: not empty, not beginning with "-", without "/" or "\\", no "..",
// no control characters.
bool isAcceptablePreferenceDomainName(const QString& bundleIdentifier);

class DesktopProvider {
public:
    virtual ~DesktopProvider();

    // "simulator", "null", ...
    virtual QString kind() const = 0;
    // Tells providers' elements apart (nonzero, unique per provider object).
    std::uint64_t providerId() const { return m_providerId; }

    // --- Applications ---
    virtual QList<DesktopApplicationInfo> runningApplications() const = 0;  // launch order
    virtual std::optional<DesktopApplicationInfo> application(pid_t pid) const = 0;
    virtual std::optional<pid_t> frontmostApplication() const = 0;
    virtual bool activateApplication(pid_t pid) = 0;
    virtual bool hideApplication(pid_t pid, bool hidden) = 0;
    virtual bool terminateApplication(pid_t pid, bool force) = 0;
    // Installed (not necessarily running) applications.
    virtual std::optional<QString> bundlePathForBundleIdentifier(const QString& bundleIdentifier) const = 0;
    virtual bool openURL(const QUrl& url) = 0;
    virtual void revealInFileManager(const QList<QUrl>& urls) = 0;
    // Opens an application that is not one of ours; answers its pid when it
    // runs afterwards.
    virtual std::optional<pid_t> openApplication(const QString& bundlePath, const QStringList& arguments, bool activates) = 0;

    // --- Screens, idle time ---
    virtual QList<DesktopScreenInfo> screens() const = 0;
    virtual double secondsSinceLastUserInput() const = 0;

    // --- Accessibility (semantics as in accessibility/Accessibility.h) ---
    virtual bool isProcessTrusted(bool prompt) = 0;
    virtual AXUIElement applicationElement(pid_t pid) = 0;
    virtual AXUIElement systemWideElement() = 0;
    virtual AXError copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value) = 0;
    virtual AXError copyAttributeNames(const AXUIElement& element, QStringList* names) = 0;
    virtual AXError attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count) = 0;
    virtual AXError isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable) = 0;
    virtual AXError setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value) = 0;
    virtual AXError copyActionNames(const AXUIElement& element, QStringList* names) = 0;
    virtual AXError copyActionDescription(const AXUIElement& element, const QString& action, QString* description) = 0;
    virtual AXError performAction(const AXUIElement& element, const QString& action) = 0;
    virtual AXError elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element) = 0;
    virtual AXError pidOfElement(const AXUIElement& element, pid_t* pid) = 0;
    virtual AXError setMessagingTimeout(const AXUIElement& element, float seconds) = 0;

    // --- Window server ---
    // All windows, front to back, unfiltered (the stand-in applies options).
    virtual QList<WindowListEntry> windowList() const = 0;
    virtual bool screenCaptureAccess() const = 0;
    virtual bool requestScreenCaptureAccess() = 0;

    // --- Other applications' preference domains ---
    // A domain whose name is not acceptable (isAcceptablePreferenceDomainName)
    // cannot be opened: reads answer nothing, writes answer false.
    virtual bool canOpenPreferenceDomain(const QString& domain) const = 0;
    virtual std::optional<QVariant> preferenceValue(const QString& domain, const QString& key) const = 0;
    virtual bool setPreferenceValue(const QString& domain, const QString& key, const QVariant& value) = 0;
    virtual bool synchronizePreferenceDomain(const QString& domain) = 0;

    // --- Change observation ---
    using EventObserver = std::function<void(const DesktopEvent&)>;
    // Observers are called on the thread that made the change, after the
    // provider's lock is released. Answers a token for removeObserver.
    int addObserver(EventObserver observer);
    void removeObserver(int token);

protected:
    DesktopProvider();
    void emitEvent(const DesktopEvent& event);

private:
    std::uint64_t m_providerId;
    std::mutex m_observersMutex;
    QMap<int, std::shared_ptr<EventObserver>> m_observers;
    int m_nextToken = 1;
};

// Nothing runs; nothing answers. Accessibility reads answer
// AXError::cannotComplete, the process is not trusted, the window list and
// screens are empty, other applications' domains cannot be opened.
class NullDesktop final : public DesktopProvider {
public:
    QString kind() const override { return QStringLiteral("null"); }
    QList<DesktopApplicationInfo> runningApplications() const override { return {}; }
    std::optional<DesktopApplicationInfo> application(pid_t) const override { return std::nullopt; }
    std::optional<pid_t> frontmostApplication() const override { return std::nullopt; }
    bool activateApplication(pid_t) override { return false; }
    bool hideApplication(pid_t, bool) override { return false; }
    bool terminateApplication(pid_t, bool) override { return false; }
    std::optional<QString> bundlePathForBundleIdentifier(const QString&) const override { return std::nullopt; }
    bool openURL(const QUrl&) override { return false; }
    void revealInFileManager(const QList<QUrl>&) override {}
    std::optional<pid_t> openApplication(const QString&, const QStringList&, bool) override { return std::nullopt; }
    QList<DesktopScreenInfo> screens() const override { return {}; }
    double secondsSinceLastUserInput() const override { return 0; }
    bool isProcessTrusted(bool) override { return false; }
    AXUIElement applicationElement(pid_t) override { return {}; }
    AXUIElement systemWideElement() override;
    AXError copyAttributeValue(const AXUIElement&, const QString&, AXValue*) override;
    AXError copyAttributeNames(const AXUIElement&, QStringList*) override;
    AXError attributeValueCount(const AXUIElement&, const QString&, std::int64_t*) override;
    AXError isAttributeSettable(const AXUIElement&, const QString&, bool*) override;
    AXError setAttributeValue(const AXUIElement&, const QString&, const AXValue&) override;
    AXError copyActionNames(const AXUIElement&, QStringList*) override;
    AXError copyActionDescription(const AXUIElement&, const QString&, QString*) override;
    AXError performAction(const AXUIElement&, const QString&) override;
    AXError elementAtPosition(const AXUIElement&, float, float, AXUIElement*) override;
    AXError pidOfElement(const AXUIElement&, pid_t*) override;
    AXError setMessagingTimeout(const AXUIElement&, float) override;
    QList<WindowListEntry> windowList() const override { return {}; }
    bool screenCaptureAccess() const override { return false; }
    bool requestScreenCaptureAccess() override { return false; }
    bool canOpenPreferenceDomain(const QString&) const override { return false; }
    std::optional<QVariant> preferenceValue(const QString&, const QString&) const override { return std::nullopt; }
    bool setPreferenceValue(const QString&, const QString&, const QVariant&) override { return false; }
    bool synchronizePreferenceDomain(const QString&) override { return false; }
};

// A simulated application, for building desktops in C++.
struct SimulatedApplication {
    pid_t pid = 0;
    QString bundleIdentifier;           // empty: none
    QString name;                       // the localized name; empty: none
    QString executablePath;             // empty: <bundlePath>/Contents/MacOS/<name>
    QString bundlePath;                 // empty: /Applications/<name>.app
    QString iconFile;                   // "CFBundleIconFile"; empty: none
    QVariantMap infoDictionary;         // merged over the generated keys
    int activationPolicy = 0;
    bool installedOnly = false;         // installed but not running
};

// The simulated desktop. All state sits behind one mutex: the tracking loop
// reads on its own thread while a scenario or a test changes it on another;
// reads answer copies.
//
// Elements are nodes of per-application trees. Each node may carry an id
// (the fixture's name for it), attributes with typed values (element values
// refer to other nodes, so any attribute may point anywhere, cycles
// included), per-attribute read errors, settable attributes, actions with
// descriptions and effects, hit-test answers and a "slow" mark (reads answer
// the messaging time-out error). A node can be made dead (invalidUIElement).
class SimulatedDesktop final : public DesktopProvider {
public:
    SimulatedDesktop();
    ~SimulatedDesktop() override;

    // A desktop filled from a fixture (or the first state of a scenario;
    // playing the rest is ScenarioPlayer's job). Nothing on failure, with
    // `error` saying where.
    static std::shared_ptr<SimulatedDesktop> fromFixtureFile(const QString& path, QString* error = nullptr);
    static std::shared_ptr<SimulatedDesktop> fromFixtureJson(const QByteArray& json, QString* error = nullptr);

    // Replaces the whole state by a fixture object (docs/fixtures.md).
    bool loadFixture(const QJsonObject& fixture, QString* error = nullptr);
    // Applies a partial state on top of the current one (a scenario step:
    // "frontmost", "applications", "elements", "windowList", "idleSeconds",
    // ... as in a fixture; named elements are replaced or added).
    bool applyState(const QJsonObject& state, QString* error = nullptr);

    // --- Looking things up ---
    // The element named `id` in a fixture or by the builder; null when none.
    AXUIElement element(const QString& id) const;
    std::optional<QString> elementId(const AXUIElement& element) const;
    // The raw stored value of an attribute (no errors, no slowness), for
    // assertions; invalid when not set.
    AXValue storedAttribute(const AXUIElement& element, const QString& attribute) const;
    // The messaging time-out in force for an element (its own, else the
    // system-wide one, else the default 6 s).
    double messagingTimeout(const AXUIElement& element) const;

    // --- Building and changing (tests, scenarios) ---
    // Adds (or replaces) an application; answers its application element
    // (role AXApplication, named "app:<pid>").
    AXUIElement addApplication(const SimulatedApplication& application);
    void removeApplication(pid_t pid);  // it terminates (event applicationTerminated)
    void setFrontmostApplication(std::optional<pid_t> pid);  // event applicationActivated
    void postActiveSpaceChanged();
    // A new element of the process `pid` (id may be empty). When `parent` is
    // given, the element is appended to the parent's AXChildren and its
    // AXParent is the parent. Role given: AXRole is set.
    AXUIElement addElement(pid_t pid, const QString& id, const AXUIElement& parent = {},
                           const QString& role = {});
    // Sets an attribute (an element value may refer to any node). An
    // invalid value removes the attribute.
    void setAttribute(const AXUIElement& element, const QString& attribute, const AXValue& value);
    // The attribute is known but holds nothing (reads answer AXError::noValue).
    void setAttributeNoValue(const AXUIElement& element, const QString& attribute);
    // Makes reads of one attribute fail with `error` (success: clears it).
    void setAttributeError(const AXUIElement& element, const QString& attribute, AXError error);
    void setSettable(const AXUIElement& element, const QString& attribute, bool settable);
    // An action with its description; performing it is logged and then sets
    // the given attributes on the given elements.
    struct ActionEffect {
        AXUIElement element;
        QString attribute;
        AXValue value;
    };
    void addAction(const AXUIElement& element, const QString& action, const QString& description = {},
                   const QList<ActionEffect>& effects = {});
    // The element that a hit test at (x, y) (floored to whole points) of
    // `application` (or of the system-wide element) answers.
    void setHitTest(const AXUIElement& application, int x, int y, const AXUIElement& result);
    // Reads of a slow element answer AXError::cannotComplete.
    void setSlow(const AXUIElement& element, bool slow);
    // A dead element answers AXError::invalidUIElement to every call.
    void invalidate(const AXUIElement& element);
    // A chain of `depth` nested elements below `parent` (each the only
    // child of the one before), with the given role; the ids are
    // "<idPrefix><level>" from 1. Answers the deepest one.
    AXUIElement addChain(const AXUIElement& parent, int depth, const QString& role,
                         const QString& idPrefix = {});

    void setTrusted(bool trusted);
    void setScreenCaptureAccess(bool granted);
    // When true, a screen-recording request grants the permission.
    void setScreenCaptureRequestGrants(bool grants);
    void setIdleSeconds(double seconds);
    void setScreens(const QList<DesktopScreenInfo>& screens);
    void setWindowList(const QList<WindowListEntry>& windows);
    // Preference values already present in another application's domain.
    void setPreferenceDomain(const QString& domain, const QVariantMap& values);
    QVariantMap preferenceDomain(const QString& domain) const;
    // When a domain is marked unopenable, reads answer nothing and writes fail.
    void setPreferenceDomainUnopenable(const QString& domain, bool unopenable);
    // Installed applications answered by bundlePathForBundleIdentifier.
    void setInstalledBundlePath(const QString& bundleIdentifier, const QString& bundlePath);

    // --- Side effects ---
    QList<DesktopLogEntry> log() const;
    QList<DesktopLogEntry> log(DesktopLogEntry::Kind kind) const;
    void clearLog();

    // --- DesktopProvider ---
    QString kind() const override { return QStringLiteral("simulator"); }
    QList<DesktopApplicationInfo> runningApplications() const override;
    std::optional<DesktopApplicationInfo> application(pid_t pid) const override;
    std::optional<pid_t> frontmostApplication() const override;
    bool activateApplication(pid_t pid) override;
    bool hideApplication(pid_t pid, bool hidden) override;
    bool terminateApplication(pid_t pid, bool force) override;
    std::optional<QString> bundlePathForBundleIdentifier(const QString& bundleIdentifier) const override;
    bool openURL(const QUrl& url) override;
    void revealInFileManager(const QList<QUrl>& urls) override;
    std::optional<pid_t> openApplication(const QString& bundlePath, const QStringList& arguments, bool activates) override;
    QList<DesktopScreenInfo> screens() const override;
    double secondsSinceLastUserInput() const override;
    bool isProcessTrusted(bool prompt) override;
    AXUIElement applicationElement(pid_t pid) override;
    AXUIElement systemWideElement() override;
    AXError copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value) override;
    AXError copyAttributeNames(const AXUIElement& element, QStringList* names) override;
    AXError attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count) override;
    AXError isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable) override;
    AXError setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value) override;
    AXError copyActionNames(const AXUIElement& element, QStringList* names) override;
    AXError copyActionDescription(const AXUIElement& element, const QString& action, QString* description) override;
    AXError performAction(const AXUIElement& element, const QString& action) override;
    AXError elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element) override;
    AXError pidOfElement(const AXUIElement& element, pid_t* pid) override;
    AXError setMessagingTimeout(const AXUIElement& element, float seconds) override;
    QList<WindowListEntry> windowList() const override;
    bool screenCaptureAccess() const override;
    bool requestScreenCaptureAccess() override;
    bool canOpenPreferenceDomain(const QString& domain) const override;
    std::optional<QVariant> preferenceValue(const QString& domain, const QString& key) const override;
    bool setPreferenceValue(const QString& domain, const QString& key, const QVariant& value) override;
    bool synchronizePreferenceDomain(const QString& domain) override;

    struct State;  // private to the implementation

private:
    std::unique_ptr<State> d;
    mutable std::mutex m_mutex;
};

// A fluent helper over SimulatedDesktop for generated trees:
//   SimulatedTreeBuilder b(desktop, 42);
//   auto win = b.window("w", "Main");          // child of the app, in AXWindows
//   auto area = b.child(win, "AXScrollArea");
//   b.attribute(area, "AXTitle", AXValue::fromString("…"));
class SimulatedTreeBuilder {
public:
    // Adds the application `pid` when the desktop does not have it.
    SimulatedTreeBuilder(SimulatedDesktop& desktop, pid_t pid);

    AXUIElement application() const { return m_application; }
    // A window: child of the application, appended to its AXWindows, with
    // role AXWindow and the title; the first window becomes the main and
    // focused window.
    AXUIElement window(const QString& id, const QString& title);
    AXUIElement child(const AXUIElement& parent, const QString& role, const QString& id = {});
    SimulatedTreeBuilder& attribute(const AXUIElement& element, const QString& name, const AXValue& value);
    SimulatedTreeBuilder& title(const AXUIElement& element, const QString& title);
    SimulatedTreeBuilder& value(const AXUIElement& element, const QString& value);
    // A chain of `depth` nested elements below `parent`; answers the deepest.
    AXUIElement chain(const AXUIElement& parent, int depth, const QString& role, const QString& idPrefix = {});

private:
    SimulatedDesktop& m_desktop;
    pid_t m_pid;
    AXUIElement m_application;
    bool m_hasWindow = false;
};

// The process-wide provider.
class Desktop {
public:
    // The installed provider; on first use chosen from HALVIK_DESKTOP (see
    // above). Never null: a provider that cannot be made falls back to the
    // null desktop, with a warning in the log.
    static std::shared_ptr<DesktopProvider> current();
    // The installed provider when it is the simulator, else null.
    static std::shared_ptr<SimulatedDesktop> simulator();
    // Installs a provider for the whole process (tests); nullptr makes the
    // next current() choose from the environment again.
    static void install(std::shared_ptr<DesktopProvider> provider);
    static void reset() { install(nullptr); }

    // Makes the provider a HALVIK_DESKTOP value names ("null",
    // "simulator:<path>", the registered real desktop's name; empty: the
    // registered real desktop, else the bundled scenario). Nothing for a value
    // it does not understand or a file it cannot load, with `error` saying
    // why. A scenario's playback is started by startPlayback().
    static std::shared_ptr<DesktopProvider> makeProvider(const QString& value, QString* error = nullptr);

    // The real desktop of this program: HALVIK_DESKTOP=<name> makes it with
    // `factory`, and so does an unset HALVIK_DESKTOP. Called once from a
    // program's main, before the first current(); a null factory removes the
    // registration (tests).
    using ProviderFactory = std::function<std::shared_ptr<DesktopProvider>()>;
    static void registerRealDesktop(const QString& name, ProviderFactory factory);
    // The registered real desktop's name; empty when none is registered.
    static QString realDesktopName();
    // The HALVIK_DESKTOP value a provider choice stands for: `value` trimmed,
    // with an empty one meaning the registered real desktop's name (empty when
    // none is registered: the bundled scenario). Other providers (power,
    // scripting) choose with it so that all follow the same value.
    static QString effectiveValue(const QString& value);

    // A file among the resources the bundles ship (Contents/Resources/<relative>
    // of the running bundle, the bundles around it or the helper bundle inside
    // them), else the source tree's resources/<relative>.
    static std::optional<QString> bundledResourcePath(const QString& relative);

    // The bundled working-day scenario: Resources/scenarios/working-day.json
    // of the main bundle (or the bundle that contains it, or the helper
    // bundle inside it), else the source tree's resources/scenarios.
    static std::optional<QString> bundledScenarioPath();

    // When the installed provider came from a scenario, starts playing it on
    // the installed scheduler: a step at offset t runs t × timeScale seconds
    // after the start (no timeScale: the scenario's own, else 1). No effect
    // otherwise or when it already plays. current() starts it by itself for
    // a provider it chose from the environment.
    static void startPlayback(std::optional<double> timeScale = std::nullopt);
    static void stopPlayback();
};

// Installs a provider for a scope (a test) and resets afterwards.
class ScopedDesktop {
public:
    explicit ScopedDesktop(std::shared_ptr<DesktopProvider> provider) { Desktop::install(std::move(provider)); }
    ~ScopedDesktop() { Desktop::reset(); }
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;
};
