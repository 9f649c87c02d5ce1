#include "linux/AtspiSource.h"

#include "foundation/Log.h"
#include "linux/AtspiMapping.h"
#include "linux/AtspiWire.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QThread>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

using namespace atspi;

namespace {

Log::Logger atspiLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Accessibility"));
}

constexpr QLatin1String propertiesInterface{"org.freedesktop.DBus.Properties"};
constexpr QLatin1String busInterface{"org.freedesktop.DBus"};
constexpr QLatin1String registryInterface{"org.a11y.atspi.Registry"};

constexpr std::uint64_t systemWideToken = 1;
// Handles of objects whose path is the usual "<prefix><number>" carry the
// object in the token itself: the top bit set, 20 bits of bus index, 43 bits
// of number. Other objects get a row of the object table.
constexpr std::uint64_t encodedBit = std::uint64_t(1) << 63;
constexpr int numberBits = 43;
constexpr std::uint64_t numberLimit = std::uint64_t(1) << numberBits;
constexpr std::uint32_t busIndexLimit = std::uint32_t(1) << 20;

constexpr double defaultMessagingTimeout = 6.0;
// How often a bus that could not be reached is tried again.
constexpr auto reconnectInterval = std::chrono::seconds(30);
// What the role cache may hold before it starts over (it only saves calls).
constexpr qsizetype roleCacheLimit = 200000;
// What the written calls may hold before they start over (they only save
// writing).
constexpr std::size_t patternLimit = 4096;
// How far a hit test descends below a window.
constexpr int maximumHitTestDepth = 64;

// The events this source follows; the registry tells applications to send them.
const QStringList& followedEvents()
{
    static const QStringList events = {
        QStringLiteral("object:state-changed:focused"),
        QStringLiteral("object:state-changed:active"),
        QStringLiteral("window:activate"),
        QStringLiteral("window:deactivate"),
    };
    return events;
}

using ObjectKey = QPair<std::uint32_t, QString>;  // bus index, object path
using ObjectRef = QPair<QString, QString>;        // bus name, object path

QVariant firstArgument(const QDBusMessage& reply)
{
    const QList<QVariant> arguments = reply.arguments();
    return arguments.isEmpty() ? QVariant() : arguments.first();
}

// A property's value: the variant inside the reply's variant.
QVariant propertyValue(const QDBusMessage& reply)
{
    const QVariant v = firstArgument(reply);
    if (v.userType() == qMetaTypeId<QDBusVariant>()) return v.value<QDBusVariant>().variant();
    return v;
}

char16_t codeOf(QChar c)
{
    return c.unicode();
}
char16_t codeOf(char c)
{
    return char16_t(static_cast<unsigned char>(c));
}
// The number of a "<prefix><number>" path, written without leading zeros
// (so that the path comes back exactly from the number).
template <typename Text>
std::optional<std::uint64_t> pathNumberOf(const Text& path)
{
    const qsizetype prefix = objectPathPrefix.size();
    const char* prefixText = objectPathPrefix.data();
    if (qsizetype(path.size()) <= prefix || qsizetype(path.size()) > prefix + 13) return std::nullopt;
    for (qsizetype i = 0; i < prefix; ++i) {
        if (codeOf(path[i]) != codeOf(prefixText[i])) return std::nullopt;
    }
    if (qsizetype(path.size()) > prefix + 1 && codeOf(path[prefix]) == u'0') return std::nullopt;
    std::uint64_t number = 0;
    for (qsizetype i = prefix; i < qsizetype(path.size()); ++i) {
        const char16_t c = codeOf(path[i]);
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + std::uint64_t(c - u'0');
    }
    if (number >= numberLimit) return std::nullopt;
    return number;
}
std::optional<std::uint64_t> pathNumber(const QString& path)
{
    return pathNumberOf(QStringView(path));
}
std::optional<std::uint64_t> pathNumber(std::string_view path)
{
    return pathNumberOf(path);
}

// "<prefix><number>" in one allocation (elements are resolved at every read).
QString numberedPath(std::uint64_t number)
{
    char16_t digits[20];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + number % 10);
        number /= 10;
    } while (number != 0);
    QString path(objectPathPrefix.size() + count, Qt::Uninitialized);
    QChar* out = path.data();
    for (const char c : objectPathPrefix) *out++ = QLatin1Char(c);
    while (count > 0) *out++ = QChar(digits[--count]);
    return path;
}

QString utf8Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Errors that say a unique bus name has no connection any more (as opposed
// to a live application without the object).
bool isGoneConnectionError(const std::string& errorName)
{
    return errorName == "org.freedesktop.DBus.Error.ServiceUnknown"
           || errorName == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

// The properties of the accessible interface read by name, as bits of the
// set a toolkit lacks.
enum class AccessibleProperty : std::uint32_t {
    name = 1 << 0,
    description = 1 << 1,
    helpText = 1 << 2,
    accessibleId = 1 << 3,
    parent = 1 << 4,
    childCount = 1 << 5,
};

const char* propertyName(AccessibleProperty property)
{
    switch (property) {
    case AccessibleProperty::name: return "Name";
    case AccessibleProperty::description: return "Description";
    case AccessibleProperty::helpText: return "HelpText";
    case AccessibleProperty::accessibleId: return "AccessibleId";
    case AccessibleProperty::parent: return "Parent";
    case AccessibleProperty::childCount: return "ChildCount";
    }
    return "";
}

QHash<QString, QString> stringMap(const WireReply& reply)
{
    std::vector<std::pair<QString, QString>> entries;
    QHash<QString, QString> map;
    if (!reply.readStringMap(&entries)) return map;
    for (auto& [key, value] : entries) map.insert(key, value);
    return map;
}

bool isNullRef(const ObjectRef& ref)
{
    return ref.first.isEmpty() || ref.second.isEmpty() || ref.second == nullPath;
}

}  // namespace

// Receives the accessibility bus's signals on the source's own thread.
class AtspiEventReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(const QDBusMessage&)> onStateChanged;
    std::function<void(const QDBusMessage&, bool)> onWindowActivation;
    std::function<void(const QString&, const QString&, const QString&)> onNameOwnerChanged;
    std::function<void(const QString&, const QVariantMap&)> onStatusChanged;
    std::function<void(const QDBusMessage&)> onChildrenChanged;

public Q_SLOTS:
    void stateChanged(const QDBusMessage& message)
    {
        if (onStateChanged) onStateChanged(message);
    }
    void windowActivated(const QDBusMessage& message)
    {
        if (onWindowActivation) onWindowActivation(message, true);
    }
    void windowDeactivated(const QDBusMessage& message)
    {
        if (onWindowActivation) onWindowActivation(message, false);
    }
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
    {
        if (onNameOwnerChanged) onNameOwnerChanged(name, oldOwner, newOwner);
    }
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (onStatusChanged) onStatusChanged(interface, changed);
    }
    void childrenChanged(const QDBusMessage& message)
    {
        if (onChildrenChanged) onChildrenChanged(message);
    }
};

struct AtspiSource::State {
    std::uint64_t providerId = 0;
    QString sessionConnectionName;
    QString busConnectionName;
    bool sessionConnected = false;
    std::atomic<bool> busConnected{false};  // set once, when the bus is reached
    std::mutex connectMutex;
    int connectAttempts = 0;
    std::chrono::steady_clock::time_point lastConnectAttempt;
    std::atomic<std::uint64_t> roundTrips{0};
    std::atomic<std::int64_t> waitNanoseconds{0};

    // Set once by the constructor.
    std::optional<QDBusConnection> session;
    std::optional<QDBusConnection> bus;  // followed for its signals
    std::unique_ptr<Wire> wire;          // the calls on the accessibility bus
    const QDBusConnection& sessionConnection() const { return *session; }
    const QDBusConnection& busConnection() const { return *bus; }

    QThread eventThread;
    AtspiEventReceiver* receiver = nullptr;

    // Everything below is guarded by `mutex`; no call is made while holding it.
    mutable std::mutex mutex;
    struct Bus {
        QString name;
        QByteArray utf8Name;
        pid_t pid = 0;
    };
    QHash<std::uint32_t, Bus> buses;
    QHash<QString, std::uint32_t> busIndexes;
    std::uint32_t nextBusIndex = 1;
    // Objects whose path is not "<prefix><number>".
    QHash<std::uint64_t, ObjectKey> objects;
    QHash<ObjectKey, std::uint64_t> objectTokens;
    std::uint64_t nextObjectToken = 2;
    // What cannot change for the life of an object: its role, and which
    // interfaces it has.
    struct Info {
        std::uint32_t role = roleInvalid;
        QString axRole;
        QString axSubrole;
        bool hasInterfaces = false;
        std::uint32_t interfaces = 0;  // interfaceBit()s
        bool topLevel = false;         // a child of its application: a window whatever its role
        bool has(QLatin1String interface) const { return interfaces & interfaceBit(interface); }
    };
    // By element token (one token per object).
    QHash<std::uint64_t, Info> infos;
    // The few role texts, shared by every Info.
    QSet<QString> roleTexts;
    // Top-level objects seen (children of an application root), so that their
    // role is a window's even when the toolkit gives them a container's.
    QSet<std::uint64_t> topLevels;
    // Messaging time-outs: per element, and for all (0: the default).
    QHash<std::uint64_t, double> timeouts;
    double globalTimeout = 0;
    // Followed from events, per bus: the focused object, the active window.
    struct Focus {
        QString focused;
        QString activeWindow;
    };
    QHash<QString, Focus> focus;  // by bus name (events may come before a bus is known)
    QString focusedBus;           // the application of the latest focus or activation
    // Properties of the accessible interface an application's toolkit lacks.
    QHash<std::uint32_t, std::uint32_t> unsupportedProperties;  // AccessibleProperty bits by bus index
    // Application roots found, by pid.
    QHash<pid_t, ObjectKey> applications;
    // Pids the registry had no application for, and when that was seen:
    // believed until the registry's children change, a connection comes to
    // the bus, or a few seconds pass.
    QHash<pid_t, std::chrono::steady_clock::time_point> withoutApplication;

