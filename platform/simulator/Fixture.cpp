// Loading fixtures and scenario states into the simulated desktop (the
// format is described in docs/fixtures.md).

#include "simulator/Desktop.h"
#include "simulator/SimulatedState.h"

#include "foundation/PropertyList.h"
#include "foundation/Scheduler.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using State = SimulatedDesktop::State;

namespace {

struct FixtureError {
    QString message;
};

[[noreturn]] void fail(const QString& path, const QString& message)
{
    throw FixtureError{path.isEmpty() ? message : path + QStringLiteral(": ") + message};
}

std::optional<AXError> errorFromName(const QJsonValue& v)
{
    if (v.isDouble()) return static_cast<AXError>(v.toInt());
    static const struct {
        const char* name;
        AXError error;
    } names[] = {
        {"success", AXError::success},
        {"failure", AXError::failure},
        {"illegalArgument", AXError::illegalArgument},
        {"invalidUIElement", AXError::invalidUIElement},
        {"cannotComplete", AXError::cannotComplete},
        {"attributeUnsupported", AXError::attributeUnsupported},
        {"actionUnsupported", AXError::actionUnsupported},
        {"notImplemented", AXError::notImplemented},
        {"apiDisabled", AXError::apiDisabled},
        {"noValue", AXError::noValue},
        {"parameterizedAttributeUnsupported", AXError::parameterizedAttributeUnsupported},
        {"notEnoughPrecision", AXError::notEnoughPrecision},
    };
    const QString text = v.toString();
    for (const auto& entry : names) {
        if (text == QLatin1String(entry.name)) return entry.error;
    }
    return std::nullopt;
}

QList<double> numbers(const QJsonValue& v, int count, const QString& path)
{
    const QJsonArray array = v.toArray();
    if (!v.isArray() || array.size() != count) fail(path, QStringLiteral("expected %1 numbers").arg(count));
    QList<double> result;
    for (const auto& item : array) {
        if (!item.isDouble()) fail(path, QStringLiteral("expected %1 numbers").arg(count));
        result.append(item.toDouble());
    }
    return result;
}

QRectF rectFrom(const QJsonValue& v, const QString& path)
{
    const auto n = numbers(v, 4, path);
    return QRectF(n[0], n[1], n[2], n[3]);
}

class Loader {
public:
    Loader(State& state, QList<DesktopEvent>& events) : s(state), events(events) {}

    void loadFixture(const QJsonObject& fixture);
    void applyState(const QJsonObject& state);

private:
    struct ChildEntry {
        std::uint64_t token = 0;  // a definition
        QString ref;              // or a reference
        QString path;
    };
    struct PendingElement {
        std::uint64_t token = 0;
        std::uint64_t parent = 0;
        QJsonObject json;
        QList<ChildEntry> children;
        bool hasChildren = false;
        QString path;
        QString defaultRole;
    };
    struct PendingApp {
        pid_t pid = 0;
        std::uint64_t root = 0;
        QJsonObject json;
        QList<std::uint64_t> windows;
        std::uint64_t menuBar = 0;
        QString path;
    };

    std::uint64_t lookup(const QString& id, const QString& path) const
    {
        auto it = s.ids.constFind(id);
        if (it == s.ids.cend()) fail(path, QStringLiteral("unknown element \"%1\"").arg(id));
        return *it;
    }

    AXValue value(const QJsonValue& v, const QString& path) const;
    std::uint64_t defineElement(pid_t pid, const QJsonObject& json, std::uint64_t parent, const QString& path,
                                const QString& defaultRole = {});
    void resolveElement(const PendingElement& p);
    void applyNodeExtras(State::Node& n, const QJsonObject& json, const QString& path) const;
    void defineApplications(const QJsonArray& apps, const QString& path);
    void resolveAll();
    void applyCommon(const QJsonObject& state, bool isFixture);
    std::optional<pid_t> pidFrom(const QJsonValue& v, const QString& path) const;
    void setFrontmost(std::optional<pid_t> pid);

