#include "simulator/Desktop.h"
#include "simulator/SimulatedState.h"

#include "foundation/Profile.h"
#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

using State = SimulatedDesktop::State;

// --- State helpers ---------------------------------------------------------

State::Node* State::node(const AXUIElement& e)
{
    if (e.isNull() || e.providerId() != providerId) return nullptr;
    auto it = nodes.find(e.token());
    return it == nodes.end() ? nullptr : &it.value();
}

const State::Node* State::node(const AXUIElement& e) const
{
    if (e.isNull() || e.providerId() != providerId) return nullptr;
    auto it = nodes.find(e.token());
    return it == nodes.end() ? nullptr : &it.value();
}

AXUIElement State::handle(std::uint64_t token) const
{
    auto it = nodes.find(token);
    if (it == nodes.end()) return {};
    return handle(it.value());
}

State::Node& State::newNode(pid_t pid, const QString& id)
{
    Node n;
    n.token = nextToken++;
    n.pid = pid;
    n.id = id;
    auto it = nodes.insert(n.token, n);
    if (!id.isEmpty()) ids.insert(id, n.token);
    return it.value();
}

void State::setAttribute(Node& n, const QString& attribute, const AXValue& value)
{
    if (!n.attributes.contains(attribute)) n.attributeOrder.append(attribute);
    n.attributes.insert(attribute, value);
}

void State::removeNodesOf(pid_t pid)
{
    for (auto it = nodes.begin(); it != nodes.end();) {
        if (it->pid == pid && it->token != systemWideToken) {
            if (!it->id.isEmpty() && ids.value(it->id) == it->token) ids.remove(it->id);
            it = nodes.erase(it);
        } else {
            ++it;
        }
    }
}

void State::removeApplication(pid_t pid)
{
    removeNodesOf(pid);
    launchOrder.removeAll(pid);
    apps.remove(pid);
    if (frontmost && *frontmost == pid) frontmost.reset();
}

void State::clearAll()
{
    nodes.clear();
    ids.clear();
    launchOrder.clear();
    apps.clear();
    installedBundles.clear();
    frontmost.reset();
    trusted = true;
    screenCapture = true;
    screenCaptureRequestGrants = false;
    idleSeconds = 0;
    idleGrows = false;
    screens = {DesktopScreenInfo{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 2.0, QStringLiteral("Built-in Display")}};
    windowList.reset();
    preferences.clear();
    unopenablePreferences.clear();
    globalMessagingTimeout = 0;
    // The system-wide element.
    Node sw;
    sw.token = systemWideToken;
    sw.pid = 0;
    sw.id = QStringLiteral("systemWide");
    sw.attributeOrder = {NSAccessibilityRoleAttribute};
    sw.attributes.insert(NSAccessibilityRoleAttribute, AXValue::fromString(NSAccessibilitySystemWideRole));
    nodes.insert(systemWideToken, sw);
    ids.insert(sw.id, systemWideToken);
}

double State::effectiveTimeout(const Node& n) const
{
    if (n.messagingTimeout > 0) return n.messagingTimeout;
    if (globalMessagingTimeout > 0) return globalMessagingTimeout;
    return defaultMessagingTimeout;
}

AXError State::readable(const Node* n) const
{
    if (!trusted) return AXError::apiDisabled;
    if (!n || n->dead) return AXError::invalidUIElement;
    if (n->slowSeconds > 0 && n->slowSeconds > effectiveTimeout(*n)) return AXError::cannotComplete;
    return AXError::success;
}

QString State::elementIdOf(const AXUIElement& e) const
{
    const Node* n = node(e);
    return n ? n->id : QString();
}

std::uint64_t State::systemWideFocusedApplication() const
{
    if (!frontmost) return 0;
    auto it = apps.find(*frontmost);
    return it == apps.end() ? 0 : it->root;
}

QList<WindowListEntry> State::derivedWindowList() const
{
    QList<pid_t> order;
    if (frontmost && launchOrder.contains(*frontmost)) order.append(*frontmost);
    for (pid_t pid : launchOrder) {
        if (!order.contains(pid)) order.append(pid);
    }
    QList<WindowListEntry> result;
    for (pid_t pid : order) {
        const App& app = apps[pid];
        const auto rootIt = nodes.constFind(app.root);
        if (rootIt == nodes.cend() || app.info.hidden) continue;
        const Node* root = &rootIt.value();
        const auto windows = root->attributes.value(NSAccessibilityWindowsAttribute).toElements();
        if (!windows) continue;
        for (const auto& w : *windows) {
            const Node* wn = node(w);
            if (!wn) continue;
            WindowListEntry entry;
            entry.windowNumber = static_cast<CGWindowID>(wn->token);
            entry.ownerPID = pid;
            entry.ownerName = app.info.localizedName;
            entry.sharingState = kCGWindowSharingReadOnly;
            entry.layer = 0;
            entry.name = wn->attributes.value(NSAccessibilityTitleAttribute).toString().value_or(QString());
            const QPointF position = wn->attributes.value(NSAccessibilityPositionAttribute).toPoint().value_or(QPointF(0, 25));
            const QSizeF size = wn->attributes.value(NSAccessibilitySizeAttribute).toSize().value_or(QSizeF(800, 600));
            entry.bounds = QRectF(position, size);
            entry.isOnscreen = !wn->attributes.value(NSAccessibilityMinimizedAttribute).toBoolean().value_or(false);
            entry.alpha = 1.0;
            result.append(entry);
        }
    }
    return result;
}