    // The answers of one sample (beginSample): what an object's states,
    // children, position and size were when first asked in it. Events that
    // change states drop the states; an application that goes drops all.
    // A sample touches a few objects: its answers are short lists, searched
    // in order, that keep their room from one sample to the next.
    template <typename T>
    struct Answers {
        std::vector<std::pair<std::uint64_t, T>> items;
        const T* find(std::uint64_t key) const
        {
            for (const auto& item : items) {
                if (item.first == key) return &item.second;
            }
            return nullptr;
        }
        void insert(std::uint64_t key, const T& value)
        {
            for (auto& item : items) {
                if (item.first == key) {
                    item.second = value;
                    return;
                }
            }
            items.emplace_back(key, value);
        }
        void clear() { items.clear(); }
    };
    using Extent = std::array<int, 2>;
    struct SampleAnswers {
        std::chrono::steady_clock::time_point until{};  // open while before this
        Answers<std::uint64_t> states;
        Answers<QList<AXUIElement>> children;
        Answers<Extent> positions;
        Answers<Extent> sizes;
        void clear()
        {
            states.clear();
            children.clear();
            positions.clear();
            sizes.clear();
        }
    };
    SampleAnswers sample;
    // The calls written once per object (patternCall).
    struct PatternKey {
        std::uint64_t token = 0;
        const char* interface = nullptr;
        const char* method = nullptr;
        const char* first = nullptr;
        const char* second = nullptr;
        bool operator==(const PatternKey&) const = default;
    };
    struct PatternHash {
        std::size_t operator()(const PatternKey& k) const
        {
            return qHashMulti(0, k.token, k.interface, k.method, k.first, k.second);
        }
    };
    std::unordered_map<PatternKey, WireCall, PatternHash> patterns;
    // Counts the state change events, so that an answer that may predate
    // one that came while it was asked is not kept.
    std::uint64_t stateEvents = 0;
    bool sampleOpenLocked() const { return std::chrono::steady_clock::now() < sample.until; }

    // One resolved element.
    struct Target {
        std::uint64_t token = 0;
        std::uint32_t busIndex = 0;
        QString bus;
        QByteArray utf8Bus;
        QString namedPath;  // the path of an object of the object table; numbered ones carry it in the token
        pid_t pid = 0;
        double timeout = defaultMessagingTimeout;
        std::uint64_t key() const { return token; }
        bool numbered() const { return token & encodedBit; }
        std::uint64_t number() const { return token & (numberLimit - 1); }
        bool isApplication() const { return !numbered() && namedPath == rootPath; }
        QString path() const { return numbered() ? numberedPath(number()) : namedPath; }
        // The path as the wire takes it.
        QByteArray utf8Path() const
        {
            if (!numbered()) return namedPath.toUtf8();
            QByteArray bytes(objectPathPrefix.data(), objectPathPrefix.size());
            bytes.append(QByteArray::number(quint64(number())));
            return bytes;
        }
    };

    // Whether assistive technologies are on (org.a11y.Status.IsEnabled):
    // followed from the launcher's change signal, read again now and then in
    // case a signal was lost.
    std::optional<bool> enabled;
    std::chrono::steady_clock::time_point enabledReadAt;

    double effectiveTimeoutLocked(std::uint64_t token) const
    {
        if (const double own = timeouts.value(token, 0); own > 0) return own;
        if (globalTimeout > 0) return globalTimeout;
        return defaultMessagingTimeout;
    }
    double globalTimeoutValue() const
    {
        std::lock_guard lock(mutex);
        return globalTimeout > 0 ? globalTimeout : defaultMessagingTimeout;
    }