    State& s;
    QList<DesktopEvent>& events;
    QList<PendingElement> pendingElements;
    QList<PendingApp> pendingApps;
};

AXValue Loader::value(const QJsonValue& v, const QString& path) const
{
    switch (v.type()) {
    case QJsonValue::Null: return AXValue();
    case QJsonValue::Bool: return AXValue::fromBoolean(v.toBool());
    case QJsonValue::Double: return AXValue::fromNumber(v.toDouble());
    case QJsonValue::String: return AXValue::fromString(v.toString());
    case QJsonValue::Array: {
        QList<AXValue> items;
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const AXValue item = value(array[i], QStringLiteral("%1[%2]").arg(path).arg(i));
            if (!item.isValid()) fail(QStringLiteral("%1[%2]").arg(path).arg(i), QStringLiteral("null inside an array"));
            items.append(item);
        }
        return AXValue::fromArray(items);
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        if (o.size() != 1) fail(path, QStringLiteral("a typed value has exactly one key"));
        const QString key = o.begin().key();
        const QJsonValue inner = o.begin().value();
        if (key == QLatin1String("ref")) return AXValue::fromElement(s.handle(lookup(inner.toString(), path)));
        if (key == QLatin1String("refs")) {
            QList<AXUIElement> elements;
            for (const auto& id : inner.toArray()) elements.append(s.handle(lookup(id.toString(), path)));
            return AXValue::fromElements(elements);
        }
        if (key == QLatin1String("url")) {
            const QUrl url(inner.toString(), QUrl::StrictMode);
            if (!url.isValid()) fail(path, QStringLiteral("invalid URL"));
            return AXValue::fromUrl(url);
        }
        if (key == QLatin1String("string")) return AXValue::fromString(inner.toString());
        if (key == QLatin1String("number")) return AXValue::fromNumber(inner.toDouble());
        if (key == QLatin1String("boolean")) return AXValue::fromBoolean(inner.toBool());
        if (key == QLatin1String("point")) {
            const auto n = numbers(inner, 2, path);
            return AXValue::fromPoint(QPointF(n[0], n[1]));
        }
        if (key == QLatin1String("size")) {
            const auto n = numbers(inner, 2, path);
            return AXValue::fromSize(QSizeF(n[0], n[1]));
        }
        if (key == QLatin1String("rect")) return AXValue::fromRect(rectFrom(inner, path));
        if (key == QLatin1String("range")) {
            const auto n = numbers(inner, 2, path);
            return AXValue::fromRange(AXRange{static_cast<std::int64_t>(n[0]), static_cast<std::int64_t>(n[1])});
        }
        if (key == QLatin1String("opaque")) {
            const QJsonObject opaque = inner.toObject();
            return AXValue::fromOpaque(AXOpaqueValue{opaque.value(QLatin1String("type")).toString(),
                                                     opaque.value(QLatin1String("description")).toString()});
        }
        fail(path, QStringLiteral("unknown typed value \"%1\"").arg(key));
    }
    case QJsonValue::Undefined: break;
    }
    fail(path, QStringLiteral("unsupported value"));
}

std::uint64_t Loader::defineElement(pid_t pid, const QJsonObject& json, std::uint64_t parent, const QString& path,
                                    const QString& defaultRole)
{
    const QString id = json.value(QLatin1String("id")).toString();
    if (!id.isEmpty() && s.ids.contains(id)) fail(path, QStringLiteral("duplicate element id \"%1\"").arg(id));
    State::Node& n = s.newNode(pid, id);
    PendingElement p;
    p.token = n.token;
    p.parent = parent;
    p.json = json;
    p.path = path;
    p.defaultRole = defaultRole;
    if (json.contains(QLatin1String("children"))) {
        p.hasChildren = true;
        const QJsonArray children = json.value(QLatin1String("children")).toArray();
        for (qsizetype i = 0; i < children.size(); ++i) {
            const QString childPath = QStringLiteral("%1.children[%2]").arg(path).arg(i);
            const QJsonObject child = children[i].toObject();
            if (!children[i].isObject()) fail(childPath, QStringLiteral("an element is an object"));
            ChildEntry entry;
            entry.path = childPath;
            if (child.size() == 1 && child.contains(QLatin1String("ref"))) entry.ref = child.value(QLatin1String("ref")).toString();
            else entry.token = defineElement(pid, child, p.token, childPath);
            p.children.append(entry);
        }
    }
    pendingElements.append(p);
    return p.token;
}