// --- Construction ----------------------------------------------------------

SimulatedDesktop::SimulatedDesktop() : d(std::make_unique<State>())
{
    d->providerId = providerId();
    d->clearAll();
}

SimulatedDesktop::~SimulatedDesktop()
{
    // Only the folder this desktop made for its simulated bundles.
    if (!d->materializeRoot.isEmpty()) QDir(d->materializeRoot).removeRecursively();
}

// --- Applications ----------------------------------------------------------

namespace {

QString ensureMaterializeRoot(State& s)
{
    if (s.materializeRoot.isEmpty()) {
        s.materializeRoot = Profile::runtimeDirectory() + QStringLiteral("/simulated-desktop-%1-%2")
                                .arg(QCoreApplication::applicationPid())
                                .arg(s.providerId);
    }
    return s.materializeRoot;
}

// A virtual absolute path ("/Applications/X.app") inside the desktop's folder.
// Components that would leave it ("..") are dropped.
QString materializedPath(State& s, const QString& declared)
{
    QStringList parts;
    for (const auto& part : declared.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..") || part == QLatin1String(".")) continue;
        parts.append(part);
    }
    return ensureMaterializeRoot(s) + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

void writeBundle(const QString& bundlePath, const QVariantMap& info, const std::optional<QString>& iconPath)
{
    QDir().mkpath(bundlePath + QStringLiteral("/Contents/Resources"));
    QDir().mkpath(bundlePath + QStringLiteral("/Contents/MacOS"));
    const QString plistPath = bundlePath + QStringLiteral("/Contents/Info.plist");
    const QByteArray content = PropertyList::toXml(info);
    QFile existing(plistPath);
    const bool unchanged = existing.open(QIODevice::ReadOnly) && existing.readAll() == content;
    existing.close();
    QSaveFile plist(plistPath);
    if (!unchanged && plist.open(QIODevice::WriteOnly)) {
        plist.write(content);
        plist.commit();
    }
    if (iconPath && !QFileInfo::exists(*iconPath)) {
        QFile icon(*iconPath);
        if (icon.open(QIODevice::WriteOnly)) icon.write(QByteArray("icns\0\0\0\x08", 8));
    }
}

}  // namespace

namespace SimulatedDesktopDetail {

// Adds an application to the state (the caller holds the lock); answers
// the application element's token and whether it was newly launched.
std::pair<std::uint64_t, bool> addApplicationLocked(State& s, const SimulatedApplication& a)
{
    const bool wasRunning = s.apps.contains(a.pid) && s.apps[a.pid].running;
    if (s.apps.contains(a.pid)) {
        s.removeNodesOf(a.pid);
        s.launchOrder.removeAll(a.pid);
    }
    State::App app;
    app.running = !a.installedOnly;
    DesktopApplicationInfo& info = app.info;
    info.pid = a.pid;
    if (!a.bundleIdentifier.isEmpty()) info.bundleIdentifier = a.bundleIdentifier;
    if (!a.name.isEmpty()) info.localizedName = a.name;
    info.activationPolicy = a.activationPolicy;

    const QString name = a.name.isEmpty() ? QStringLiteral("Application%1").arg(a.pid) : a.name;
    app.declaredBundlePath = a.bundlePath.isEmpty() ? QStringLiteral("/Applications/%1.app").arg(name) : a.bundlePath;
    const QString bundle = materializedPath(s, app.declaredBundlePath);
    info.bundlePath = bundle;
    const QString executableName = a.executablePath.isEmpty() ? name : QFileInfo(a.executablePath).fileName();
    info.executablePath = a.executablePath.isEmpty() ? bundle + QStringLiteral("/Contents/MacOS/") + executableName
                                                     : materializedPath(s, a.executablePath);

    QVariantMap plist;
    if (info.bundleIdentifier) plist.insert(QStringLiteral("CFBundleIdentifier"), *info.bundleIdentifier);
    plist.insert(QStringLiteral("CFBundleName"), name);
    plist.insert(QStringLiteral("CFBundleExecutable"), executableName);
    plist.insert(QStringLiteral("CFBundlePackageType"), QStringLiteral("APPL"));
    if (!a.iconFile.isEmpty()) plist.insert(QStringLiteral("CFBundleIconFile"), a.iconFile);
    for (auto it = a.infoDictionary.cbegin(); it != a.infoDictionary.cend(); ++it) plist.insert(it.key(), it.value());
    info.infoDictionary = plist;
    const auto iconName = plist.value(QStringLiteral("CFBundleIconFile"));
    if (iconName.typeId() == QMetaType::QString && !iconName.toString().isEmpty()) {
        QString file = QFileInfo(iconName.toString()).fileName();
        if (!file.endsWith(QLatin1String(".icns"))) file += QStringLiteral(".icns");
        info.iconPath = bundle + QStringLiteral("/Contents/Resources/") + file;
    }
    writeBundle(bundle, plist, info.iconPath);
    if (info.bundleIdentifier) s.installedBundles.insert(*info.bundleIdentifier, bundle);

    State::Node& root = s.newNode(a.pid, QStringLiteral("app:%1").arg(a.pid));
    s.setAttribute(root, NSAccessibilityRoleAttribute, AXValue::fromString(NSAccessibilityApplicationRole));
    s.setAttribute(root, NSAccessibilityRoleDescriptionAttribute, AXValue::fromString(QStringLiteral("application")));
    if (info.localizedName) s.setAttribute(root, NSAccessibilityTitleAttribute, AXValue::fromString(*info.localizedName));
    s.setAttribute(root, NSAccessibilityChildrenAttribute, AXValue::fromArray({}));
    s.setAttribute(root, NSAccessibilityWindowsAttribute, AXValue::fromArray({}));
    s.setAttribute(root, NSAccessibilityMainWindowAttribute, AXValue());
    s.setAttribute(root, NSAccessibilityFocusedWindowAttribute, AXValue());
    app.root = root.token;

    s.apps.insert(a.pid, app);
    if (app.running) s.launchOrder.append(a.pid);
    return {app.root, app.running && !wasRunning};
}

}  // namespace SimulatedDesktopDetail

AXUIElement SimulatedDesktop::addApplication(const SimulatedApplication& application)
{
    AXUIElement result;
    bool launched = false;
    {
        std::lock_guard lock(m_mutex);
        auto [token, isNew] = SimulatedDesktopDetail::addApplicationLocked(*d, application);
        result = d->handle(token);
        launched = isNew;
    }
    if (launched) emitEvent({DesktopEvent::Kind::applicationLaunched, application.pid});
    return result;
}

void SimulatedDesktop::removeApplication(pid_t pid)
{
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        removed = d->apps.contains(pid) && d->apps[pid].running;
        d->removeApplication(pid);
    }
    if (removed) emitEvent({DesktopEvent::Kind::applicationTerminated, pid});
}