    // --- Calls ---
    // Over QtDBus: the session bus's calls, and the registry's event
    // registrations (they belong to the connection that receives the
    // signals). Everything else goes over the wire (wireCall).
    QDBusMessage callOn(const QDBusConnection& connection, const QString& service, const QString& path,
                        const QString& interface, const QString& method, const QVariantList& arguments, double timeout,
                        AXError* error)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        roundTrips.fetch_add(1, std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        const QDBusMessage reply = connection.call(message, QDBus::Block, callTimeoutMilliseconds(timeout));
        waitNanoseconds.fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count(),
            std::memory_order_relaxed);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            *error = AXError::success;
        } else if (reply.type() == QDBusMessage::ErrorMessage) {
            *error = errorForDBusError(reply.errorName());
        } else {
            *error = AXError::failure;
        }
        return reply;
    }
    // A call on the accessibility bus, made on this thread.
    WireReply wireCall(const WireCall& message, double timeout, AXError* error)
    {
        roundTrips.fetch_add(1, std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        WireReply reply = wire->call(message, callTimeoutMilliseconds(timeout));
        waitNanoseconds.fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count(),
            std::memory_order_relaxed);
        *error = reply.isError() ? errorForDBusError(QString::fromLatin1(reply.errorName())) : AXError::success;
        return reply;
    }
    // A call to the object of `t`.
    WireReply call(const Target& t, QLatin1String interface, const char* method, AXError* error)
    {
        return patternCall(t, interface.latin1(), method, nullptr, nullptr, error);
    }
    // A call whose arguments (at most two texts, written once: their
    // addresses name them) never change for the object: written the first
    // time, copied from then on.
    WireReply patternCall(const Target& t, const char* interface, const char* method, const char* first,
                          const char* second, AXError* error)
    {
        const PatternKey key{t.token, interface, method, first, second};
        std::optional<WireCall> message;
        {
            std::lock_guard lock(mutex);
            if (const auto it = patterns.find(key); it != patterns.end()) message = WireCall::copyOf(it->second);
        }
        if (!message) {
            const QByteArray path = t.utf8Path();
            WireCall pattern(t.utf8Bus.constData(), path.constData(), interface, method);
            if (first) pattern.add(first);
            if (second) pattern.add(second);
            message = WireCall::copyOf(pattern);
            std::lock_guard lock(mutex);
            if (patterns.size() >= patternLimit) patterns.clear();
            patterns.emplace(key, std::move(pattern));
        }
        return call(t, *message, error);
    }
    template <typename... Arguments>
    WireReply call(const Target& t, QLatin1String interface, const char* method, AXError* error,
                   const Arguments&... arguments)
    {
        const QByteArray path = t.utf8Path();
        WireCall message(t.utf8Bus.constData(), path.constData(), interface.latin1(), method);
        (message.add(arguments), ...);
        return call(t, message, error);
    }
    WireReply call(const Target& t, const WireCall& message, AXError* error)
    {
        WireReply reply = wireCall(message, t.timeout, error);
        // The application's connection is gone: everything of it goes now,
        // not only when the bus's signal arrives.
        if (*error == AXError::invalidUIElement && isGoneConnectionError(reply.errorName())) {
            forgetBus(t.bus);
            forgetFocus(t.bus);
        }
        return reply;
    }
    WireReply property(const Target& t, QLatin1String interface, const char* name, AXError* error)
    {
        return patternCall(t, propertiesInterface.latin1(), "Get", interface.latin1(), name, error);
    }

    // --- Buses and handles ---
    // The index of a bus (learning its pid the first time); nothing when the
    // name has no owner.
    std::optional<std::uint32_t> busIndex(const QString& name, double timeout)
    {
        if (name.isEmpty()) return std::nullopt;
        {
            std::lock_guard lock(mutex);
            if (auto it = busIndexes.constFind(name); it != busIndexes.cend()) return *it;
        }
        AXError error = AXError::success;
        const QByteArray utf8Name = name.toUtf8();
        const WireReply reply = wireCall(WireCall(busInterface.latin1(), "/org/freedesktop/DBus", busInterface.latin1(),
                                                  "GetConnectionUnixProcessID")
                                             .add(utf8Name.constData()),
                                         timeout, &error);
        std::uint32_t pid = 0;
        if (error != AXError::success || !reply.readUint(&pid)) return std::nullopt;
        std::lock_guard lock(mutex);
        if (auto it = busIndexes.constFind(name); it != busIndexes.cend()) return *it;
        // Indexes are not reused while the bus lives; after a wrap, free ones are.
        for (std::uint32_t tries = 0; tries < busIndexLimit; ++tries) {
            const std::uint32_t index = nextBusIndex;
            nextBusIndex = nextBusIndex + 1 >= busIndexLimit ? 1 : nextBusIndex + 1;
            if (buses.contains(index)) continue;
            buses.insert(index, Bus{name, utf8Name, pid_t(pid)});
            busIndexes.insert(name, index);
            return index;
        }
        return std::nullopt;
    }

    template <typename Path>
    AXUIElement handleLocked(std::uint32_t index, const Path& path)
    {
        const auto bus = buses.constFind(index);
        if (bus == buses.cend()) return {};
        if (const auto number = pathNumber(path)) {
            const std::uint64_t token = encodedBit | (std::uint64_t(index) << numberBits) | *number;
            return AXUIElement(providerId, bus->pid, token);
        }
        const ObjectKey key{index, textOf(path)};
        auto it = objectTokens.constFind(key);
        std::uint64_t token = 0;
        if (it != objectTokens.cend()) {
            token = *it;
        } else {
            token = nextObjectToken++;
            objectTokens.insert(key, token);
            objects.insert(token, key);
        }
        return AXUIElement(providerId, bus->pid, token);
    }

    static const QString& textOf(const QString& path) { return path; }
    static QString textOf(std::string_view path) { return utf8Text(path); }

    // The element of an object of any bus (learning the bus when new).
    AXUIElement handle(const ObjectRef& ref, double timeout)
    {
        if (isNullRef(ref)) return {};
        const auto index = busIndex(ref.first, timeout);
        if (!index) return {};
        std::lock_guard lock(mutex);
        return handleLocked(*index, ref.second);
    }
    AXUIElement handleOnBus(std::uint32_t index, const QString& path)
    {
        if (path.isEmpty() || path == nullPath) return {};
        std::lock_guard lock(mutex);
        return handleLocked(index, path);
    }

    // The object an element names; invalidUIElement when its application is gone.
    AXError resolve(const AXUIElement& element, Target* target)
    {
        if (element.isNull()) return AXError::illegalArgument;
        if (element.providerId() != providerId) return AXError::invalidUIElement;
        std::lock_guard lock(mutex);
        const std::uint64_t token = element.token();
        std::uint32_t index = 0;
        QString path;
        if (token & encodedBit) {
            index = std::uint32_t((token >> numberBits) & (busIndexLimit - 1));
        } else {
            const auto it = objects.constFind(token);
            if (it == objects.cend()) return AXError::invalidUIElement;
            index = it->first;
            path = it->second;
        }
        const auto bus = buses.constFind(index);
        if (bus == buses.cend() || bus->pid != element.pid()) return AXError::invalidUIElement;
        *target = Target{token, index, bus->name, bus->utf8Name, std::move(path), bus->pid,
                         effectiveTimeoutLocked(token)};
        return AXError::success;
    }

    // The facts already known of a live element, without resolving it
    // (its role is asked at nearly every step of the extractors).
    bool knownInfo(const AXUIElement& element, Info* result) const
    {
        if (element.isNull() || element.providerId() != providerId) return false;
        std::lock_guard lock(mutex);
        const std::uint64_t token = element.token();
        std::uint32_t index = 0;
        if (token & encodedBit) {
            index = std::uint32_t((token >> numberBits) & (busIndexLimit - 1));
        } else {
            const auto it = objects.constFind(token);
            if (it == objects.cend()) return false;
            index = it->first;
        }
        const auto bus = buses.constFind(index);
        if (bus == buses.cend() || bus->pid != element.pid()) return false;
        const auto it = infos.constFind(token);
        if (it == infos.cend()) return false;
        *result = *it;
        return true;
    }

    // An application went away: everything of its bus goes.
    void forgetBus(const QString& name)
    {
        std::lock_guard lock(mutex);
        const auto it = busIndexes.constFind(name);
        if (it == busIndexes.cend()) return;
        const std::uint32_t index = *it;
        busIndexes.remove(name);
        buses.remove(index);
        const auto ofBus = [&](std::uint64_t token) {
            if (token & encodedBit) return ((token >> numberBits) & (busIndexLimit - 1)) == index;
            const auto o = objects.constFind(token);
            return o != objects.cend() && o->first == index;
        };
        for (auto i = infos.begin(); i != infos.end();) i = ofBus(i.key()) ? infos.erase(i) : std::next(i);
        for (auto i = topLevels.begin(); i != topLevels.end();) i = ofBus(*i) ? topLevels.erase(i) : std::next(i);
        for (auto o = objects.begin(); o != objects.end();) {
            if (o->first == index) {
                objectTokens.remove(*o);
                timeouts.remove(o.key());
                o = objects.erase(o);
            } else {
                ++o;
            }
        }
        for (auto t = timeouts.begin(); t != timeouts.end();) {
            const bool encodedOfBus =
                (t.key() & encodedBit) && ((t.key() >> numberBits) & (busIndexLimit - 1)) == index;
            t = encodedOfBus ? timeouts.erase(t) : std::next(t);
        }
        unsupportedProperties.remove(index);
        patterns.clear();
        for (auto a = applications.begin(); a != applications.end();)
            a = a->first == index ? applications.erase(a) : std::next(a);
        sample.clear();
    }

    // --- Facts about objects ---
    AXError info(const Target& t, Info* result, bool withInterfaces)
    {
        {
            std::lock_guard lock(mutex);
            const auto it = infos.constFind(t.key());
            if (it != infos.cend() && (it->hasInterfaces || !withInterfaces)) {
                *result = *it;
                return AXError::success;
            }
            if (it != infos.cend()) *result = *it;
        }
        AXError error = AXError::success;
        if (result->axRole.isEmpty()) {
            std::uint32_t role = roleApplication;
            if (!t.isApplication()) {
                const WireReply reply = call(t, accessibleInterface, "GetRole", &error);
                if (error != AXError::success) return error;
                if (!reply.readUint(&role)) return AXError::failure;
            }
            std::uint64_t stateSet = 0;
            if (roleNeedsStates(role)) {
                if (const AXError e = states(t, &stateSet); e != AXError::success) return e;
            }
            QHash<QString, QString> attributes;
            if (roleNeedsAttributes(role)) {
                // Object attributes are optional; their absence changes nothing.
                AXError ignored = AXError::success;
                attributes = objectAttributes(t, &ignored);
                if (ignored == AXError::invalidUIElement || ignored == AXError::cannotComplete) return ignored;
            }
            AXRoles roles = axRoles(role, stateSet, attributes);
            {
                std::lock_guard lock(mutex);
                result->topLevel = topLevels.contains(t.key());
            }
            if (result->topLevel && isTopLevelWindowRole(role)) {
                roles = {QString(NSAccessibilityWindowRole), roles.role == NSAccessibilityWindowRole
                                                                 ? roles.subrole
                                                                 : QString(NSAccessibilityStandardWindowSubrole)};
            }
            result->role = role;
            result->axRole = roles.role;
            result->axSubrole = roles.subrole;
        }
        if (withInterfaces && !result->hasInterfaces) {
            const WireReply reply = call(t, accessibleInterface, "GetInterfaces", &error);
            if (error != AXError::success) return error;
            QStringList names;
            if (!reply.readStrings(&names)) return AXError::failure;
            result->interfaces = interfaceBits(names);
            result->hasInterfaces = true;
        }
        std::lock_guard lock(mutex);
        if (infos.size() >= roleCacheLimit) infos.clear();
        result->axRole = *roleTexts.insert(result->axRole);
        result->axSubrole = *roleTexts.insert(result->axSubrole);
        infos.insert(t.key(), *result);
        return AXError::success;
    }

    void markTopLevels(std::uint32_t index, const std::vector<WireReply::Ref>& refs, std::string_view bus)
    {
        std::lock_guard lock(mutex);
        for (const WireReply::Ref& ref : refs) {
            if (ref.first != bus) continue;
            const std::uint64_t key = handleLocked(index, ref.second).token();
            if (!key || topLevels.contains(key)) continue;
            if (topLevels.size() >= roleCacheLimit) topLevels.clear();
            topLevels.insert(key);
            // A role read before it was known as top-level is read again.
            infos.remove(key);
        }
    }

    AXError states(const Target& t, std::uint64_t* result)
    {
        std::uint64_t eventsBefore = 0;
        {
            std::lock_guard lock(mutex);
            eventsBefore = stateEvents;
            if (sampleOpenLocked()) {
                if (const std::uint64_t* known = sample.states.find(t.key())) {
                    *result = *known;
                    return AXError::success;
                }
            }
        }
        AXError error = AXError::success;
        const WireReply reply = call(t, accessibleInterface, "GetState", &error);
        if (error != AXError::success) return error;
        std::uint64_t decoded = 0;
        if (!reply.readStates(&decoded)) return AXError::failure;
        if (hasState(decoded, stateDefunct)) return AXError::invalidUIElement;
        *result = decoded;
        std::lock_guard lock(mutex);
        if (sampleOpenLocked() && stateEvents == eventsBefore) sample.states.insert(t.key(), decoded);
        return AXError::success;
    }

    // The position or size of an object (component interface).
    AXError extent(const Target& t, bool position, Extent* result)
    {
        {
            std::lock_guard lock(mutex);
            if (sampleOpenLocked()) {
                const auto& answers = position ? sample.positions : sample.sizes;
                if (const Extent* known = answers.find(t.key())) {
                    *result = *known;
                    return AXError::success;
                }
            }
        }
        AXError error = AXError::success;
        const WireReply reply = position ? call(t, componentInterface, "GetPosition", &error, 0U)
                                         : call(t, componentInterface, "GetSize", &error);
        if (error != AXError::success) return error;
        Extent ints{};
        if (!reply.readInts(2, ints.data())) return AXError::failure;
        *result = ints;
        std::lock_guard lock(mutex);
        if (sampleOpenLocked()) (position ? sample.positions : sample.sizes).insert(t.key(), ints);
        return AXError::success;
    }

    QHash<QString, QString> objectAttributes(const Target& t, AXError* error)
    {
        const WireReply reply = call(t, accessibleInterface, "GetAttributes", error);
        if (*error != AXError::success) return {};
        return stringMap(reply);
    }

    AXError children(const Target& t, QList<AXUIElement>* result)
    {
        {
            std::lock_guard lock(mutex);
            if (sampleOpenLocked()) {
                if (const QList<AXUIElement>* known = sample.children.find(t.key())) {
                    *result = *known;
                    return AXError::success;
                }
            }
        }
        AXError error = AXError::success;
        const WireReply reply = call(t, accessibleInterface, "GetChildren", &error);
        if (error != AXError::success) return error;
        std::vector<WireReply::Ref> refs;
        if (!reply.readRefs(&refs)) return AXError::failure;
        const std::string_view bus(t.utf8Bus.constData(), std::size_t(t.utf8Bus.size()));
        QList<AXUIElement> found;
        found.reserve(qsizetype(refs.size()));
        // Its children are its windows: they are remembered as such.
        if (t.isApplication()) markTopLevels(t.busIndex, refs, bus);
        // Children normally live on the parent's bus: those are made under
        // one lock.
        std::unique_lock lock(mutex);
        for (const WireReply::Ref& ref : refs) {
            if (ref.first == bus) {
                if (ref.second.empty() || ref.second == std::string_view(nullPath.latin1())) continue;
                if (const AXUIElement child = handleLocked(t.busIndex, ref.second)) found.append(child);
                continue;
            }
            lock.unlock();
            const AXUIElement child = handle({utf8Text(ref.first), utf8Text(ref.second)}, t.timeout);
            lock.lock();
            if (child) found.append(child);
        }
        *result = found;
        if (sampleOpenLocked()) sample.children.insert(t.key(), *result);
        return AXError::success;
    }

    // A property of the accessible interface. Toolkits answer a property they
    // lack as they answer an object that is gone; a live object tells them
    // apart, once per application and property.
    AXError accessibleProperty(const Target& t, AccessibleProperty name, WireReply* result)
    {
        const auto bit = std::uint32_t(name);
        {
            std::lock_guard lock(mutex);
            if (unsupportedProperties.value(t.busIndex) & bit) return AXError::attributeUnsupported;
        }
        AXError error = AXError::success;
        WireReply reply = property(t, accessibleInterface, propertyName(name), &error);
        if (error == AXError::attributeUnsupported) {
            AXError alive = AXError::success;
            call(t, accessibleInterface, "GetRole", &alive);
            if (alive != AXError::success) return alive;
            std::lock_guard lock(mutex);
            if (buses.contains(t.busIndex)) unsupportedProperties[t.busIndex] |= bit;
            return AXError::attributeUnsupported;
        }
        if (error != AXError::success) return error;
        *result = std::move(reply);
        return AXError::success;
    }

    AXError stringProperty(const Target& t, AccessibleProperty name, QString* result)
    {
        WireReply reply;
        if (const AXError e = accessibleProperty(t, name, &reply); e != AXError::success) return e;
        if (!reply.readString(result)) return AXError::attributeUnsupported;
        return AXError::success;
    }

    AXError windows(const Target& app, QList<std::pair<AXUIElement, Target>>* result)
    {
        QList<AXUIElement> all;
        if (const AXError e = children(app, &all); e != AXError::success) return e;
        result->clear();
        result->reserve(all.size());
        for (const AXUIElement& child : all) {
            Target t;
            if (resolve(child, &t) != AXError::success) continue;
            Info i;
            if (info(t, &i, false) != AXError::success) continue;
            if (i.axRole == NSAccessibilityWindowRole) result->append({child, t});
        }
        return AXError::success;
    }

    // The application's active window (followed from events, confirmed by
    // its state), else the first showing one.
    AXError activeWindow(const Target& app, AXUIElement* result)
    {
        QString tracked;
        {
            std::lock_guard lock(mutex);
            tracked = focus.value(app.bus).activeWindow;
        }
        if (!tracked.isEmpty()) {
            const AXUIElement window = handleOnBus(app.busIndex, tracked);
            Target t;
            std::uint64_t s = 0;
            if (resolve(window, &t) == AXError::success && states(t, &s) == AXError::success
                && hasState(s, stateActive)) {
                *result = window;
                return AXError::success;
            }
        }
        QList<std::pair<AXUIElement, Target>> all;
        if (const AXError e = windows(app, &all); e != AXError::success) return e;
        AXUIElement showing;
        for (const auto& [window, t] : all) {
            std::uint64_t s = 0;
            if (states(t, &s) != AXError::success) continue;
            if (hasState(s, stateActive)) {
                // Followed from here on; confirmed by its state at each read.
                std::lock_guard lock(mutex);
                focus[app.bus].activeWindow = t.path();
                *result = window;
                return AXError::success;
            }
            if (!showing && hasState(s, stateShowing) && !hasState(s, stateIconified)) showing = window;
        }
        if (!showing) return AXError::noValue;
        *result = showing;
        return AXError::success;
    }

    AXUIElement focusedElementOf(const QString& bus)
    {
        QString path;
        {
            std::lock_guard lock(mutex);
            path = focus.value(bus).focused;
        }
        if (path.isEmpty()) return {};
        return handle({bus, path}, globalTimeoutValue());
    }

    // The registry's applications.
    AXError applicationRoots(QList<ObjectRef>* result)
    {
        AXError error = AXError::success;
        const WireReply reply = wireCall(
            WireCall(registryBusName.latin1(), rootPath.latin1(), accessibleInterface.latin1(), "GetChildren"),
            globalTimeoutValue(), &error);
        if (error != AXError::success) return error;
        std::vector<WireReply::Ref> refs;
        if (!reply.readRefs(&refs)) return AXError::failure;
        result->clear();
        for (const WireReply::Ref& ref : refs) result->append({utf8Text(ref.first), utf8Text(ref.second)});
        return AXError::success;
    }

    // --- Events ---
    void handleStateChanged(const QDBusMessage& message)
    {
        {
            std::lock_guard lock(mutex);
            sample.states.clear();
            ++stateEvents;
        }
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2) return;
        const QString detail = arguments[0].toString();
        const bool on = arguments[1].toInt() != 0;
        if (detail == QLatin1String("focused")) {
            updateFocus(message.service(), message.path(), on, false);
        } else if (detail == QLatin1String("active")) {
            updateFocus(message.service(), message.path(), on, true);
        }
    }

    void updateFocus(const QString& bus, const QString& path, bool on, bool window)
    {
        if (bus.isEmpty() || path.isEmpty()) return;
        std::lock_guard lock(mutex);
        sample.states.clear();
        ++stateEvents;
        Focus& f = focus[bus];
        QString& slot = window ? f.activeWindow : f.focused;
        if (on) {
            slot = path;
            focusedBus = bus;
        } else if (slot == path) {
            slot.clear();
            // Its active window gave the focus up: to an application we may
            // never hear from, so no application is known to have it.
            if (window && focusedBus == bus) focusedBus.clear();
        }
    }

    void forgetFocus(const QString& bus)
    {
        std::lock_guard lock(mutex);
        focus.remove(bus);
        if (focusedBus == bus) focusedBus.clear();
    }

    // Connects to the accessibility bus and follows its events; false when
    // it cannot be reached (tried again later, see ensureConnected).
    bool connectBus()
    {
        QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
        if (address.isEmpty() && sessionConnected) {
            AXError error = AXError::success;
            const QDBusMessage reply =
                callOn(sessionConnection(), QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"), {},
                       connectAttempts == 1 ? defaultMessagingTimeout : globalTimeoutValue(), &error);
            // Said once; later attempts are quiet.
            if (error == AXError::success) {
                address = firstArgument(reply).toString();
            } else if (connectAttempts == 1) {
                atspiLog().notice(
                    QStringLiteral("The accessibility bus could not be found: %1").arg(reply.errorMessage()));
            }
        }
        if (address.isEmpty()) return false;
        bus = QDBusConnection::connectToBus(address, busConnectionName);
        QString wireError;
        if (bus->isConnected()) {
            wire = Wire::open(address, callTimeoutMilliseconds(connectAttempts == 1 ? defaultMessagingTimeout
                                                                                   : globalTimeoutValue()),
                              &wireError);
        }
        if (!bus->isConnected() || !wire) {
            if (connectAttempts == 1) {
                const QString reason = wireError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(wireError);
                atspiLog().notice(
                    QStringLiteral("The accessibility bus could not be reached at %1%2").arg(address, reason));
            }
            bus.reset();
            wire.reset();
            QDBusConnection::disconnectFromBus(busConnectionName);
            return false;
        }

        // Events arrive on a thread of our own, so that they are followed even
        // where no event loop runs.
        receiver = new AtspiEventReceiver;
        State* state = this;
        receiver->onStateChanged = [state](const QDBusMessage& m) { state->handleStateChanged(m); };
        receiver->onWindowActivation = [state](const QDBusMessage& m, bool on) {
            state->updateFocus(m.service(), m.path(), on, true);
        };
        receiver->onNameOwnerChanged = [state](const QString& name, const QString&, const QString& newOwner) {
            if (name == registryBusName && !newOwner.isEmpty()) state->registerEvents();
            if (!newOwner.isEmpty()) {
                // A new connection may be an application about to register.
                std::lock_guard lock(state->mutex);
                state->withoutApplication.clear();
                return;
            }
            state->forgetBus(name);
            state->forgetFocus(name);
        };
        receiver->onStatusChanged = [state](const QString& interface, const QVariantMap& changed) {
            if (interface != QLatin1String("org.a11y.Status") || !changed.contains(QStringLiteral("IsEnabled"))) return;
            std::lock_guard lock(state->mutex);
            state->enabled = changed.value(QStringLiteral("IsEnabled")).toBool();
            state->enabledReadAt = std::chrono::steady_clock::now();
        };
        receiver->onChildrenChanged = [state](const QDBusMessage&) {
            // The registry's applications changed.
            std::lock_guard lock(state->mutex);
            state->withoutApplication.clear();
        };
        receiver->moveToThread(&eventThread);
        eventThread.setObjectName(QStringLiteral("AT-SPI events"));
        eventThread.start();

        if (sessionConnected) {
            QDBusConnection(sessionConnection()).connect(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                         QString(propertiesInterface),
                                                         QStringLiteral("PropertiesChanged"), receiver,
                                                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        }
        QDBusConnection bus = busConnection();
        bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                    receiver, SLOT(stateChanged(QDBusMessage)));
        bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Window"), QStringLiteral("Activate"),
                    receiver, SLOT(windowActivated(QDBusMessage)));
        bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Window"), QStringLiteral("Deactivate"),
                    receiver, SLOT(windowDeactivated(QDBusMessage)));
        bus.connect(QString(), QString(rootPath), QStringLiteral("org.a11y.atspi.Event.Object"),
                    QStringLiteral("ChildrenChanged"), receiver, SLOT(childrenChanged(QDBusMessage)));
        bus.connect(QString(busInterface), QStringLiteral("/org/freedesktop/DBus"), QString(busInterface),
                    QStringLiteral("NameOwnerChanged"), receiver, SLOT(nameOwnerChanged(QString, QString, QString)));
        registerEvents();
        busConnected.store(true, std::memory_order_release);
        return true;
    }

    // Whether the accessibility bus is reached; while it is not, a new
    // attempt is made now and then (it may start after us).
    bool ensureConnected()
    {
        if (busConnected.load(std::memory_order_acquire)) return true;
        std::lock_guard lock(connectMutex);
        if (busConnected.load(std::memory_order_acquire)) return true;
        const auto now = std::chrono::steady_clock::now();
        if (connectAttempts > 0 && now - lastConnectAttempt < reconnectInterval) return false;
        lastConnectAttempt = now;
        ++connectAttempts;
        return connectBus();
    }

    // Applications send only the events some listener asked the registry
    // for (again when the registry starts anew).
    void registerEvents()
    {
        for (const QString& event : followedEvents()) {
            AXError error = AXError::success;
            const QDBusMessage reply =
                callOn(busConnection(), registryBusName, registryPath, registryInterface,
                       QStringLiteral("RegisterEvent"), {event}, defaultMessagingTimeout, &error);
            if (error != AXError::success) {
                atspiLog().notice(QStringLiteral("The accessibility registry did not take the event %1: %2")
                                      .arg(event, reply.errorMessage()));
            }
        }
    }

    struct Action {
        QString name;
        QString description;
    };
    AXError actions(const Target& t, QList<Action>* result)
    {
        AXError error = AXError::success;
        const WireReply reply = call(t, actionInterface, "GetActions", &error);
        result->clear();
        if (error == AXError::attributeUnsupported) return AXError::success;  // no action interface: no actions
        if (error != AXError::success) return error;
        std::vector<std::pair<QString, QString>> triples;
        if (!reply.readStringTriples(&triples)) return AXError::failure;
        for (auto& [name, description] : triples) result->append({name, description});
        return AXError::success;
    }
    // One action of an element by its Accessibility name, with its index
    // among the protocol's actions.
    AXError findAction(const AXUIElement& element, const QString& name, Target* t, Action* found, int* index)
    {
        if (element.isNull() || name.isEmpty()) return AXError::illegalArgument;
        if (!ensureConnected()) return AXError::cannotComplete;
        if (element.providerId() == providerId && element.token() == systemWideToken) return AXError::actionUnsupported;
        QList<Action> all;
        QStringList names;
        if (const AXError e = actionsOf(element, t, &all, &names); e != AXError::success) return e;
        const qsizetype i = names.indexOf(name);
        if (i < 0) return AXError::actionUnsupported;
        *found = all[i];
        *index = int(i);
        return AXError::success;
    }

    // An element's protocol actions and their Accessibility names.
    AXError actionsOf(const AXUIElement& element, Target* t, QList<Action>* result, QStringList* names)
    {
        if (const AXError e = resolve(element, t); e != AXError::success) return e;
        if (const AXError e = actions(*t, result); e != AXError::success) return e;
        QStringList atspiNames;
        for (const Action& a : *result) atspiNames.append(a.name);
        *names = axActionNames(atspiNames);
        return AXError::success;
    }
};