void Loader::applyNodeExtras(State::Node& n, const QJsonObject& json, const QString& path) const
{
    const QJsonObject errors = json.value(QLatin1String("errors")).toObject();
    for (auto it = errors.begin(); it != errors.end(); ++it) {
        const auto error = errorFromName(it.value());
        if (!error) fail(path + QStringLiteral(".errors.") + it.key(), QStringLiteral("unknown error"));
        n.errors.insert(it.key(), *error);
    }
    const QJsonValue settable = json.value(QLatin1String("settable"));
    if (settable.isBool()) n.allSettable = settable.toBool();
    for (const auto& name : settable.toArray()) n.settable.insert(name.toString());

    const QJsonObject actions = json.value(QLatin1String("actions")).toObject();
    for (auto it = actions.begin(); it != actions.end(); ++it) {
        State::Action action;
        const QString actionPath = path + QStringLiteral(".actions.") + it.key();
        if (it.value().isString()) {
            action.description = it.value().toString();
        } else {
            const QJsonObject a = it.value().toObject();
            action.description = a.value(QLatin1String("description")).toString();
            const QJsonArray sets = a.value(QLatin1String("sets")).toArray();
            for (qsizetype i = 0; i < sets.size(); ++i) {
                const QJsonObject set = sets[i].toObject();
                const QString setPath = QStringLiteral("%1.sets[%2]").arg(actionPath).arg(i);
                State::Effect effect;
                effect.token = set.contains(QLatin1String("element"))
                                   ? lookup(set.value(QLatin1String("element")).toString(), setPath)
                                   : n.token;
                effect.attribute = set.value(QLatin1String("attribute")).toString();
                if (effect.attribute.isEmpty()) fail(setPath, QStringLiteral("an effect names its attribute"));
                effect.value = value(set.value(QLatin1String("value")), setPath);
                action.effects.append(effect);
            }
        }
        if (!n.actions.contains(it.key())) n.actionOrder.append(it.key());
        n.actions.insert(it.key(), action);
    }
    const QJsonValue slow = json.value(QLatin1String("slow"));
    if (slow.isBool()) n.slowSeconds = slow.toBool() ? std::numeric_limits<double>::infinity() : 0;
    else if (slow.isDouble()) n.slowSeconds = slow.toDouble();
    if (json.value(QLatin1String("dead")).toBool()) n.dead = true;
    if (json.contains(QLatin1String("messagingTimeout"))) n.messagingTimeout = json.value(QLatin1String("messagingTimeout")).toDouble();
}

void Loader::resolveElement(const PendingElement& p)
{
    State::Node& n = s.nodes[p.token];
    const QJsonObject& json = p.json;
    // The common attributes first, in this order, then the rest by name.
    static const struct {
        const char* key;
        const char* attribute;
    } shorthands[] = {
        {"role", "AXRole"}, {"subrole", "AXSubrole"}, {"title", "AXTitle"}, {"identifier", "AXIdentifier"},
        {"description", "AXDescription"}, {"value", "AXValue"}, {"help", "AXHelp"}, {"document", "AXDocument"},
        {"url", "AXURL"}, {"domIdentifier", "AXDOMIdentifier"},
    };
    if (!p.defaultRole.isEmpty() && !json.contains(QLatin1String("role")))
        s.setAttribute(n, NSAccessibilityRoleAttribute, AXValue::fromString(p.defaultRole));
    for (const auto& shorthand : shorthands) {
        const QLatin1String key(shorthand.key);
        if (!json.contains(key)) continue;
        const QString attribute = QLatin1String(shorthand.attribute);
        const QJsonValue v = json.value(key);
        // "url" given as a plain string is a URL value.
        if (key == QLatin1String("url") && v.isString()) {
            const QUrl url(v.toString(), QUrl::StrictMode);
            if (!url.isValid()) fail(p.path + QStringLiteral(".url"), QStringLiteral("invalid URL"));
            s.setAttribute(n, attribute, AXValue::fromUrl(url));
        } else {
            s.setAttribute(n, attribute, value(v, p.path + QLatin1Char('.') + key));
        }
    }
    const QJsonObject attributes = json.value(QLatin1String("attributes")).toObject();
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        s.setAttribute(n, it.key(), value(it.value(), p.path + QStringLiteral(".attributes.") + it.key()));
    if (p.hasChildren) {
        QList<AXValue> children;
        for (const auto& entry : p.children) {
            const std::uint64_t token = entry.token ? entry.token : lookup(entry.ref, entry.path);
            children.append(AXValue::fromElement(s.handle(token)));
        }
        s.setAttribute(n, NSAccessibilityChildrenAttribute, AXValue::fromArray(children));
    }
    if (p.parent && !attributes.contains(NSAccessibilityParentAttribute))
        s.setAttribute(n, NSAccessibilityParentAttribute, AXValue::fromElement(s.handle(p.parent)));
    applyNodeExtras(n, json, p.path);

    const QJsonArray order = json.value(QLatin1String("attributeOrder")).toArray();
    if (!order.isEmpty()) {
        QStringList reordered;
        for (const auto& name : order) {
            if (n.attributes.contains(name.toString()) && !reordered.contains(name.toString())) reordered.append(name.toString());
        }
        for (const auto& name : n.attributeOrder) {
            if (!reordered.contains(name)) reordered.append(name);
        }
        n.attributeOrder = reordered;
    }
}

