#pragma once

// The simulated desktop's state (private to the simulator's sources).

#include "simulator/Desktop.h"

#include <QHash>
#include <QMap>
#include <QPoint>
#include <QSet>

#include <limits>

struct SimulatedDesktop::State {
    static constexpr std::uint64_t systemWideToken = 1;
    static constexpr double defaultMessagingTimeout = 6.0;

    struct Effect {
        std::uint64_t token = 0;
        QString attribute;
        AXValue value;
    };
    struct Action {
        QString description;
        QList<Effect> effects;
    };
    struct Node {
        std::uint64_t token = 0;
        pid_t pid = 0;
        QString id;
        QStringList attributeOrder;
        QHash<QString, AXValue> attributes;  // an invalid value: "no value"
        QHash<QString, AXError> errors;
        QSet<QString> settable;
        bool allSettable = false;
        QStringList actionOrder;
        QHash<QString, Action> actions;
        double slowSeconds = 0;  // answers take this long (infinity: never)
        bool dead = false;
        double messagingTimeout = 0;  // 0: inherit
    };
    struct HitTest {
        bool isRect = false;
        QRectF rect;
        QPoint point;
        std::uint64_t token = 0;  // 0: nothing there
    };
    struct App {
        DesktopApplicationInfo info;
        std::uint64_t root = 0;
        QList<HitTest> hitTests;
        bool running = true;
        QString declaredBundlePath;  // as the fixture names it
    };

    std::uint64_t providerId = 0;
    QMap<std::uint64_t, Node> nodes;
    QHash<QString, std::uint64_t> ids;
    QList<pid_t> launchOrder;  // running applications, in launch order
    QHash<pid_t, App> apps;    // running and installed-only
    QHash<QString, QString> installedBundles;  // bundle identifier -> answered bundle path
    std::optional<pid_t> frontmost;
    bool trusted = true;
    bool screenCapture = true;
    bool screenCaptureRequestGrants = false;
    double idleSeconds = 0;
    bool idleGrows = false;
    double idleSetAtUptime = 0;
    QList<DesktopScreenInfo> screens;
    std::optional<QList<WindowListEntry>> windowList;  // nothing: derived from the trees
    QHash<QString, QVariantMap> preferences;
    QSet<QString> unopenablePreferences;
    QList<DesktopLogEntry> log;
    double globalMessagingTimeout = 0;
    std::uint64_t nextToken = 2;
    QString materializeRoot;  // where simulated bundles are written

    Node* node(const AXUIElement& e);
    const Node* node(const AXUIElement& e) const;
    AXUIElement handle(const Node& n) const { return AXUIElement(providerId, n.pid, n.token); }
    AXUIElement handle(std::uint64_t token) const;

    Node& newNode(pid_t pid, const QString& id);
    void setAttribute(Node& n, const QString& attribute, const AXValue& value);
    void removeNodesOf(pid_t pid);
    void removeApplication(pid_t pid);
    void clearAll();

    // The answer for a read: success or the error the node gives.
    AXError readable(const Node* n) const;
    double effectiveTimeout(const Node& n) const;
    QString elementIdOf(const AXUIElement& e) const;

    // Derived window list (frontmost application first).
    QList<WindowListEntry> derivedWindowList() const;
    std::uint64_t systemWideFocusedApplication() const;
};

namespace SimulatedDesktopDetail {
// Adds (or replaces) an application; the caller holds the desktop's lock.
// Answers the application element's token and whether it newly runs.
std::pair<std::uint64_t, bool> addApplicationLocked(SimulatedDesktop::State& state, const SimulatedApplication& application);
}  // namespace SimulatedDesktopDetail