void SimulatedDesktop::setFrontmostApplication(std::optional<pid_t> pid)
{
    std::optional<pid_t> previous;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        if (pid && !d->launchOrder.contains(*pid)) return;
        previous = d->frontmost;
        changed = previous != pid;
        d->frontmost = pid;
    }
    if (!changed) return;
    if (previous) emitEvent({DesktopEvent::Kind::applicationDeactivated, *previous});
    if (pid) emitEvent({DesktopEvent::Kind::applicationActivated, *pid});
}

void SimulatedDesktop::postActiveSpaceChanged()
{
    emitEvent({DesktopEvent::Kind::activeSpaceChanged, 0});
}

QList<DesktopApplicationInfo> SimulatedDesktop::runningApplications() const
{
    std::lock_guard lock(m_mutex);
    QList<DesktopApplicationInfo> result;
    for (pid_t pid : d->launchOrder) result.append(d->apps[pid].info);
    return result;
}

std::optional<DesktopApplicationInfo> SimulatedDesktop::application(pid_t pid) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->apps.constFind(pid);
    if (it == d->apps.cend() || !it->running) return std::nullopt;
    return it->info;
}

std::optional<pid_t> SimulatedDesktop::frontmostApplication() const
{
    std::lock_guard lock(m_mutex);
    return d->frontmost;
}

bool SimulatedDesktop::activateApplication(pid_t pid)
{
    {
        std::lock_guard lock(m_mutex);
        DesktopLogEntry entry{DesktopLogEntry::Kind::activateApplication};
        entry.pid = pid;
        const bool known = d->launchOrder.contains(pid);
        if (!known) entry.result = AXError::failure;
        d->log.append(entry);
        if (!known) return false;
    }
    setFrontmostApplication(pid);
    return true;
}