void Loader::defineApplications(const QJsonArray& apps, const QString& path)
{
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const QString appPath = QStringLiteral("%1[%2]").arg(path).arg(i);
        const QJsonObject json = apps[i].toObject();
        if (!json.value(QLatin1String("pid")).isDouble()) fail(appPath, QStringLiteral("an application needs a numeric \"pid\""));
        SimulatedApplication a;
        a.pid = json.value(QLatin1String("pid")).toInt();
        if (a.pid <= 0) fail(appPath, QStringLiteral("\"pid\" must be positive"));
        a.bundleIdentifier = json.value(QLatin1String("bundleIdentifier")).toString();
        a.name = json.value(QLatin1String("name")).toString();
        a.executablePath = json.value(QLatin1String("executablePath")).toString();
        a.bundlePath = json.value(QLatin1String("bundlePath")).toString();
        a.iconFile = json.value(QLatin1String("iconFile")).toString();
        const QVariant info = PropertyList::normalized(json.value(QLatin1String("info")).toObject().toVariantMap());
        a.infoDictionary = info.toMap();
        const QJsonValue policy = json.value(QLatin1String("activationPolicy"));
        if (policy.isDouble()) a.activationPolicy = policy.toInt();
        else if (policy.toString() == QLatin1String("accessory")) a.activationPolicy = 1;
        else if (policy.toString() == QLatin1String("prohibited")) a.activationPolicy = 2;
        a.installedOnly = json.contains(QLatin1String("running")) && !json.value(QLatin1String("running")).toBool();

        const bool wasRunning = s.launchOrder.contains(a.pid);
        const auto [root, launched] = SimulatedDesktopDetail::addApplicationLocked(s, a);
        if (launched) events.append({DesktopEvent::Kind::applicationLaunched, a.pid});
        if (wasRunning && a.installedOnly) events.append({DesktopEvent::Kind::applicationTerminated, a.pid});
        s.apps[a.pid].info.hidden = json.value(QLatin1String("hidden")).toBool();

        PendingApp p;
        p.pid = a.pid;
        p.root = root;
        p.json = json;
        p.path = appPath;
        const QJsonArray windows = json.value(QLatin1String("windows")).toArray();
        for (qsizetype w = 0; w < windows.size(); ++w)
            p.windows.append(defineElement(a.pid, windows[w].toObject(), root, QStringLiteral("%1.windows[%2]").arg(appPath).arg(w),
                                           NSAccessibilityWindowRole));
        if (json.value(QLatin1String("menuBar")).isObject())
            p.menuBar = defineElement(a.pid, json.value(QLatin1String("menuBar")).toObject(), root, appPath + QStringLiteral(".menuBar"),
                                      NSAccessibilityMenuBarRole);
        const QJsonArray elements = json.value(QLatin1String("elements")).toArray();
        for (qsizetype e = 0; e < elements.size(); ++e)
            defineElement(a.pid, elements[e].toObject(), 0, QStringLiteral("%1.elements[%2]").arg(appPath).arg(e));
        pendingApps.append(p);

        if (json.contains(QLatin1String("preferences")) && !a.bundleIdentifier.isEmpty())
            s.preferences.insert(a.bundleIdentifier,
                                 PropertyList::normalized(json.value(QLatin1String("preferences")).toObject().toVariantMap()).toMap());
    }
}