namespace {
QString uniqueConnectionName(const char* kind, std::uint64_t providerId)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("halvik-atspi-%1-%2-%3").arg(QLatin1String(kind)).arg(providerId).arg(++counter);
}
}  // namespace

AtspiSource::AtspiSource(std::uint64_t providerId) : d(std::make_unique<State>())
{
    d->providerId = providerId;
    d->sessionConnectionName = uniqueConnectionName("session", providerId);
    d->busConnectionName = uniqueConnectionName("bus", providerId);

    const QString sessionAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!sessionAddress.isEmpty()) {
        d->session = QDBusConnection::connectToBus(sessionAddress, d->sessionConnectionName);
        d->sessionConnected = d->session->isConnected();
    }
    d->ensureConnected();
}

AtspiSource::~AtspiSource()
{
    // The events' receiver goes first, while its connections are open: its
    // handlers use them, and the connections let go of a receiver that is
    // destroyed. Destroyed after its connection, it would tell one that is
    // being deleted on the bus's thread.
    if (d->receiver) {
        d->eventThread.quit();
        d->eventThread.wait();
        delete d->receiver;
        d->receiver = nullptr;
    }
    d->session.reset();
    d->bus.reset();
    QDBusConnection::disconnectFromBus(d->sessionConnectionName);
    QDBusConnection::disconnectFromBus(d->busConnectionName);
}