bool SimulatedDesktop::hideApplication(pid_t pid, bool hidden)
{
    std::lock_guard lock(m_mutex);
    DesktopLogEntry entry{DesktopLogEntry::Kind::hideApplication};
    entry.pid = pid;
    entry.number = hidden ? 1 : 0;
    d->log.append(entry);
    if (!d->launchOrder.contains(pid)) return false;
    d->apps[pid].info.hidden = hidden;
    return true;
}

bool SimulatedDesktop::terminateApplication(pid_t pid, bool force)
{
    {
        std::lock_guard lock(m_mutex);
        DesktopLogEntry entry{DesktopLogEntry::Kind::terminateApplication};
        entry.pid = pid;
        entry.number = force ? 1 : 0;
        const bool known = d->launchOrder.contains(pid);
        if (!known) entry.result = AXError::failure;
        d->log.append(entry);
        if (!known) return false;
    }
    removeApplication(pid);
    return true;
}

std::optional<QString> SimulatedDesktop::bundlePathForBundleIdentifier(const QString& bundleIdentifier) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->installedBundles.constFind(bundleIdentifier);
    if (it == d->installedBundles.cend()) return std::nullopt;
    return *it;
}

void SimulatedDesktop::setInstalledBundlePath(const QString& bundleIdentifier, const QString& bundlePath)
{
    std::lock_guard lock(m_mutex);
    d->installedBundles.insert(bundleIdentifier, bundlePath);
}

bool SimulatedDesktop::openURL(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    DesktopLogEntry entry{DesktopLogEntry::Kind::openURL};
    entry.target = url.toString(QUrl::FullyEncoded);
    d->log.append(entry);
    return url.isValid() && !url.isEmpty();
}

void SimulatedDesktop::revealInFileManager(const QList<QUrl>& urls)
{
    std::lock_guard lock(m_mutex);
    for (const auto& url : urls) {
        DesktopLogEntry entry{DesktopLogEntry::Kind::revealInFileManager};
        entry.target = url.toString(QUrl::FullyEncoded);
        d->log.append(entry);
    }
}

std::optional<pid_t> SimulatedDesktop::openApplication(const QString& bundlePath, const QStringList& arguments, bool activates)
{
    std::optional<pid_t> pid;
    bool launched = false;
    {
        std::lock_guard lock(m_mutex);
        DesktopLogEntry entry{DesktopLogEntry::Kind::openApplication};
        entry.target = bundlePath;
        entry.arguments = arguments;
        const QString wanted = QDir::cleanPath(bundlePath);
        for (auto it = d->apps.begin(); it != d->apps.end(); ++it) {
            if (it->info.bundlePath && QDir::cleanPath(*it->info.bundlePath) == wanted) {
                pid = it.key();
                if (!it->running) {
                    it->running = true;
                    d->launchOrder.append(it.key());
                    launched = true;
                }
                break;
            }
        }
        if (!pid) entry.result = AXError::failure;
        else entry.pid = *pid;
        d->log.append(entry);
    }
    if (launched) emitEvent({DesktopEvent::Kind::applicationLaunched, *pid});
    if (pid && activates) setFrontmostApplication(*pid);
    return pid;
}

// --- Screens, idle ---------------------------------------------------------

QList<DesktopScreenInfo> SimulatedDesktop::screens() const
{
    std::lock_guard lock(m_mutex);
    return d->screens;
}

void SimulatedDesktop::setScreens(const QList<DesktopScreenInfo>& screens)
{
    std::lock_guard lock(m_mutex);
    d->screens = screens;
}

double SimulatedDesktop::secondsSinceLastUserInput() const
{
    std::lock_guard lock(m_mutex);
    if (!d->idleGrows) return d->idleSeconds;
    const double elapsed = Scheduler::shared().clock().uptime() - d->idleSetAtUptime;
    return d->idleSeconds + std::max(0.0, elapsed);
}

void SimulatedDesktop::setIdleSeconds(double seconds)
{
    std::lock_guard lock(m_mutex);
    d->idleSeconds = std::max(0.0, seconds);
    d->idleSetAtUptime = Scheduler::shared().clock().uptime();
}

// --- Permissions -----------------------------------------------------------

bool SimulatedDesktop::isProcessTrusted(bool prompt)
{
    std::lock_guard lock(m_mutex);
    if (prompt && !d->trusted) d->log.append(DesktopLogEntry{DesktopLogEntry::Kind::accessibilityPrompt});
    return d->trusted;
}

void SimulatedDesktop::setTrusted(bool trusted)
{
    std::lock_guard lock(m_mutex);
    d->trusted = trusted;
}

bool SimulatedDesktop::screenCaptureAccess() const
{
    std::lock_guard lock(m_mutex);
    return d->screenCapture;
}