void Loader::resolveAll()
{
    for (const auto& p : pendingElements) resolveElement(p);
    for (const auto& p : pendingApps) {
        State::Node& root = s.nodes[p.root];
        QList<AXUIElement> windows;
        for (auto token : p.windows) windows.append(s.handle(token));
        QList<AXUIElement> children;
        if (p.menuBar) children.append(s.handle(p.menuBar));
        children.append(windows);
        s.setAttribute(root, NSAccessibilityChildrenAttribute, AXValue::fromElements(children));
        s.setAttribute(root, NSAccessibilityWindowsAttribute, AXValue::fromElements(windows));
        if (p.menuBar) s.setAttribute(root, NSAccessibilityMenuBarAttribute, AXValue::fromElement(s.handle(p.menuBar)));
        const AXValue first = windows.isEmpty() ? AXValue() : AXValue::fromElement(windows.first());
        for (const auto& [key, attribute] : {std::pair{"mainWindow", NSAccessibilityMainWindowAttribute},
                                             std::pair{"focusedWindow", NSAccessibilityFocusedWindowAttribute}}) {
            const QLatin1String k(key);
            if (!p.json.contains(k)) {
                s.setAttribute(root, attribute, first);
            } else {
                const QJsonValue v = p.json.value(k);
                s.setAttribute(root, attribute,
                               v.isNull() ? AXValue() : AXValue::fromElement(s.handle(lookup(v.toString(), p.path + QLatin1Char('.') + k))));
            }
        }
        if (p.json.contains(QLatin1String("focusedElement"))) {
            const QJsonValue v = p.json.value(QLatin1String("focusedElement"));
            s.setAttribute(root, NSAccessibilityFocusedUIElementAttribute,
                           v.isNull() ? AXValue()
                                      : AXValue::fromElement(s.handle(lookup(v.toString(), p.path + QStringLiteral(".focusedElement")))));
        }
        const QJsonObject attributes = p.json.value(QLatin1String("attributes")).toObject();
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            s.setAttribute(root, it.key(), value(it.value(), p.path + QStringLiteral(".attributes.") + it.key()));
        applyNodeExtras(root, p.json, p.path);

        State::App& app = s.apps[p.pid];
        app.hitTests.clear();
        const QJsonArray hits = p.json.value(QLatin1String("hitTests")).toArray();
        for (qsizetype i = 0; i < hits.size(); ++i) {
            const QJsonObject hit = hits[i].toObject();
            const QString hitPath = QStringLiteral("%1.hitTests[%2]").arg(p.path).arg(i);
            State::HitTest h;
            if (hit.contains(QLatin1String("rect"))) {
                h.isRect = true;
                h.rect = rectFrom(hit.value(QLatin1String("rect")), hitPath);
            } else {
                if (!hit.value(QLatin1String("x")).isDouble() || !hit.value(QLatin1String("y")).isDouble())
                    fail(hitPath, QStringLiteral("a hit test needs \"x\" and \"y\" or \"rect\""));
                h.point = QPoint(static_cast<int>(std::floor(hit.value(QLatin1String("x")).toDouble())),
                                 static_cast<int>(std::floor(hit.value(QLatin1String("y")).toDouble())));
            }
            const QJsonValue target = hit.value(QLatin1String("element"));
            h.token = target.isString() ? lookup(target.toString(), hitPath) : 0;
            app.hitTests.append(h);
        }
    }
    pendingElements.clear();
    pendingApps.clear();
}

std::optional<pid_t> Loader::pidFrom(const QJsonValue& v, const QString& path) const
{
    if (v.isNull()) return std::nullopt;
    if (v.isDouble()) {
        const pid_t pid = v.toInt();
        if (!s.launchOrder.contains(pid)) fail(path, QStringLiteral("no running application with pid %1").arg(pid));
        return pid;
    }
    const QString bundleIdentifier = v.toString();
    for (pid_t pid : s.launchOrder) {
        if (s.apps[pid].info.bundleIdentifier == bundleIdentifier) return pid;
    }
    fail(path, QStringLiteral("no running application \"%1\"").arg(bundleIdentifier));
}

void Loader::setFrontmost(std::optional<pid_t> pid)
{
    if (s.frontmost == pid) return;
    if (s.frontmost) events.append({DesktopEvent::Kind::applicationDeactivated, *s.frontmost});
    s.frontmost = pid;
    if (pid) events.append({DesktopEvent::Kind::applicationActivated, *pid});
}