bool AtspiSource::available() const
{
    return d->ensureConnected();
}

bool AtspiSource::isProcessTrusted(bool prompt)
{
    if (!d->sessionConnected) return false;
    constexpr auto rereadAfter = std::chrono::seconds(10);
    const QDBusConnection session = d->sessionConnection();
    const double timeout = d->globalTimeoutValue();
    auto readEnabled = [&]() -> bool {
        AXError error = AXError::success;
        const QDBusMessage reply = d->callOn(
            session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), propertiesInterface,
            QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")}, timeout, &error);
        const bool on = error == AXError::success && propertyValue(reply).toBool();
        std::lock_guard lock(d->mutex);
        if (error == AXError::success) {
            d->enabled = on;
            d->enabledReadAt = std::chrono::steady_clock::now();
        }
        return on;
    };
    std::optional<bool> known;
    {
        std::lock_guard lock(d->mutex);
        if (d->enabled && std::chrono::steady_clock::now() - d->enabledReadAt < rereadAfter) known = d->enabled;
    }
    const bool enabled = known ? *known : readEnabled();
    if (enabled || !prompt) return enabled;
    AXError error = AXError::success;
    d->callOn(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), propertiesInterface,
              QStringLiteral("Set"),
              {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))},
              timeout, &error);
    if (error != AXError::success) {
        atspiLog().notice(
            QStringLiteral("Assistive technologies could not be switched on (%1)").arg(AXErrorName(error)));
    }
    return readEnabled();
}

AXUIElement AtspiSource::applicationElement(pid_t pid)
{
    if (pid <= 0 || !d->ensureConnected()) return {};
    {
        std::lock_guard lock(d->mutex);
        if (const auto it = d->applications.constFind(pid); it != d->applications.cend()) {
            return d->handleLocked(it->first, it->second);
        }
        constexpr auto believedFor = std::chrono::seconds(5);
        if (const auto it = d->withoutApplication.constFind(pid); it != d->withoutApplication.cend()) {
            if (std::chrono::steady_clock::now() - *it < believedFor) return {};
            d->withoutApplication.erase(it);
        }
    }
    const auto asked = std::chrono::steady_clock::now();
    QList<ObjectRef> roots;
    if (d->applicationRoots(&roots) != AXError::success) return {};
    const double timeout = d->globalTimeoutValue();
    for (const ObjectRef& root : roots) {
        if (isNullRef(root)) continue;
        const auto index = d->busIndex(root.first, timeout);
        if (!index) continue;
        std::lock_guard lock(d->mutex);
        const auto bus = d->buses.constFind(*index);
        if (bus == d->buses.cend() || bus->pid != pid) continue;
        d->applications.insert(pid, ObjectKey{*index, root.second});
        return d->handleLocked(*index, root.second);
    }
    std::lock_guard lock(d->mutex);
    constexpr qsizetype withoutLimit = 1024;
    if (d->withoutApplication.size() >= withoutLimit) d->withoutApplication.clear();
    d->withoutApplication.insert(pid, asked);
    return {};
}

void AtspiSource::beginSample()
{
    // Longer than a sample takes; a later sample begins anew anyway.
    constexpr auto sampleLength = std::chrono::milliseconds(500);
    std::lock_guard lock(d->mutex);
    d->sample.clear();
    d->sample.until = std::chrono::steady_clock::now() + sampleLength;
}

void AtspiSource::endSample()
{
    std::lock_guard lock(d->mutex);
    d->sample.clear();
    d->sample.until = {};
}

AXUIElement AtspiSource::systemWideElement()
{
    return AXUIElement(d->providerId, 0, systemWideToken);
}