bool SimulatedDesktop::requestScreenCaptureAccess()
{
    std::lock_guard lock(m_mutex);
    d->log.append(DesktopLogEntry{DesktopLogEntry::Kind::screenCaptureRequest});
    if (d->screenCaptureRequestGrants) d->screenCapture = true;
    return d->screenCapture;
}

void SimulatedDesktop::setScreenCaptureAccess(bool granted)
{
    std::lock_guard lock(m_mutex);
    d->screenCapture = granted;
}

void SimulatedDesktop::setScreenCaptureRequestGrants(bool grants)
{
    std::lock_guard lock(m_mutex);
    d->screenCaptureRequestGrants = grants;
}

// --- Accessibility ---------------------------------------------------------

AXUIElement SimulatedDesktop::applicationElement(pid_t pid)
{
    std::lock_guard lock(m_mutex);
    auto it = d->apps.constFind(pid);
    if (it == d->apps.cend() || !it->running) return {};
    return d->handle(it->root);
}

AXUIElement SimulatedDesktop::systemWideElement()
{
    std::lock_guard lock(m_mutex);
    return d->handle(State::systemWideToken);
}

AXError SimulatedDesktop::copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value)
{
    if (element.isNull() || attribute.isEmpty()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (const AXError e = d->readable(n); e != AXError::success) return e;
    if (auto err = n->errors.constFind(attribute); err != n->errors.cend()) return *err;
    if (n->token == State::systemWideToken && !n->attributes.contains(attribute)) {
        // Computed from the frontmost application.
        const std::uint64_t app = d->systemWideFocusedApplication();
        if (attribute == NSAccessibilityFocusedApplicationAttribute) {
            if (!app) return AXError::noValue;
            *value = AXValue::fromElement(d->handle(app));
            return AXError::success;
        }
        if (attribute == NSAccessibilityFocusedUIElementAttribute) {
            if (!app) return AXError::noValue;
            const AXValue focused = d->nodes[app].attributes.value(NSAccessibilityFocusedUIElementAttribute);
            if (!focused.isValid()) return AXError::noValue;
            *value = focused;
            return AXError::success;
        }
    }
    auto it = n->attributes.constFind(attribute);
    if (it == n->attributes.cend()) return AXError::attributeUnsupported;
    if (!it->isValid()) return AXError::noValue;
    *value = *it;
    return AXError::success;
}

AXError SimulatedDesktop::copyAttributeNames(const AXUIElement& element, QStringList* names)
{
    if (element.isNull()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (const AXError e = d->readable(n); e != AXError::success) return e;
    QStringList result = n->attributeOrder;
    for (auto it = n->errors.cbegin(); it != n->errors.cend(); ++it) {
        if (!result.contains(it.key())) result.append(it.key());
    }
    *names = result;
    return AXError::success;
}

AXError SimulatedDesktop::attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count)
{
    AXValue value;
    const AXError e = copyAttributeValue(element, attribute, &value);
    if (e != AXError::success) return e;
    const auto array = value.toArray();
    if (!array) return AXError::illegalArgument;
    *count = array->size();
    return AXError::success;
}

AXError SimulatedDesktop::isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable)
{
    if (element.isNull() || attribute.isEmpty()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (const AXError e = d->readable(n); e != AXError::success) return e;
    const bool isSettable = n->allSettable || n->settable.contains(attribute);
    if (!isSettable && !n->attributes.contains(attribute)) return AXError::attributeUnsupported;
    *settable = isSettable;
    return AXError::success;
}

AXError SimulatedDesktop::setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value)
{
    if (element.isNull() || attribute.isEmpty() || !value.isValid()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    State::Node* n = d->node(element);
    DesktopLogEntry entry{DesktopLogEntry::Kind::setAttributeValue};
    entry.pid = element.pid();
    entry.element = element;
    entry.elementId = n ? n->id : QString();
    entry.name = attribute;
    entry.value = value;
    AXError result = d->readable(n);
    if (result == AXError::success) {
        if (n->allSettable || n->settable.contains(attribute)) d->setAttribute(*n, attribute, value);
        else result = n->attributes.contains(attribute) ? AXError::illegalArgument : AXError::attributeUnsupported;
    }
    entry.result = result;
    d->log.append(entry);
    return result;
}

AXError SimulatedDesktop::copyActionNames(const AXUIElement& element, QStringList* names)
{
    if (element.isNull()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (const AXError e = d->readable(n); e != AXError::success) return e;
    *names = n->actionOrder;
    return AXError::success;
}

AXError SimulatedDesktop::copyActionDescription(const AXUIElement& element, const QString& action, QString* description)
{
    if (element.isNull() || action.isEmpty()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (const AXError e = d->readable(n); e != AXError::success) return e;
    auto it = n->actions.constFind(action);
    if (it == n->actions.cend()) return AXError::actionUnsupported;
    *description = it->description;
    return AXError::success;
}

AXError SimulatedDesktop::performAction(const AXUIElement& element, const QString& action)
{
    if (element.isNull() || action.isEmpty()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    State::Node* n = d->node(element);
    DesktopLogEntry entry{DesktopLogEntry::Kind::performAction};
    entry.pid = element.pid();
    entry.element = element;
    entry.elementId = n ? n->id : QString();
    entry.name = action;
    AXError result = d->readable(n);
    QList<State::Effect> effects;
    if (result == AXError::success) {
        auto it = n->actions.constFind(action);
        if (it == n->actions.cend()) result = AXError::actionUnsupported;
        else effects = it->effects;
    }
    entry.result = result;
    d->log.append(entry);
    for (const auto& effect : effects) {
        auto target = d->nodes.find(effect.token);
        if (target != d->nodes.end()) d->setAttribute(*target, effect.attribute, effect.value);
    }
    return result;
}

AXError SimulatedDesktop::elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element)
{
    if (application.isNull() || std::isnan(x) || std::isnan(y)) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(application);
    if (const AXError e = d->readable(n); e != AXError::success) return e;
    const QPoint point(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));

    QList<pid_t> candidates;
    if (n->token == State::systemWideToken) {
        if (d->frontmost) candidates.append(*d->frontmost);
        for (pid_t pid : d->launchOrder) {
            if (!candidates.contains(pid)) candidates.append(pid);
        }
    } else {
        candidates.append(n->pid);
    }
    for (pid_t pid : candidates) {
        auto app = d->apps.constFind(pid);
        if (app == d->apps.cend()) continue;
        if (n->token != State::systemWideToken && app->root != n->token) continue;
        // Exact points first, then rectangles, each in fixture order.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& hit : app->hitTests) {
                const bool matches = pass == 0 ? (!hit.isRect && hit.point == point)
                                               : (hit.isRect && hit.rect.contains(QPointF(point)));
                if (!matches) continue;
                if (!hit.token || !d->nodes.contains(hit.token)) return AXError::noValue;
                *element = d->handle(hit.token);
                return AXError::success;
            }
        }
    }
    return AXError::noValue;
}