void Loader::applyCommon(const QJsonObject& state, bool isFixture)
{
    if (state.contains(QLatin1String("trusted"))) s.trusted = state.value(QLatin1String("trusted")).toBool();
    if (state.contains(QLatin1String("screenCaptureAccess"))) s.screenCapture = state.value(QLatin1String("screenCaptureAccess")).toBool();
    if (state.contains(QLatin1String("screenCaptureRequestGrants")))
        s.screenCaptureRequestGrants = state.value(QLatin1String("screenCaptureRequestGrants")).toBool();
    if (state.contains(QLatin1String("idleSeconds")) || state.contains(QLatin1String("idleGrows"))) {
        if (state.contains(QLatin1String("idleSeconds"))) s.idleSeconds = std::max(0.0, state.value(QLatin1String("idleSeconds")).toDouble());
        s.idleGrows = state.value(QLatin1String("idleGrows")).toBool();
        s.idleSetAtUptime = Scheduler::shared().clock().uptime();
    }
    if (state.contains(QLatin1String("screens"))) {
        s.screens.clear();
        const QJsonArray screens = state.value(QLatin1String("screens")).toArray();
        for (qsizetype i = 0; i < screens.size(); ++i) {
            const QJsonObject o = screens[i].toObject();
            const QString path = QStringLiteral("screens[%1]").arg(i);
            DesktopScreenInfo screen;
            screen.frame = rectFrom(o.value(QLatin1String("frame")), path + QStringLiteral(".frame"));
            screen.visibleFrame = o.contains(QLatin1String("visibleFrame"))
                                      ? rectFrom(o.value(QLatin1String("visibleFrame")), path + QStringLiteral(".visibleFrame"))
                                      : screen.frame;
            screen.backingScaleFactor = o.value(QLatin1String("scale")).toDouble(1.0);
            screen.name = o.value(QLatin1String("name")).toString();
            s.screens.append(screen);
        }
    }

    if (state.contains(QLatin1String("applications"))) defineApplications(state.value(QLatin1String("applications")).toArray(), QStringLiteral("applications"));
    resolveAll();

    for (const auto& v : state.value(QLatin1String("launch")).toArray()) {
        const pid_t pid = v.toInt();
        auto it = s.apps.find(pid);
        if (it == s.apps.end()) fail(QStringLiteral("launch"), QStringLiteral("no application with pid %1").arg(pid));
        if (!it->running) {
            it->running = true;
            s.launchOrder.append(pid);
            events.append({DesktopEvent::Kind::applicationLaunched, pid});
        }
    }
    for (const auto& v : state.value(QLatin1String("terminate")).toArray()) {
        const pid_t pid = v.toInt();
        if (!s.launchOrder.contains(pid)) continue;
        if (s.frontmost == pid) setFrontmost(std::nullopt);
        s.removeApplication(pid);
        events.append({DesktopEvent::Kind::applicationTerminated, pid});
    }

    const QJsonArray sets = state.value(QLatin1String("set")).toArray();
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const QJsonObject set = sets[i].toObject();
        const QString path = QStringLiteral("set[%1]").arg(i);
        State::Node& n = s.nodes[lookup(set.value(QLatin1String("element")).toString(), path)];
        const QString attribute = set.value(QLatin1String("attribute")).toString();
        if (attribute.isEmpty()) fail(path, QStringLiteral("\"attribute\" missing"));
        s.setAttribute(n, attribute, value(set.value(QLatin1String("value")), path + QStringLiteral(".value")));
    }

    if (state.contains(QLatin1String("windowList"))) {
        const QJsonValue list = state.value(QLatin1String("windowList"));
        if (list.isString() && list.toString() == QLatin1String("auto")) {
            s.windowList.reset();
        } else {
            QList<WindowListEntry> entries;
            const QJsonArray array = list.toArray();
            for (qsizetype i = 0; i < array.size(); ++i) {
                const QJsonObject o = array[i].toObject();
                const QString path = QStringLiteral("windowList[%1]").arg(i);
                WindowListEntry e;
                if (o.contains(QLatin1String("number"))) e.windowNumber = static_cast<CGWindowID>(o.value(QLatin1String("number")).toInteger());
                if (o.contains(QLatin1String("ownerPID"))) e.ownerPID = o.value(QLatin1String("ownerPID")).toInt();
                if (o.contains(QLatin1String("ownerName"))) e.ownerName = o.value(QLatin1String("ownerName")).toString();
                if (o.contains(QLatin1String("sharingState"))) e.sharingState = o.value(QLatin1String("sharingState")).toInt();
                if (o.contains(QLatin1String("layer"))) e.layer = o.value(QLatin1String("layer")).toInt();
                if (o.contains(QLatin1String("name"))) e.name = o.value(QLatin1String("name")).toString();
                if (o.contains(QLatin1String("bounds"))) e.bounds = rectFrom(o.value(QLatin1String("bounds")), path + QStringLiteral(".bounds"));
                if (o.contains(QLatin1String("onscreen"))) e.isOnscreen = o.value(QLatin1String("onscreen")).toBool();
                if (o.contains(QLatin1String("alpha"))) e.alpha = o.value(QLatin1String("alpha")).toDouble();
                e.isDesktopElement = o.value(QLatin1String("desktop")).toBool();
                entries.append(e);
            }
            s.windowList = entries;
        }
    }

    const QJsonObject domains = state.value(QLatin1String("preferenceDomains")).toObject();
    for (auto it = domains.begin(); it != domains.end(); ++it)
        s.preferences.insert(it.key(), PropertyList::normalized(it.value().toObject().toVariantMap()).toMap());
    for (const auto& v : state.value(QLatin1String("unopenablePreferenceDomains")).toArray()) s.unopenablePreferences.insert(v.toString());

    if (state.contains(QLatin1String("frontmost"))) {
        setFrontmost(pidFrom(state.value(QLatin1String("frontmost")), QStringLiteral("frontmost")));
    } else if (isFixture && !s.launchOrder.isEmpty()) {
        setFrontmost(s.launchOrder.first());
    } else if (s.frontmost && !s.launchOrder.contains(*s.frontmost)) {
        setFrontmost(std::nullopt);
    }
    if (state.value(QLatin1String("activeSpaceChanged")).toBool()) events.append({DesktopEvent::Kind::activeSpaceChanged, 0});
}