namespace {

// The attributes the source answers, told apart once per read (a read
// would otherwise compare its name with each in turn).
enum class Attribute {
    other,
    children,
    childrenInNavigationOrder,
    contents,
    domClassList,
    domIdentifier,
    description,
    document,
    enabled,
    expanded,
    focused,
    focusedApplication,
    focusedUIElement,
    focusedWindow,
    frontmost,
    help,
    identifier,
    main,
    mainWindow,
    minimized,
    modal,
    parent,
    position,
    role,
    roleDescription,
    selected,
    size,
    subrole,
    title,
    url,
    value,
    windows,
};

Attribute attributeKind(const QString& attribute)
{
    static const QHash<QString, Attribute> kinds = {
        {QString(NSAccessibilityChildrenAttribute), Attribute::children},
        {QStringLiteral("AXChildrenInNavigationOrder"), Attribute::childrenInNavigationOrder},
        {QString(NSAccessibilityContentsAttribute), Attribute::contents},
        {QStringLiteral("AXDOMClassList"), Attribute::domClassList},
        {QStringLiteral("AXDOMIdentifier"), Attribute::domIdentifier},
        {QString(NSAccessibilityDescriptionAttribute), Attribute::description},
        {QString(NSAccessibilityDocumentAttribute), Attribute::document},
        {QString(NSAccessibilityEnabledAttribute), Attribute::enabled},
        {QStringLiteral("AXExpanded"), Attribute::expanded},
        {QString(NSAccessibilityFocusedAttribute), Attribute::focused},
        {QString(NSAccessibilityFocusedApplicationAttribute), Attribute::focusedApplication},
        {QString(NSAccessibilityFocusedUIElementAttribute), Attribute::focusedUIElement},
        {QString(NSAccessibilityFocusedWindowAttribute), Attribute::focusedWindow},
        {QString(NSAccessibilityFrontmostAttribute), Attribute::frontmost},
        {QString(NSAccessibilityHelpAttribute), Attribute::help},
        {QString(NSAccessibilityIdentifierAttribute), Attribute::identifier},
        {QString(NSAccessibilityMainAttribute), Attribute::main},
        {QString(NSAccessibilityMainWindowAttribute), Attribute::mainWindow},
        {QString(NSAccessibilityMinimizedAttribute), Attribute::minimized},
        {QString(NSAccessibilityModalAttribute), Attribute::modal},
        {QString(NSAccessibilityParentAttribute), Attribute::parent},
        {QString(NSAccessibilityPositionAttribute), Attribute::position},
        {QString(NSAccessibilityRoleAttribute), Attribute::role},
        {QString(NSAccessibilityRoleDescriptionAttribute), Attribute::roleDescription},
        {QString(NSAccessibilitySelectedAttribute), Attribute::selected},
        {QString(NSAccessibilitySizeAttribute), Attribute::size},
        {QString(NSAccessibilitySubroleAttribute), Attribute::subrole},
        {QString(NSAccessibilityTitleAttribute), Attribute::title},
        {QString(NSAccessibilityURLAttribute), Attribute::url},
        {QString(NSAccessibilityValueAttribute), Attribute::value},
        {QString(NSAccessibilityWindowsAttribute), Attribute::windows},
    };
    return kinds.value(attribute, Attribute::other);
}

bool isSystemWide(const AXUIElement& element, std::uint64_t providerId)
{
    return element.providerId() == providerId && element.token() == systemWideToken;
}

}  // namespace

AXError AtspiSource::copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value)
{
    if (element.isNull() || attribute.isEmpty() || !value) return AXError::illegalArgument;
    if (!d->ensureConnected()) return AXError::cannotComplete;
    const Attribute kind = attributeKind(attribute);
    if (isSystemWide(element, d->providerId)) {
        if (kind == Attribute::role) {
            *value = AXValue::fromString(NSAccessibilitySystemWideRole);
            return AXError::success;
        }
        QString bus;
        {
            std::lock_guard lock(d->mutex);
            bus = d->focusedBus;
        }
        if (kind == Attribute::focusedApplication) {
            const AXUIElement app =
                bus.isEmpty() ? AXUIElement() : d->handle({bus, QString(rootPath)}, d->globalTimeoutValue());
            if (!app) return AXError::noValue;
            *value = AXValue::fromElement(app);
            return AXError::success;
        }
        if (kind == Attribute::focusedUIElement) {
            const AXUIElement focused = bus.isEmpty() ? AXUIElement() : d->focusedElementOf(bus);
            if (!focused) return AXError::noValue;
            *value = AXValue::fromElement(focused);
            return AXError::success;
        }
        return AXError::attributeUnsupported;
    }

    if (kind == Attribute::role || kind == Attribute::subrole) {
        if (State::Info known; d->knownInfo(element, &known)) {
            if (kind == Attribute::role) {
                *value = AXValue::fromString(known.axRole);
                return AXError::success;
            }
            if (known.axSubrole.isEmpty()) return AXError::noValue;
            *value = AXValue::fromString(known.axSubrole);
            return AXError::success;
        }
    }

    State::Target t;
    if (const AXError e = d->resolve(element, &t); e != AXError::success) return e;
    if (isAttributeWithoutAtspiForm(attribute)) return AXError::attributeUnsupported;

    auto answer = [value](const AXValue& v) {
        *value = v;
        return AXError::success;
    };
    auto stateAttribute = [&](StateBit state) {
        std::uint64_t s = 0;
        if (const AXError e = d->states(t, &s); e != AXError::success) return e;
        return answer(AXValue::fromBoolean(hasState(s, state)));
    };
    auto stringAttribute = [&](AccessibleProperty property, bool emptyIsNothing) {
        QString text;
        if (const AXError e = d->stringProperty(t, property, &text); e != AXError::success) return e;
        if (emptyIsNothing && text.isEmpty()) return AXError::noValue;
        return answer(AXValue::fromString(text));
    };

    // Attributes every element answers from the accessible interface.
    if (kind == Attribute::title) return stringAttribute(AccessibleProperty::name, false);
    // The protocol's children come in their navigation order.
    if (kind == Attribute::children || kind == Attribute::childrenInNavigationOrder) {
        QList<AXUIElement> children;
        if (const AXError e = d->children(t, &children); e != AXError::success) return e;
        return answer(AXValue::fromElements(children));
    }

    State::Info info;
    if (const AXError e = d->info(t, &info, false); e != AXError::success) return e;
    if (kind == Attribute::role) return answer(AXValue::fromString(info.axRole));
    if (kind == Attribute::subrole) {
        if (info.axSubrole.isEmpty()) return AXError::noValue;
        return answer(AXValue::fromString(info.axSubrole));
    }

    if (t.isApplication()) {
        if (kind == Attribute::windows) {
            QList<std::pair<AXUIElement, State::Target>> windows;
            if (const AXError e = d->windows(t, &windows); e != AXError::success) return e;
            QList<AXUIElement> elements;
            for (const auto& w : windows) elements.append(w.first);
            return answer(AXValue::fromElements(elements));
        }
        if (kind == Attribute::mainWindow || kind == Attribute::focusedWindow) {
            AXUIElement window;
            if (const AXError e = d->activeWindow(t, &window); e != AXError::success) return e;
            return answer(AXValue::fromElement(window));
        }
        if (kind == Attribute::focusedUIElement) {
            const AXUIElement focused = d->focusedElementOf(t.bus);
            if (!focused) return AXError::noValue;
            return answer(AXValue::fromElement(focused));
        }
        if (kind == Attribute::frontmost) {
            std::lock_guard lock(d->mutex);
            return answer(AXValue::fromBoolean(d->focusedBus == t.bus));
        }
        if (kind == Attribute::parent) return AXError::noValue;
        return AXError::attributeUnsupported;
    }

    if (kind == Attribute::roleDescription) {
        AXError error = AXError::success;
        const WireReply reply = d->call(t, accessibleInterface, "GetLocalizedRoleName", &error);
        if (error != AXError::success) return error;
        QString name;
        if (!reply.readString(&name)) return AXError::failure;
        return answer(AXValue::fromString(name));
    }
    if (kind == Attribute::description) return stringAttribute(AccessibleProperty::description, false);
    if (kind == Attribute::help) return stringAttribute(AccessibleProperty::helpText, true);
    if (kind == Attribute::identifier) return stringAttribute(AccessibleProperty::accessibleId, true);
    if (kind == Attribute::parent) {
        // A top-level object is a child of its application's root.
        if (info.topLevel) {
            if (const AXUIElement root = d->handleOnBus(t.busIndex, QString(rootPath))) return answer(AXValue::fromElement(root));
        }
        WireReply reply;
        if (const AXError e = d->accessibleProperty(t, AccessibleProperty::parent, &reply); e != AXError::success)
            return e;
        WireReply::Ref wireRef;
        if (!reply.readRef(&wireRef)) return AXError::failure;
        const std::optional<ObjectRef> ref = ObjectRef{utf8Text(wireRef.first), utf8Text(wireRef.second)};
        if (isNullRef(*ref) || ref->first == registryBusName) return AXError::noValue;
        const AXUIElement parent =
            ref->first == t.bus ? d->handleOnBus(t.busIndex, ref->second) : d->handle(*ref, t.timeout);
        if (!parent) return AXError::noValue;
        // The registry's own root is no parent of ours.
        if (parent.pid() != t.pid && ref->second == rootPath) return AXError::noValue;
        if (ref->first == t.bus && ref->second == rootPath && !info.topLevel) {
            const QByteArray path = t.utf8Path();
            const std::string_view bus(t.utf8Bus.constData(), std::size_t(t.utf8Bus.size()));
            d->markTopLevels(t.busIndex, {{bus, std::string_view(path.constData(), std::size_t(path.size()))}}, bus);
        }
        return answer(AXValue::fromElement(parent));
    }
    if (kind == Attribute::position || kind == Attribute::size) {
        const bool position = kind == Attribute::position;
        State::Extent ints{};
        if (const AXError e = d->extent(t, position, &ints); e != AXError::success) return e;
        if (position) return answer(AXValue::fromPoint(QPointF(ints[0], ints[1])));
        return answer(AXValue::fromSize(QSizeF(ints[0], ints[1])));
    }
    if (kind == Attribute::contents && info.role == roleScrollPane) {
        // A scroll area's contents are its children but its scroll bars.
        QList<AXUIElement> children;
        if (const AXError e = d->children(t, &children); e != AXError::success) return e;
        QList<AXUIElement> contents;
        for (const AXUIElement& child : children) {
            State::Target ct;
            State::Info ci;
            if (d->resolve(child, &ct) != AXError::success || d->info(ct, &ci, false) != AXError::success) continue;
            if (ci.role != roleScrollBar) contents.append(child);
        }
        return answer(AXValue::fromElements(contents));
    }
    if (kind == Attribute::enabled) return stateAttribute(stateEnabled);
    if (kind == Attribute::focused) return stateAttribute(stateFocused);
    if (kind == Attribute::selected) return stateAttribute(stateSelected);
    if (kind == Attribute::expanded) return stateAttribute(stateExpanded);
    if (info.axRole == NSAccessibilityWindowRole) {
        if (kind == Attribute::main) return stateAttribute(stateActive);
        if (kind == Attribute::minimized) return stateAttribute(stateIconified);
        if (kind == Attribute::modal) return stateAttribute(stateModal);
    }
    if (kind == Attribute::domIdentifier || kind == Attribute::domClassList) {
        AXError error = AXError::success;
        const auto attributes = d->objectAttributes(t, &error);
        if (error != AXError::success) return error;
        const auto dom = domAttribute(attribute, attributes);
        if (!dom) return AXError::attributeUnsupported;
        return answer(*dom);
    }

    if (const AXError e = d->info(t, &info, true); e != AXError::success) return e;
    const auto has = [&](QLatin1String interface) { return info.has(interface); };
    if (kind == Attribute::value) {
        if (isCheckableRole(info.role)) {
            std::uint64_t s = 0;
            if (const AXError e = d->states(t, &s); e != AXError::success) return e;
            return answer(AXValue::fromNumber(hasState(s, stateChecked) ? 1 : 0));
        }
        if (has(textInterface)) {
            AXError error = AXError::success;
            const WireReply reply = d->call(t, textInterface, "GetText", &error, 0, -1);
            if (error != AXError::success) return error;
            QString text;
            if (!reply.readString(&text)) return AXError::failure;
            return answer(AXValue::fromString(text));
        }
        if (has(valueInterface)) {
            AXError error = AXError::success;
            const WireReply reply = d->property(t, valueInterface, "CurrentValue", &error);
            if (error != AXError::success) return error;
            double number = 0;
            if (!reply.readNumber(&number)) return AXError::failure;
            return answer(AXValue::fromNumber(number));
        }
        if (isStaticTextRole(info.role)) return stringAttribute(AccessibleProperty::name, false);
        return AXError::attributeUnsupported;
    }
    if (kind == Attribute::document || kind == Attribute::url) {
        if (has(documentInterface)) {
            AXError error = AXError::success;
            const WireReply reply = d->call(t, documentInterface, "GetAttributes", &error);
            if (error != AXError::success) return error;
            const auto address = documentAddress(stringMap(reply));
            if (!address) return AXError::noValue;
            return answer(kind == Attribute::url ? addressValue(*address)
                                                                   : AXValue::fromString(*address));
        }
        if (kind == Attribute::url && has(hyperlinkInterface)) {
            AXError error = AXError::success;
            const WireReply reply = d->call(t, hyperlinkInterface, "GetURI", &error, 0);
            if (error != AXError::success) return error;
            QString uri;
            if (!reply.readString(&uri) || uri.isEmpty()) return AXError::noValue;
            return answer(addressValue(uri));
        }
        return AXError::attributeUnsupported;
    }
    return AXError::attributeUnsupported;
}