AXError SimulatedDesktop::pidOfElement(const AXUIElement& element, pid_t* pid)
{
    if (element.isNull()) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (!n || n->dead) return AXError::invalidUIElement;
    *pid = n->pid;
    return AXError::success;
}

AXError SimulatedDesktop::setMessagingTimeout(const AXUIElement& element, float seconds)
{
    if (element.isNull() || seconds < 0) return AXError::illegalArgument;
    std::lock_guard lock(m_mutex);
    State::Node* n = d->node(element);
    DesktopLogEntry entry{DesktopLogEntry::Kind::setMessagingTimeout};
    entry.pid = element.pid();
    entry.element = element;
    entry.elementId = n ? n->id : QString();
    entry.number = seconds;
    AXError result = AXError::success;
    if (!n || n->dead) result = AXError::invalidUIElement;
    else if (n->token == State::systemWideToken) d->globalMessagingTimeout = seconds;
    else n->messagingTimeout = seconds;
    entry.result = result;
    d->log.append(entry);
    return result;
}

double SimulatedDesktop::messagingTimeout(const AXUIElement& element) const
{
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (!n) return d->globalMessagingTimeout > 0 ? d->globalMessagingTimeout : State::defaultMessagingTimeout;
    return d->effectiveTimeout(*n);
}

// --- Window server ---------------------------------------------------------

QList<WindowListEntry> SimulatedDesktop::windowList() const
{
    std::lock_guard lock(m_mutex);
    if (d->windowList) return *d->windowList;
    return d->derivedWindowList();
}

void SimulatedDesktop::setWindowList(const QList<WindowListEntry>& windows)
{
    std::lock_guard lock(m_mutex);
    d->windowList = windows;
}

// --- Preference domains ----------------------------------------------------

bool SimulatedDesktop::canOpenPreferenceDomain(const QString& domain) const
{
    if (!isAcceptablePreferenceDomainName(domain)) return false;
    std::lock_guard lock(m_mutex);
    return !d->unopenablePreferences.contains(domain);
}

std::optional<QVariant> SimulatedDesktop::preferenceValue(const QString& domain, const QString& key) const
{
    if (!canOpenPreferenceDomain(domain)) return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto it = d->preferences.constFind(domain);
    if (it == d->preferences.cend() || !it->contains(key)) return std::nullopt;
    return it->value(key);
}