void Loader::loadFixture(const QJsonObject& fixture)
{
    const std::optional<pid_t> previousFront = s.frontmost;
    const QString root = s.materializeRoot;
    s.clearAll();
    s.materializeRoot = root;
    // Everything is new: the previous frontmost application is forgotten
    // without a deactivation.
    Q_UNUSED(previousFront);
    applyCommon(fixture, true);
}

void Loader::applyState(const QJsonObject& state)
{
    applyCommon(state, false);
}

}  // namespace

bool SimulatedDesktop::loadFixture(const QJsonObject& fixture, QString* error)
{
    QList<DesktopEvent> events;
    {
        std::lock_guard lock(m_mutex);
        State copy = *d;
        try {
            Loader(copy, events).loadFixture(fixture);
        } catch (const FixtureError& e) {
            if (error) *error = e.message;
            return false;
        }
        copy.log = d->log;
        *d = std::move(copy);
    }
    for (const auto& event : events) emitEvent(event);
    return true;
}

bool SimulatedDesktop::applyState(const QJsonObject& state, QString* error)
{
    QList<DesktopEvent> events;
    {
        std::lock_guard lock(m_mutex);
        State copy = *d;
        try {
            Loader(copy, events).applyState(state);
        } catch (const FixtureError& e) {
            if (error) *error = e.message;
            return false;
        }
        *d = std::move(copy);
    }
    for (const auto& event : events) emitEvent(event);
    return true;
}

std::shared_ptr<SimulatedDesktop> SimulatedDesktop::fromFixtureJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error) *error = QStringLiteral("not a JSON object: %1").arg(parseError.errorString());
        return nullptr;
    }
    QJsonObject root = document.object();
    // A scenario gives its initial state.
    if (root.contains(QLatin1String("timeline"))) root = root.value(QLatin1String("initial")).toObject();
    auto desktop = std::make_shared<SimulatedDesktop>();
    if (!desktop->loadFixture(root, error)) return nullptr;
    return desktop;
}

std::shared_ptr<SimulatedDesktop> SimulatedDesktop::fromFixtureFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1").arg(path);
        return nullptr;
    }
    QString innerError;
    auto desktop = fromFixtureJson(file.readAll(), &innerError);
    if (!desktop && error) *error = QStringLiteral("%1: %2").arg(path, innerError);
    return desktop;
}