AXError AtspiSource::copyAttributeNames(const AXUIElement& element, QStringList* names)
{
    if (element.isNull() || !names) return AXError::illegalArgument;
    if (!d->ensureConnected()) return AXError::cannotComplete;
    if (isSystemWide(element, d->providerId)) {
        *names = {QString(NSAccessibilityRoleAttribute), QString(NSAccessibilityFocusedApplicationAttribute),
                  QString(NSAccessibilityFocusedUIElementAttribute)};
        return AXError::success;
    }
    State::Target t;
    if (const AXError e = d->resolve(element, &t); e != AXError::success) return e;
    State::Info info;
    if (const AXError e = d->info(t, &info, true); e != AXError::success) return e;
    QStringList result = {QString(NSAccessibilityRoleAttribute)};
    if (t.isApplication()) {
        result << QString(NSAccessibilityTitleAttribute) << QString(NSAccessibilityChildrenAttribute)
               << QString(NSAccessibilityWindowsAttribute) << QString(NSAccessibilityMainWindowAttribute)
               << QString(NSAccessibilityFocusedWindowAttribute) << QString(NSAccessibilityFocusedUIElementAttribute)
               << QString(NSAccessibilityFrontmostAttribute);
        *names = result;
        return AXError::success;
    }
    const auto has = [&](QLatin1String interface) { return info.has(interface); };
    if (!info.axSubrole.isEmpty()) result << QString(NSAccessibilitySubroleAttribute);
    result << QString(NSAccessibilityRoleDescriptionAttribute) << QString(NSAccessibilityTitleAttribute)
           << QString(NSAccessibilityDescriptionAttribute);
    if (isCheckableRole(info.role) || has(textInterface) || has(valueInterface) || isStaticTextRole(info.role))
        result << QString(NSAccessibilityValueAttribute);
    result << QString(NSAccessibilityIdentifierAttribute) << QString(NSAccessibilityParentAttribute)
           << QString(NSAccessibilityChildrenAttribute) << QString(NSAccessibilityEnabledAttribute)
           << QString(NSAccessibilityFocusedAttribute) << QString(NSAccessibilitySelectedAttribute);
    if (has(componentInterface))
        result << QString(NSAccessibilityPositionAttribute) << QString(NSAccessibilitySizeAttribute);
    if (info.role == roleScrollPane) result << QString(NSAccessibilityContentsAttribute);
    if (info.axRole == NSAccessibilityWindowRole) {
        result << QString(NSAccessibilityMainAttribute) << QString(NSAccessibilityMinimizedAttribute)
               << QString(NSAccessibilityModalAttribute);
    }
    if (has(documentInterface))
        result << QString(NSAccessibilityDocumentAttribute) << QString(NSAccessibilityURLAttribute);
    else if (has(hyperlinkInterface))
        result << QString(NSAccessibilityURLAttribute);
    AXError error = AXError::success;
    const auto attributes = d->objectAttributes(t, &error);
    // Object attributes are optional; an object that is gone or silent is not.
    if (error == AXError::invalidUIElement || error == AXError::cannotComplete) return error;
    for (const QString& dom : {QStringLiteral("AXDOMIdentifier"), QStringLiteral("AXDOMClassList")}) {
        if (domAttribute(dom, attributes)) result << dom;
    }
    *names = result;
    return AXError::success;
}

AXError AtspiSource::attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count)
{
    if (element.isNull() || attribute.isEmpty() || !count) return AXError::illegalArgument;
    if (!d->ensureConnected()) return AXError::cannotComplete;
    if (attribute == NSAccessibilityChildrenAttribute && !isSystemWide(element, d->providerId)) {
        // One property read instead of the whole list.
        State::Target t;
        if (const AXError e = d->resolve(element, &t); e != AXError::success) return e;
        WireReply reply;
        if (const AXError e = d->accessibleProperty(t, AccessibleProperty::childCount, &reply); e != AXError::success)
            return e;
        double number = 0;
        if (!reply.readNumber(&number)) return AXError::failure;
        *count = std::int64_t(number);
        return AXError::success;
    }
    AXValue value;
    if (const AXError e = copyAttributeValue(element, attribute, &value); e != AXError::success) return e;
    const auto array = value.toArray();
    if (!array) return AXError::illegalArgument;
    *count = array->size();
    return AXError::success;
}

AXError AtspiSource::isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable)
{
    if (element.isNull() || attribute.isEmpty() || !settable) return AXError::illegalArgument;
    if (!d->ensureConnected()) return AXError::cannotComplete;
    if (isAttributeWithoutAtspiForm(attribute)) return AXError::attributeUnsupported;
    QStringList names;
    if (const AXError e = copyAttributeNames(element, &names); e != AXError::success) return e;
    if (!names.contains(attribute)) return AXError::attributeUnsupported;
    *settable = false;
    if (isSystemWide(element, d->providerId)) return AXError::success;
    State::Target t;
    if (const AXError e = d->resolve(element, &t); e != AXError::success) return e;
    State::Info info;
    if (const AXError e = d->info(t, &info, true); e != AXError::success) return e;
    if (attribute == NSAccessibilityValueAttribute) {
        *settable = info.has(editableTextInterface) || info.has(valueInterface);
    } else if (attribute == NSAccessibilityFocusedAttribute && info.has(componentInterface)) {
        std::uint64_t s = 0;
        if (const AXError e = d->states(t, &s); e != AXError::success) return e;
        *settable = hasState(s, stateFocusable);
    }
    return AXError::success;
}