bool SimulatedDesktop::setPreferenceValue(const QString& domain, const QString& key, const QVariant& value)
{
    if (!canOpenPreferenceDomain(domain) || key.isEmpty()) return false;
    std::lock_guard lock(m_mutex);
    DesktopLogEntry entry{DesktopLogEntry::Kind::writePreference};
    entry.target = domain;
    entry.name = key;
    entry.preferenceValue = value;
    d->log.append(entry);
    if (value.isValid()) d->preferences[domain].insert(key, value);
    else d->preferences[domain].remove(key);
    return true;
}

bool SimulatedDesktop::synchronizePreferenceDomain(const QString& domain)
{
    if (!canOpenPreferenceDomain(domain)) return false;
    std::lock_guard lock(m_mutex);
    DesktopLogEntry entry{DesktopLogEntry::Kind::synchronizePreferences};
    entry.target = domain;
    d->log.append(entry);
    return true;
}

void SimulatedDesktop::setPreferenceDomain(const QString& domain, const QVariantMap& values)
{
    std::lock_guard lock(m_mutex);
    d->preferences.insert(domain, values);
}

QVariantMap SimulatedDesktop::preferenceDomain(const QString& domain) const
{
    std::lock_guard lock(m_mutex);
    return d->preferences.value(domain);
}

void SimulatedDesktop::setPreferenceDomainUnopenable(const QString& domain, bool unopenable)
{
    std::lock_guard lock(m_mutex);
    if (unopenable) d->unopenablePreferences.insert(domain);
    else d->unopenablePreferences.remove(domain);
}

// --- Looking up and building -----------------------------------------------

AXUIElement SimulatedDesktop::element(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    auto it = d->ids.constFind(id);
    if (it == d->ids.cend()) return {};
    return d->handle(*it);
}

std::optional<QString> SimulatedDesktop::elementId(const AXUIElement& element) const
{
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (!n || n->id.isEmpty()) return std::nullopt;
    return n->id;
}

AXValue SimulatedDesktop::storedAttribute(const AXUIElement& element, const QString& attribute) const
{
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(element);
    if (!n) return {};
    return n->attributes.value(attribute);
}

AXUIElement SimulatedDesktop::addElement(pid_t pid, const QString& id, const AXUIElement& parent, const QString& role)
{
    std::lock_guard lock(m_mutex);
    State::Node& n = d->newNode(pid, id);
    const AXUIElement handle = d->handle(n);
    if (!role.isEmpty()) d->setAttribute(n, NSAccessibilityRoleAttribute, AXValue::fromString(role));
    if (State::Node* p = d->node(parent)) {
        QList<AXValue> children = p->attributes.value(NSAccessibilityChildrenAttribute).toArray().value_or(QList<AXValue>{});
        children.append(AXValue::fromElement(handle));
        d->setAttribute(*p, NSAccessibilityChildrenAttribute, AXValue::fromArray(children));
        // `n` may have moved? No: QMap nodes are stable; fetch again to be safe.
        d->setAttribute(d->nodes[handle.token()], NSAccessibilityParentAttribute, AXValue::fromElement(parent));
    }
    return handle;
}

void SimulatedDesktop::setAttribute(const AXUIElement& element, const QString& attribute, const AXValue& value)
{
    std::lock_guard lock(m_mutex);
    State::Node* n = d->node(element);
    if (!n) return;
    if (value.isValid()) {
        d->setAttribute(*n, attribute, value);
    } else {
        n->attributes.remove(attribute);
        n->attributeOrder.removeAll(attribute);
    }
}

void SimulatedDesktop::setAttributeNoValue(const AXUIElement& element, const QString& attribute)
{
    std::lock_guard lock(m_mutex);
    if (State::Node* n = d->node(element)) d->setAttribute(*n, attribute, AXValue());
}

void SimulatedDesktop::setAttributeError(const AXUIElement& element, const QString& attribute, AXError error)
{
    std::lock_guard lock(m_mutex);
    State::Node* n = d->node(element);
    if (!n) return;
    if (error == AXError::success) n->errors.remove(attribute);
    else n->errors.insert(attribute, error);
}

void SimulatedDesktop::setSettable(const AXUIElement& element, const QString& attribute, bool settable)
{
    std::lock_guard lock(m_mutex);
    State::Node* n = d->node(element);
    if (!n) return;
    if (settable) n->settable.insert(attribute);
    else n->settable.remove(attribute);
}

void SimulatedDesktop::addAction(const AXUIElement& element, const QString& action, const QString& description,
                                 const QList<ActionEffect>& effects)
{
    std::lock_guard lock(m_mutex);
    State::Node* n = d->node(element);
    if (!n) return;
    State::Action a;
    a.description = description;
    for (const auto& e : effects) a.effects.append({e.element.token(), e.attribute, e.value});
    if (!n->actions.contains(action)) n->actionOrder.append(action);
    n->actions.insert(action, a);
}