AXError AtspiSource::setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value)
{
    if (element.isNull() || attribute.isEmpty() || !value.isValid()) return AXError::illegalArgument;
    if (!d->ensureConnected()) return AXError::cannotComplete;
    if (isSystemWide(element, d->providerId)) return AXError::attributeUnsupported;
    State::Target t;
    if (const AXError e = d->resolve(element, &t); e != AXError::success) return e;
    // These switch on more content elsewhere; here assistive technology is
    // switched on for the whole session (isProcessTrusted with prompt).
    if (isAttributeWithoutAtspiForm(attribute)) return AXError::attributeUnsupported;
    State::Info info;
    if (const AXError e = d->info(t, &info, true); e != AXError::success) return e;
    const auto has = [&](QLatin1String interface) { return info.has(interface); };
    AXError error = AXError::success;
    if (attribute == NSAccessibilityValueAttribute) {
        if (const auto text = value.toString(); text && has(editableTextInterface)) {
            const WireReply reply = d->call(t, editableTextInterface, "SetTextContents", &error, *text);
            if (error != AXError::success) return error;
            bool ok = false;
            return reply.readBool(&ok) && ok ? AXError::success : AXError::failure;
        }
        if (const auto number = value.toNumber(); number && has(valueInterface)) {
            const QByteArray path = t.utf8Path();
            d->call(t,
                    WireCall(t.utf8Bus.constData(), path.constData(), propertiesInterface.latin1(), "Set")
                        .add(valueInterface.latin1())
                        .add("CurrentValue")
                        .addVariant(*number),
                    &error);
            return error;
        }
        return has(textInterface) || has(valueInterface) ? AXError::illegalArgument : AXError::attributeUnsupported;
    }
    if (attribute == NSAccessibilityFocusedAttribute && has(componentInterface)) {
        if (value.toBoolean() != true) return AXError::illegalArgument;
        const WireReply reply = d->call(t, componentInterface, "GrabFocus", &error);
        if (error != AXError::success) return error;
        bool ok = false;
        return reply.readBool(&ok) && ok ? AXError::success : AXError::failure;
    }
    QStringList names;
    if (const AXError e = copyAttributeNames(element, &names); e != AXError::success) return e;
    return names.contains(attribute) ? AXError::illegalArgument : AXError::attributeUnsupported;
}

AXError AtspiSource::copyActionNames(const AXUIElement& element, QStringList* names)
{
    if (element.isNull() || !names) return AXError::illegalArgument;
    if (!d->ensureConnected()) return AXError::cannotComplete;
    if (isSystemWide(element, d->providerId)) {
        names->clear();
        return AXError::success;
    }
    State::Target t;
    QList<State::Action> actions;
    return d->actionsOf(element, &t, &actions, names);
}

AXError AtspiSource::copyActionDescription(const AXUIElement& element, const QString& action, QString* description)
{
    if (!description) return AXError::illegalArgument;
    State::Target t;
    State::Action found;
    int index = 0;
    if (const AXError e = d->findAction(element, action, &t, &found, &index); e != AXError::success) return e;
    *description = found.description.isEmpty() ? found.name : found.description;
    return AXError::success;
}

AXError AtspiSource::performAction(const AXUIElement& element, const QString& action)
{
    State::Target t;
    State::Action found;
    int index = 0;
    if (const AXError e = d->findAction(element, action, &t, &found, &index); e != AXError::success) return e;
    AXError error = AXError::success;
    const WireReply reply = d->call(t, actionInterface, "DoAction", &error, std::int32_t(index));
    if (error != AXError::success) return error;
    bool ok = false;
    return reply.readBool(&ok) && ok ? AXError::success : AXError::failure;
}

AXError AtspiSource::elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element)
{
    if (application.isNull() || !element || std::isnan(x) || std::isnan(y)) return AXError::illegalArgument;
    if (!d->ensureConnected()) return AXError::cannotComplete;
    const int px = int(std::floor(x));
    const int py = int(std::floor(y));

    QList<AXUIElement> applications;
    if (isSystemWide(application, d->providerId)) {
        QString focused;
        {
            std::lock_guard lock(d->mutex);
            focused = d->focusedBus;
        }
        if (!focused.isEmpty()) {
            if (const AXUIElement app = d->handle({focused, QString(rootPath)}, d->globalTimeoutValue()))
                applications.append(app);
        }
        QList<ObjectRef> roots;
        if (const AXError e = d->applicationRoots(&roots); e != AXError::success) return e;
        for (const ObjectRef& root : roots) {
            const AXUIElement app = d->handle(root, d->globalTimeoutValue());
            if (app && !applications.contains(app)) applications.append(app);
        }
    } else {
        State::Target t;
        if (const AXError e = d->resolve(application, &t); e != AXError::success) return e;
        applications.append(application);
    }

    for (const AXUIElement& app : applications) {
        State::Target appTarget;
        if (const AXError e = d->resolve(app, &appTarget); e != AXError::success) {
            if (applications.size() == 1) return e;
            continue;
        }
        QList<std::pair<AXUIElement, State::Target>> windows;
        if (const AXError e = d->windows(appTarget, &windows); e != AXError::success) {
            if (applications.size() == 1) return e;
            continue;
        }
        // The active window first: it is on top.
        AXUIElement active;
        if (d->activeWindow(appTarget, &active) == AXError::success) {
            for (qsizetype i = 0; i < windows.size(); ++i) {
                if (windows[i].first == active) windows.move(i, 0);
            }
        }
        for (const auto& [window, wt] : windows) {
            std::uint64_t s = 0;
            if (d->states(wt, &s) != AXError::success || !hasState(s, stateShowing) || hasState(s, stateIconified))
                continue;
            AXError error = AXError::success;
            const WireReply reply = d->call(wt, componentInterface, "GetExtents", &error, 0U);
            int extents[4] = {};
            if (error != AXError::success || !reply.readInts(4, extents)) continue;
            if (!QRect(extents[0], extents[1], extents[2], extents[3]).contains(px, py)) continue;
            AXUIElement current = window;
            State::Target ct = wt;
            for (int depth = 0; depth < maximumHitTestDepth; ++depth) {
                AXError hitError = AXError::success;
                const WireReply reply = d->call(ct, componentInterface, "GetAccessibleAtPoint", &hitError,
                                                std::int32_t(px), std::int32_t(py), 0U);
                if (hitError != AXError::success) break;
                WireReply::Ref wireRef;
                if (!reply.readRef(&wireRef)) break;
                const std::optional<ObjectRef> ref = ObjectRef{utf8Text(wireRef.first), utf8Text(wireRef.second)};
                if (isNullRef(*ref)) break;
                const AXUIElement next =
                    ref->first == ct.bus ? d->handleOnBus(ct.busIndex, ref->second) : d->handle(*ref, ct.timeout);
                if (!next || next == current || d->resolve(next, &ct) != AXError::success) break;
                current = next;
            }
            *element = current;
            return AXError::success;
        }
    }
    return AXError::noValue;
}

pid_t AtspiSource::applicationPidNamed(const QStringList& names)
{
    if (names.isEmpty() || !d->ensureConnected()) return 0;
    QList<ObjectRef> roots;
    if (d->applicationRoots(&roots) != AXError::success) return 0;
    const double timeout = d->globalTimeoutValue();
    for (const ObjectRef& root : roots) {
        const AXUIElement application = d->handle(root, timeout);
        State::Target t;
        if (!application || d->resolve(application, &t) != AXError::success || t.pid <= 0) continue;
        QString name;
        if (d->stringProperty(t, AccessibleProperty::name, &name) != AXError::success || name.isEmpty()) continue;
        for (const QString& wanted : names) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0) return t.pid;
        }
    }
    return 0;
}

AXError AtspiSource::pidOfElement(const AXUIElement& element, pid_t* pid)
{
    if (element.isNull() || !pid) return AXError::illegalArgument;
    if (isSystemWide(element, d->providerId)) {
        *pid = 0;
        return AXError::success;
    }
    State::Target t;
    if (const AXError e = d->resolve(element, &t); e != AXError::success) return e;
    *pid = t.pid;
    return AXError::success;
}

AXError AtspiSource::setMessagingTimeout(const AXUIElement& element, float seconds)
{
    if (element.isNull() || seconds < 0 || std::isnan(seconds)) return AXError::illegalArgument;
    if (isSystemWide(element, d->providerId)) {
        std::lock_guard lock(d->mutex);
        d->globalTimeout = seconds;
        return AXError::success;
    }
    State::Target t;
    if (const AXError e = d->resolve(element, &t); e != AXError::success) return e;
    std::lock_guard lock(d->mutex);
    if (seconds > 0)
        d->timeouts.insert(t.token, seconds);
    else
        d->timeouts.remove(t.token);
    return AXError::success;
}

std::uint64_t AtspiSource::roundTripCount() const
{
    return d->roundTrips.load(std::memory_order_relaxed);
}

std::chrono::nanoseconds AtspiSource::dbusWaitTime() const
{
    return std::chrono::nanoseconds(d->waitNanoseconds.load(std::memory_order_relaxed));
}

#include "AtspiSource.moc"