void SimulatedDesktop::setHitTest(const AXUIElement& application, int x, int y, const AXUIElement& result)
{
    std::lock_guard lock(m_mutex);
    const State::Node* n = d->node(application);
    if (!n) return;
    auto app = d->apps.find(n->pid);
    if (app == d->apps.end()) return;
    State::HitTest hit;
    hit.point = QPoint(x, y);
    hit.token = result.isNull() ? 0 : result.token();
    app->hitTests.prepend(hit);
}

void SimulatedDesktop::setSlow(const AXUIElement& element, bool slow)
{
    std::lock_guard lock(m_mutex);
    if (State::Node* n = d->node(element)) n->slowSeconds = slow ? std::numeric_limits<double>::infinity() : 0;
}

void SimulatedDesktop::invalidate(const AXUIElement& element)
{
    std::lock_guard lock(m_mutex);
    if (State::Node* n = d->node(element)) n->dead = true;
}

AXUIElement SimulatedDesktop::addChain(const AXUIElement& parent, int depth, const QString& role, const QString& idPrefix)
{
    AXUIElement current = parent;
    for (int level = 1; level <= depth; ++level) {
        const QString id = idPrefix.isEmpty() ? QString() : idPrefix + QString::number(level);
        current = addElement(parent.pid(), id, current, role);
    }
    return current;
}

// --- Log -------------------------------------------------------------------

QList<DesktopLogEntry> SimulatedDesktop::log() const
{
    std::lock_guard lock(m_mutex);
    return d->log;
}

QList<DesktopLogEntry> SimulatedDesktop::log(DesktopLogEntry::Kind kind) const
{
    std::lock_guard lock(m_mutex);
    QList<DesktopLogEntry> result;
    for (const auto& entry : d->log) {
        if (entry.kind == kind) result.append(entry);
    }
    return result;
}

void SimulatedDesktop::clearLog()
{
    std::lock_guard lock(m_mutex);
    d->log.clear();
}

// --- Builder ---------------------------------------------------------------

SimulatedTreeBuilder::SimulatedTreeBuilder(SimulatedDesktop& desktop, pid_t pid) : m_desktop(desktop), m_pid(pid)
{
    m_application = desktop.applicationElement(pid);
    if (m_application.isNull()) {
        SimulatedApplication app;
        app.pid = pid;
        app.bundleIdentifier = QStringLiteral("com.example.app%1").arg(pid);
        app.name = QStringLiteral("App%1").arg(pid);
        m_application = desktop.addApplication(app);
    }
}

AXUIElement SimulatedTreeBuilder::window(const QString& id, const QString& title)
{
    const AXUIElement w = m_desktop.addElement(m_pid, id, m_application, NSAccessibilityWindowRole);
    m_desktop.setAttribute(w, NSAccessibilityTitleAttribute, AXValue::fromString(title));
    QList<AXValue> windows = m_desktop.storedAttribute(m_application, NSAccessibilityWindowsAttribute)
                                 .toArray()
                                 .value_or(QList<AXValue>{});
    windows.append(AXValue::fromElement(w));
    m_desktop.setAttribute(m_application, NSAccessibilityWindowsAttribute, AXValue::fromArray(windows));
    if (!m_hasWindow) {
        m_desktop.setAttribute(m_application, NSAccessibilityMainWindowAttribute, AXValue::fromElement(w));
        m_desktop.setAttribute(m_application, NSAccessibilityFocusedWindowAttribute, AXValue::fromElement(w));
        m_hasWindow = true;
    }
    return w;
}

AXUIElement SimulatedTreeBuilder::child(const AXUIElement& parent, const QString& role, const QString& id)
{
    return m_desktop.addElement(m_pid, id, parent, role);
}

SimulatedTreeBuilder& SimulatedTreeBuilder::attribute(const AXUIElement& element, const QString& name, const AXValue& value)
{
    m_desktop.setAttribute(element, name, value);
    return *this;
}

SimulatedTreeBuilder& SimulatedTreeBuilder::title(const AXUIElement& element, const QString& title)
{
    return attribute(element, NSAccessibilityTitleAttribute, AXValue::fromString(title));
}

SimulatedTreeBuilder& SimulatedTreeBuilder::value(const AXUIElement& element, const QString& value)
{
    return attribute(element, NSAccessibilityValueAttribute, AXValue::fromString(value));
}

AXUIElement SimulatedTreeBuilder::chain(const AXUIElement& parent, int depth, const QString& role, const QString& idPrefix)
{
    return m_desktop.addChain(parent, depth, role, idPrefix);
}
