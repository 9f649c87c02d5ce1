#include "applevents/SimulatedScripting.h"

#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// How deep a reference may lead through other references before the
// simulator gives up (fixtures are small; a caller's specifier is finite).
constexpr int kMaxResolutionDepth = 64;

}  // namespace

// MARK: - The model

namespace {

struct Slot {
    AEValue value;
    std::optional<OSStatus> error;
    QString message;
    double delay = 0;
    bool hangs = false;
};

struct Node {
    QString id;  // the fixture's name for it (may be empty)
    FourCharCode elementClass{"capp"};
    QVariant key;
    bool byName = false;
    int container = -1;  // node index; -1: the application
    QMap<FourCharCode, Slot> properties;
    QMap<FourCharCode, QList<int>> elements;  // explicit lists, then objects naming this container
    double delay = 0;
    bool hangs = false;
    AEObjectSpecifier canonical;
};

struct Command {
    AEEventClass eventClass{"core"};
    AEEventID eventID{"getd"};
    std::optional<AEValue> direct;
    std::optional<int> directNode;
    std::optional<Slot> reply;  // none: the command answers nothing
};

enum class Permission { granted, denied, wouldPrompt, status };

struct AppModel {
    QString entryKey;
    std::optional<QString> bundleIdentifier;
    std::optional<bool> running;
    Permission permission = Permission::granted;
    OSStatus permissionStatus = noErr;
    double permissionDelay = 0;
    bool promptGrants = false;
    double delay = 0;
    bool hangs = false;
    QList<Node> nodes;  // nodes[0] is the application
    QMap<QString, int> canonicalIndex;  // canonical text form → node
    QList<Command> commands;
};

}  // namespace

struct SimulatedScripting::Model {
    QMap<pid_t, std::shared_ptr<const AppModel>> byPid;
    QMap<QString, std::shared_ptr<const AppModel>> byBundle;
    std::shared_ptr<const AppModel> empty = std::make_shared<AppModel>();
};

// MARK: - Loading

namespace {

struct LoadError {
    QString path;
    QString message;
};

struct RawNode {
    QJsonObject json;
    QString path;
    QString containerId;
    int parentIndex = -1;  // the object whose element list defined it inline
    QMap<FourCharCode, QList<QPair<QJsonValue, QString>>> elementItems;  // raw items (ref or index as number)
};

class AppLoader {
public:
    AppLoader(QString key, QJsonObject entry, QString path)
        : m_entry(std::move(entry)), m_path(std::move(path))
    {
        m_app.entryKey = std::move(key);
    }

    std::optional<LoadError> load();
    AppModel take() { return std::move(m_app); }

private:
    [[noreturn]] void fail(const QString& path, const QString& message) { throw LoadError{path, message}; }

    FourCharCode code(const QString& text, const QString& path)
    {
        const auto c = FourCharCode::fromString(text);
        if (!c) fail(path, QStringLiteral("\"%1\" is not a four-character code").arg(text));
        return *c;
    }

    void checkKeys(const QJsonObject& object, const QStringList& allowed, const QString& path)
    {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!allowed.contains(it.key())) fail(path, QStringLiteral("unknown key \"%1\"").arg(it.key()));
    }

    double seconds(const QJsonValue& value, const QString& path)
    {
        if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < 0)
            fail(path, QStringLiteral("expected seconds (a number, 0 or more)"));
        return value.toDouble();
    }

    int collect(const QJsonObject& object, const QString& path, bool isApplication, int parentIndex = -1);
    int nodeFor(const QString& id, const QString& path)
    {
        const auto it = m_ids.constFind(id);
        if (it == m_ids.cend()) fail(path, QStringLiteral("unknown object \"%1\"").arg(id));
        return *it;
    }
    void computeCanonical(int index, QSet<int>& visiting);
    AEValue reference(int node) const { return AEValue::fromReference(AEReference({}, m_app.nodes[node].canonical)); }
    AEValue value(const QJsonValue& json, const QString& path);
    Slot slot(const QJsonValue& json, const QString& path);
    void parseCommands(const QJsonArray& commands, const QString& path);

    QJsonObject m_entry;
    QString m_path;
    AppModel m_app;
    QList<RawNode> m_raw;
    QHash<QString, int> m_ids;
};

int AppLoader::collect(const QJsonObject& object, const QString& path, bool isApplication, int parentIndex)
{
    if (isApplication) {
        checkKeys(object, {QStringLiteral("bundleIdentifier"), QStringLiteral("running"), QStringLiteral("permission"),
                           QStringLiteral("permissionDelay"), QStringLiteral("promptAnswer"), QStringLiteral("delay"),
                           QStringLiteral("hangs"), QStringLiteral("name"), QStringLiteral("properties"),
                           QStringLiteral("elements"), QStringLiteral("objects"), QStringLiteral("commands")},
                  path);
    } else {
        checkKeys(object, {QStringLiteral("id"), QStringLiteral("class"), QStringLiteral("key"), QStringLiteral("keyForm"),
                           QStringLiteral("name"), QStringLiteral("container"), QStringLiteral("properties"),
                           QStringLiteral("elements"), QStringLiteral("delay"), QStringLiteral("hangs")},
                  path);
    }
    const int index = int(m_app.nodes.size());
    m_app.nodes.append(Node{});
    m_raw.append(RawNode{object, path, {}, parentIndex, {}});
    Node& node = m_app.nodes[index];

    if (isApplication) {
        node.elementClass = AECodes::cApplication;
    } else {
        if (!object.value(QStringLiteral("class")).isString()) fail(path, QStringLiteral("an object needs a \"class\" code"));
        node.elementClass = code(object.value(QStringLiteral("class")).toString(), path + QStringLiteral(".class"));
        if (object.contains(QStringLiteral("id"))) {
            if (!object.value(QStringLiteral("id")).isString() || object.value(QStringLiteral("id")).toString().isEmpty())
                fail(path + QStringLiteral(".id"), QStringLiteral("expected a non-empty text"));
            node.id = object.value(QStringLiteral("id")).toString();
            if (m_ids.contains(node.id)) fail(path + QStringLiteral(".id"), QStringLiteral("duplicate id \"%1\"").arg(node.id));
            m_ids.insert(node.id, index);
        }
        const QString keyForm = object.value(QStringLiteral("keyForm")).toString(QStringLiteral("id"));
        if (keyForm != QLatin1String("id") && keyForm != QLatin1String("name"))
            fail(path + QStringLiteral(".keyForm"), QStringLiteral("expected \"id\" or \"name\""));
        node.byName = keyForm == QLatin1String("name");
        if (object.contains(QStringLiteral("container"))) {
            if (!object.value(QStringLiteral("container")).isString())
                fail(path + QStringLiteral(".container"), QStringLiteral("expected an object id"));
            m_raw[index].containerId = object.value(QStringLiteral("container")).toString();
        }
        if (object.contains(QStringLiteral("delay")))
            node.delay = seconds(object.value(QStringLiteral("delay")), path + QStringLiteral(".delay"));
        node.hangs = object.value(QStringLiteral("hangs")).toBool(false);
    }

    const QJsonValue elements = object.value(QStringLiteral("elements"));
    if (!elements.isUndefined()) {
        if (!elements.isObject()) fail(path + QStringLiteral(".elements"), QStringLiteral("expected an object of element lists"));
        const QJsonObject lists = elements.toObject();
        for (auto it = lists.begin(); it != lists.end(); ++it) {
            const QString listPath = path + QStringLiteral(".elements.") + it.key();
            const FourCharCode elementClass = code(it.key(), listPath);
            if (!it.value().isArray()) fail(listPath, QStringLiteral("expected a list"));
            const QJsonArray items = it.value().toArray();
            QList<QPair<QJsonValue, QString>> raw;
            for (qsizetype i = 0; i < items.size(); ++i) {
                const QString itemPath = QStringLiteral("%1[%2]").arg(listPath).arg(i);
                const QJsonObject item = items.at(i).toObject();
                if (!items.at(i).isObject()) fail(itemPath, QStringLiteral("expected an object or {\"ref\": id}"));
                if (item.size() == 1 && item.contains(QStringLiteral("ref"))) {
                    raw.append({item.value(QStringLiteral("ref")), itemPath});
                } else {
                    QJsonObject child = item;
                    if (!child.contains(QStringLiteral("class"))) child.insert(QStringLiteral("class"), it.key());
                    const int childIndex = collect(child, itemPath, false, isApplication ? -1 : index);
                    raw.append({QJsonValue(childIndex), itemPath});
                }
            }
            m_raw[index].elementItems.insert(elementClass, raw);
        }
    }
    if (isApplication) {
        const QJsonValue objects = object.value(QStringLiteral("objects"));
        if (!objects.isUndefined()) {
            if (!objects.isArray()) fail(path + QStringLiteral(".objects"), QStringLiteral("expected a list of objects"));
            const QJsonArray list = objects.toArray();
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QString itemPath = QStringLiteral("%1.objects[%2]").arg(path).arg(i);
                if (!list.at(i).isObject()) fail(itemPath, QStringLiteral("expected an object"));
                collect(list.at(i).toObject(), itemPath, false);
            }
        }
    }
    return index;
}

void AppLoader::computeCanonical(int index, QSet<int>& visiting)
{
    if (index == 0 || !m_app.nodes[index].canonical.isApplication()) return;
    if (visiting.contains(index))
        fail(m_raw[index].path, QStringLiteral("the containers of \"%1\" form a loop").arg(m_app.nodes[index].id));
    visiting.insert(index);
    const int container = m_app.nodes[index].container;
    AEObjectSpecifier base;
    if (container > 0) {
        computeCanonical(container, visiting);
        base = m_app.nodes[container].canonical;
    }
    const Node& node = m_app.nodes[index];
    AEObjectSpecifier elements = base.elements(node.elementClass);
    m_app.nodes[index].canonical = node.byName ? elements.byName(node.key.toString()) : elements.byID(node.key);
    visiting.remove(index);
}

AEValue AppLoader::value(const QJsonValue& json, const QString& path)
{
    switch (json.type()) {
    case QJsonValue::Null: return AEValue::missingValue();
    case QJsonValue::Bool: return AEValue::fromBool(json.toBool());
    case QJsonValue::String: return AEValue::fromText(json.toString());
    case QJsonValue::Double: {
        const double number = json.toDouble();
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9007199254740992.0)
            return AEValue::fromInteger(qint64(number));
        return AEValue::fromReal(number);
    }
    case QJsonValue::Array: {
        QList<AEValue> items;
        const QJsonArray array = json.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) items.append(value(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i)));
        return AEValue::fromList(items);
    }
    case QJsonValue::Object: break;
    case QJsonValue::Undefined: fail(path, QStringLiteral("missing value"));
    }
    const QJsonObject object = json.toObject();
    if (object.size() != 1) fail(path, QStringLiteral("a typed value has exactly one key"));
    const QString key = object.begin().key();
    const QJsonValue inner = object.begin().value();
    const QString innerPath = path + QLatin1Char('.') + key;
    if (key == QLatin1String("ref")) {
        if (!inner.isString()) fail(innerPath, QStringLiteral("expected an object id"));
        return reference(nodeFor(inner.toString(), innerPath));
    }
    if (key == QLatin1String("refs")) {
        if (!inner.isArray()) fail(innerPath, QStringLiteral("expected a list of object ids"));
        QList<AEValue> items;
        for (const QJsonValue& id : inner.toArray()) {
            if (!id.isString()) fail(innerPath, QStringLiteral("expected a list of object ids"));
            items.append(reference(nodeFor(id.toString(), innerPath)));
        }
        return AEValue::fromList(items);
    }
    if (key == QLatin1String("record")) {
        if (!inner.isObject()) fail(innerPath, QStringLiteral("expected an object of fields"));
        AERecord record;
        const QJsonObject fields = inner.toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.insert(code(it.key(), innerPath + QLatin1Char('.') + it.key()),
                          value(it.value(), innerPath + QLatin1Char('.') + it.key()));
        return AEValue::fromRecord(record);
    }
    if (key == QLatin1String("type")) {
        if (!inner.isString()) fail(innerPath, QStringLiteral("expected a four-character code"));
        return AEValue::fromTypeCode(code(inner.toString(), innerPath));
    }
    if (key == QLatin1String("text")) {
        if (!inner.isString()) fail(innerPath, QStringLiteral("expected a text"));
        return AEValue::fromText(inner.toString());
    }
    if (key == QLatin1String("integer")) {
        const double number = inner.toDouble();
        if (!inner.isDouble() || std::floor(number) != number || std::fabs(number) >= 9007199254740992.0)
            fail(innerPath, QStringLiteral("expected a whole number"));
        return AEValue::fromInteger(qint64(number));
    }
    if (key == QLatin1String("real")) {
        if (!inner.isDouble()) fail(innerPath, QStringLiteral("expected a number"));
        return AEValue::fromReal(inner.toDouble());
    }
    if (key == QLatin1String("boolean")) {
        if (!inner.isBool()) fail(innerPath, QStringLiteral("expected true or false"));
        return AEValue::fromBool(inner.toBool());
    }
    if (key == QLatin1String("list")) {
        if (!inner.isArray()) fail(innerPath, QStringLiteral("expected a list"));
        return value(inner, innerPath);
    }
    fail(path, QStringLiteral("unknown typed value \"%1\"").arg(key));
}

OSStatus statusNamed(const QJsonValue& json, bool* ok)
{
    *ok = true;
    if (json.isDouble()) {
        const double number = json.toDouble();
        if (std::floor(number) == number && number >= INT32_MIN && number <= INT32_MAX && number != 0) return OSStatus(number);
        *ok = false;
        return 0;
    }
    const QString name = json.toString();
    if (name == QLatin1String("refused")) return errAEEventNotPermitted;
    if (name == QLatin1String("wouldRequireConsent")) return errAEEventWouldRequireUserConsent;
    if (name == QLatin1String("timedOut")) return errAETimeout;
    if (name == QLatin1String("noSuchObject")) return errAENoSuchObject;
    if (name == QLatin1String("notHandled")) return errAEEventNotHandled;
    if (name == QLatin1String("wrongKind")) return errAECoercionFail;
    if (name == QLatin1String("notRunning")) return procNotFound;
    if (name == QLatin1String("failed")) return errAEEventFailed;
    *ok = false;
    return 0;
}

Slot AppLoader::slot(const QJsonValue& json, const QString& path)
{
    Slot result;
    if (json.isObject()) {
        const QJsonObject object = json.toObject();
        if (object.contains(QStringLiteral("error"))) {
            checkKeys(object, {QStringLiteral("error"), QStringLiteral("message"), QStringLiteral("delayed")}, path);
            bool ok = false;
            result.error = statusNamed(object.value(QStringLiteral("error")), &ok);
            if (!ok) fail(path + QStringLiteral(".error"), QStringLiteral("expected an error name or a nonzero number"));
            result.message = object.value(QStringLiteral("message")).toString();
            if (object.contains(QStringLiteral("delayed")))
                result.delay = seconds(object.value(QStringLiteral("delayed")), path + QStringLiteral(".delayed"));
            return result;
        }
        if (object.contains(QStringLiteral("hangs"))) {
            checkKeys(object, {QStringLiteral("hangs")}, path);
            if (object.value(QStringLiteral("hangs")) != QJsonValue(true))
                fail(path + QStringLiteral(".hangs"), QStringLiteral("expected true"));
            result.hangs = true;
            return result;
        }
        if (object.contains(QStringLiteral("delayed"))) {
            checkKeys(object, {QStringLiteral("delayed"), QStringLiteral("value")}, path);
            result.delay = seconds(object.value(QStringLiteral("delayed")), path + QStringLiteral(".delayed"));
            result.value = value(object.value(QStringLiteral("value")), path + QStringLiteral(".value"));
            return result;
        }
    }
    result.value = value(json, path);
    return result;
}

void AppLoader::parseCommands(const QJsonArray& commands, const QString& path)
{
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QString itemPath = QStringLiteral("%1[%2]").arg(path).arg(i);
        if (!commands.at(i).isObject()) fail(itemPath, QStringLiteral("expected an object"));
        const QJsonObject object = commands.at(i).toObject();
        checkKeys(object, {QStringLiteral("class"), QStringLiteral("id"), QStringLiteral("direct"), QStringLiteral("reply")},
                  itemPath);
        Command command;
        command.eventClass = code(object.value(QStringLiteral("class")).toString(), itemPath + QStringLiteral(".class"));
        command.eventID = code(object.value(QStringLiteral("id")).toString(), itemPath + QStringLiteral(".id"));
        if (object.contains(QStringLiteral("direct"))) {
            const QJsonValue direct = object.value(QStringLiteral("direct"));
            const QString directPath = itemPath + QStringLiteral(".direct");
            if (direct.isObject() && direct.toObject().size() == 1 && direct.toObject().contains(QStringLiteral("ref")))
                command.directNode = nodeFor(direct.toObject().value(QStringLiteral("ref")).toString(), directPath + QStringLiteral(".ref"));
            else
                command.direct = value(direct, directPath);
        }
        if (object.contains(QStringLiteral("reply")))
            command.reply = slot(object.value(QStringLiteral("reply")), itemPath + QStringLiteral(".reply"));
        m_app.commands.append(command);
    }
}

std::optional<LoadError> AppLoader::load()
{
    try {
        collect(m_entry, m_path, true);
        const QJsonObject& entry = m_entry;

        if (entry.contains(QStringLiteral("bundleIdentifier"))) {
            if (!entry.value(QStringLiteral("bundleIdentifier")).isString())
                fail(m_path + QStringLiteral(".bundleIdentifier"), QStringLiteral("expected a text"));
            m_app.bundleIdentifier = entry.value(QStringLiteral("bundleIdentifier")).toString();
        }
        if (entry.contains(QStringLiteral("running"))) {
            if (!entry.value(QStringLiteral("running")).isBool())
                fail(m_path + QStringLiteral(".running"), QStringLiteral("expected true or false"));
            m_app.running = entry.value(QStringLiteral("running")).toBool();
        }
        if (entry.contains(QStringLiteral("permission"))) {
            const QJsonValue permission = entry.value(QStringLiteral("permission"));
            const QString name = permission.toString();
            if (permission.isDouble()) {
                m_app.permission = Permission::status;
                m_app.permissionStatus = OSStatus(permission.toInt());
                if (double(m_app.permissionStatus) != permission.toDouble())
                    fail(m_path + QStringLiteral(".permission"), QStringLiteral("expected a whole number"));
            } else if (name == QLatin1String("granted")) {
                m_app.permission = Permission::granted;
            } else if (name == QLatin1String("denied")) {
                m_app.permission = Permission::denied;
            } else if (name == QLatin1String("wouldPrompt")) {
                m_app.permission = Permission::wouldPrompt;
            } else {
                fail(m_path + QStringLiteral(".permission"),
                     QStringLiteral("expected \"granted\", \"denied\", \"wouldPrompt\" or a status number"));
            }
        }
        if (entry.contains(QStringLiteral("permissionDelay")))
            m_app.permissionDelay = seconds(entry.value(QStringLiteral("permissionDelay")), m_path + QStringLiteral(".permissionDelay"));
        if (entry.contains(QStringLiteral("promptAnswer"))) {
            const QString answer = entry.value(QStringLiteral("promptAnswer")).toString();
            if (answer != QLatin1String("granted") && answer != QLatin1String("denied"))
                fail(m_path + QStringLiteral(".promptAnswer"), QStringLiteral("expected \"granted\" or \"denied\""));
            m_app.promptGrants = answer == QLatin1String("granted");
        }
        if (entry.contains(QStringLiteral("delay")))
            m_app.delay = seconds(entry.value(QStringLiteral("delay")), m_path + QStringLiteral(".delay"));
        m_app.hangs = entry.value(QStringLiteral("hangs")).toBool(false);

        // Containers and keys, then the canonical references.
        for (int i = 1; i < m_app.nodes.size(); ++i) {
            Node& node = m_app.nodes[i];
            const RawNode& raw = m_raw[i];
            if (!raw.containerId.isEmpty()) {
                node.container = nodeFor(raw.containerId, raw.path + QStringLiteral(".container"));
                if (node.container == 0) node.container = -1;
            } else {
                node.container = raw.parentIndex;
            }
            const QJsonValue key = raw.json.value(QStringLiteral("key"));
            const QJsonValue name = raw.json.value(QStringLiteral("name"));
            if (!name.isUndefined() && !name.isString()) fail(raw.path + QStringLiteral(".name"), QStringLiteral("expected a text"));
            if (key.isString()) {
                node.key = key.toString();
            } else if (key.isDouble()) {
                if (std::floor(key.toDouble()) != key.toDouble()) fail(raw.path + QStringLiteral(".key"), QStringLiteral("expected a whole number or a text"));
                node.key = QVariant(qlonglong(key.toDouble()));
            } else if (!key.isUndefined()) {
                fail(raw.path + QStringLiteral(".key"), QStringLiteral("expected a whole number or a text"));
            } else if (node.byName && name.isString()) {
                node.key = name.toString();
            } else if (node.byName && raw.json.value(QStringLiteral("properties")).toObject().value(QStringLiteral("pnam")).isString()) {
                node.key = raw.json.value(QStringLiteral("properties")).toObject().value(QStringLiteral("pnam")).toString();
            } else if (!node.id.isEmpty()) {
                node.key = node.id;
            } else {
                node.key = QStringLiteral("%1-%2").arg(node.elementClass.toString()).arg(i);
            }
            if (node.byName && node.key.typeId() != QMetaType::QString)
                fail(raw.path + QStringLiteral(".key"), QStringLiteral("an object selected by name needs a text key"));
        }
        for (int i = 1; i < m_app.nodes.size(); ++i) {
            QSet<int> visiting;
            computeCanonical(i, visiting);
        }
        for (int i = 1; i < m_app.nodes.size(); ++i) {
            const QString text = m_app.nodes[i].canonical.textForm(0);
            if (m_app.canonicalIndex.contains(text))
                fail(m_raw[i].path, QStringLiteral("two objects of class %1 with the key %2 in one container")
                                        .arg(m_app.nodes[i].elementClass.quoted(), m_app.nodes[i].key.toString()));
            m_app.canonicalIndex.insert(text, i);
        }

        // Properties and element lists.
        for (int i = 0; i < m_app.nodes.size(); ++i) {
            const RawNode& raw = m_raw[i];
            const QJsonValue properties = raw.json.value(QStringLiteral("properties"));
            if (!properties.isUndefined() && !properties.isObject())
                fail(raw.path + QStringLiteral(".properties"), QStringLiteral("expected an object of properties"));
            const QJsonObject props = properties.toObject();
            for (auto it = props.begin(); it != props.end(); ++it) {
                const QString propertyPath = raw.path + QStringLiteral(".properties.") + it.key();
                m_app.nodes[i].properties.insert(code(it.key(), propertyPath), slot(it.value(), propertyPath));
            }
            const QJsonValue name = raw.json.value(QStringLiteral("name"));
            if (name.isString() && !m_app.nodes[i].properties.contains(FourCharCode("pnam")))
                m_app.nodes[i].properties.insert(FourCharCode("pnam"), Slot{AEValue::fromText(name.toString()), {}, {}, 0, false});
            for (auto it = raw.elementItems.cbegin(); it != raw.elementItems.cend(); ++it) {
                QList<int> items;
                for (const auto& [item, itemPath] : it.value())
                    items.append(item.isString() ? nodeFor(item.toString(), itemPath + QStringLiteral(".ref")) : item.toInt());
                m_app.nodes[i].elements.insert(it.key(), items);
            }
        }
        // Objects that name a container are elements of it too.
        for (int i = 1; i < m_app.nodes.size(); ++i) {
            const Node& node = m_app.nodes[i];
            const bool explicitContainer = !m_raw[i].containerId.isEmpty();
            if (!explicitContainer) continue;
            const int container = node.container < 0 ? 0 : node.container;
            QList<int>& list = m_app.nodes[container].elements[node.elementClass];
            if (!list.contains(i)) list.append(i);
        }

        const QJsonValue commands = entry.value(QStringLiteral("commands"));
        if (!commands.isUndefined()) {
            if (!commands.isArray()) fail(m_path + QStringLiteral(".commands"), QStringLiteral("expected a list of commands"));
            parseCommands(commands.toArray(), m_path + QStringLiteral(".commands"));
        }
    } catch (const LoadError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace

// MARK: - Resolution

namespace {

struct Outcome {
    OSStatus status = noErr;
    QString message;
    std::optional<AEValue> result;
    double delay = 0;
    bool hangs = false;
};

class Resolver {
public:
    explicit Resolver(const AppModel& app) : m_app(app) {}

    // The node a reference designates, when it designates one.
    std::optional<int> node(const AEObjectSpecifier& specifier, Outcome& outcome, int depth = 0);
    // The get event.
    Outcome get(const AEObjectSpecifier& specifier);

private:
    struct Cursor {
        enum class Kind { object, elements, value } kind = Kind::object;
        int node = 0;
        FourCharCode elementClass{"cobj"};
        QList<int> items;
        AEValue value;

        static Cursor object(int node) { Cursor c; c.kind = Kind::object; c.node = node; return c; }
        static Cursor list(int node, FourCharCode elementClass, QList<int> items)
        {
            Cursor c;
            c.kind = Kind::elements;
            c.node = node;
            c.elementClass = elementClass;
            c.items = std::move(items);
            return c;
        }
        static Cursor plain(const AEValue& value) { Cursor c; c.kind = Kind::value; c.value = value; return c; }
    };

    bool walk(const AEObjectSpecifier& specifier, Cursor& cursor, Outcome& outcome, int depth);
    bool enterValue(const AEValue& value, Cursor& cursor, Outcome& outcome, int depth);
    QList<int> elementsOf(int node, FourCharCode elementClass) const
    {
        return m_app.nodes[node].elements.value(elementClass);
    }
    bool matchesName(int node, const QString& name) const
    {
        const Node& n = m_app.nodes[node];
        if (n.byName && n.key.toString() == name) return true;
        const auto it = n.properties.constFind(FourCharCode("pnam"));
        return it != n.properties.cend() && !it->error && it->value.text() == name;
    }
    AEValue referenceTo(int node) const { return AEValue::fromReference(AEReference({}, m_app.nodes[node].canonical)); }

    const AppModel& m_app;
};

bool fail(Outcome& outcome, OSStatus status, const QString& message)
{
    outcome.status = status;
    outcome.message = message;
    return false;
}

bool Resolver::enterValue(const AEValue& value, Cursor& cursor, Outcome& outcome, int depth)
{
    if (const auto reference = value.reference()) {
        const auto target = node(reference->specifier(), outcome, depth + 1);
        if (!target) return false;
        cursor = Cursor::object(*target);
        return true;
    }
    cursor = Cursor::plain(value);
    return true;
}

bool Resolver::walk(const AEObjectSpecifier& specifier, Cursor& cursor, Outcome& outcome, int depth)
{
    if (depth > kMaxResolutionDepth) return fail(outcome, errAENoSuchObject, QStringLiteral("references lead too deep"));
    // An application without a model (no scripting entry) has no objects.
    if (m_app.nodes.isEmpty()) return fail(outcome, errAENoSuchObject, QStringLiteral("the application has no scripting model"));
    // Canonical references (the ones the application hands out) resolve directly.
    if (!specifier.isApplication()) {
        const auto it = m_app.canonicalIndex.constFind(specifier.textForm(0));
        if (it != m_app.canonicalIndex.cend()) {
            cursor = Cursor::object(*it);
            outcome.delay += m_app.nodes[*it].delay;
            outcome.hangs = outcome.hangs || m_app.nodes[*it].hangs;
            return true;
        }
    }
    cursor = Cursor{};
    using Form = AESpecifierStep::Form;
    const QList<AESpecifierStep>& steps = specifier.steps();
    for (qsizetype stepIndex = 0; stepIndex < steps.size(); ++stepIndex) {
        const AESpecifierStep& step = steps[stepIndex];
        if (cursor.kind == Cursor::Kind::object) {
            const Node& current = m_app.nodes[cursor.node];
            if (step.form == Form::property) {
                if (step.code == FourCharCode("pcls")) {
                    cursor = Cursor::plain(AEValue::fromTypeCode(current.elementClass));
                    continue;
                }
                const auto it = current.properties.constFind(step.code);
                if (it == current.properties.cend())
                    return fail(outcome, errAENoSuchObject, QStringLiteral("no property %1").arg(step.code.quoted()));
                outcome.delay += it->delay;
                if (it->hangs) {
                    outcome.hangs = true;
                    return false;
                }
                if (it->error) return fail(outcome, *it->error, it->message);
                if (!enterValue(it->value, cursor, outcome, depth)) return false;
                continue;
            }
            if (step.form == Form::allElements) {
                cursor = Cursor::list(cursor.node, step.code, elementsOf(cursor.node, step.code));
                continue;
            }
            if (step.code == AECodes::cObject)
                return fail(outcome, errAENoSuchObject, QStringLiteral("an object is not a list"));
            // A selection straight from an object (as in a hand-made specifier).
            cursor = Cursor::list(cursor.node, step.code, elementsOf(cursor.node, step.code));
        }

        if (cursor.kind == Cursor::Kind::elements) {
            const QList<int>& items = cursor.items;
            std::optional<int> chosen;
            switch (step.form) {
            case Form::index: {
                const qsizetype count = items.size();
                const qsizetype position = step.index > 0 ? step.index - 1 : count + step.index;
                if (step.index != 0 && position >= 0 && position < count) chosen = items[position];
                break;
            }
            case Form::last:
                if (!items.isEmpty()) chosen = items.last();
                break;
            case Form::id:
                for (int item : items)
                    if (!m_app.nodes[item].byName && m_app.nodes[item].key == step.key) {
                        chosen = item;
                        break;
                    }
                break;
            case Form::name:
                for (int item : items)
                    if (matchesName(item, step.key.toString())) {
                        chosen = item;
                        break;
                    }
                break;
            case Form::property:
            case Form::allElements:
                return fail(outcome, errAENoSuchObject, QStringLiteral("a list of elements has no %1").arg(step.code.quoted()));
            }
            if (!chosen && (step.form == Form::id || step.form == Form::name)) {
                // An object the application hands out references to, though
                // it is not listed among these elements (a message "by id").
                const QString prefix = AEObjectSpecifier(steps.mid(0, stepIndex + 1)).textForm(0);
                const auto it = m_app.canonicalIndex.constFind(prefix);
                if (it != m_app.canonicalIndex.cend()) chosen = *it;
            }
            if (!chosen) return fail(outcome, errAENoSuchObject, QStringLiteral("no such element %1").arg(step.code.quoted()));
            cursor = Cursor::object(*chosen);
            outcome.delay += m_app.nodes[*chosen].delay;
            outcome.hangs = outcome.hangs || m_app.nodes[*chosen].hangs;
            continue;
        }

        // A plain value: fields of records, items of lists.
        const AEValue current = cursor.value;
        if (step.form == Form::property) {
            const auto record = current.record();
            if (!record || !record->contains(step.code))
                return fail(outcome, errAENoSuchObject, QStringLiteral("no field %1").arg(step.code.quoted()));
            if (!enterValue(record->value(step.code), cursor, outcome, depth)) return false;
            continue;
        }
        const auto list = current.list();
        if (!list || step.code != AECodes::cObject || (step.form != Form::index && step.form != Form::last))
            return fail(outcome, errAENoSuchObject, QStringLiteral("%1 has no elements").arg(current.description()));
        const qsizetype count = list->size();
        const qsizetype position = step.form == Form::last ? count - 1 : step.index > 0 ? step.index - 1 : count + step.index;
        if ((step.form == Form::index && step.index == 0) || position < 0 || position >= count)
            return fail(outcome, errAENoSuchObject, QStringLiteral("no item %1").arg(step.index));
        if (!enterValue(list->at(position), cursor, outcome, depth)) return false;
    }
    return true;
}

std::optional<int> Resolver::node(const AEObjectSpecifier& specifier, Outcome& outcome, int depth)
{
    Cursor cursor;
    if (!walk(specifier, cursor, outcome, depth)) return std::nullopt;
    if (cursor.kind == Cursor::Kind::object) return cursor.node;
    fail(outcome, errAENoSuchObject, QStringLiteral("not an object"));
    return std::nullopt;
}

Outcome Resolver::get(const AEObjectSpecifier& specifier)
{
    Outcome outcome;
    Cursor cursor;
    if (!walk(specifier, cursor, outcome, 0)) return outcome;
    switch (cursor.kind) {
    case Cursor::Kind::object:
        outcome.result = cursor.node == 0 ? AEValue::fromReference(AEReference()) : referenceTo(cursor.node);
        break;
    case Cursor::Kind::elements: {
        QList<AEValue> items;
        for (int item : cursor.items) items.append(referenceTo(item));
        outcome.result = AEValue::fromList(items);
        break;
    }
    case Cursor::Kind::value: outcome.result = cursor.value; break;
    }
    return outcome;
}

}  // namespace

// MARK: - Log

QString ScriptingLogEntry::description() const
{
    QString target = pid ? QStringLiteral("pid %1").arg(pid) : bundleIdentifier.value_or(QStringLiteral("?"));
    QString what;
    switch (kind) {
    case Kind::permissionCheck:
        what = QStringLiteral("permission %1/%2%3").arg(eventClass.quoted(), eventID.quoted(),
                                                          askUser ? QStringLiteral(" asking") : QString());
        break;
    case Kind::permissionPrompt: what = QStringLiteral("permission prompt"); break;
    case Kind::event:
        if (isGet())
            what = QStringLiteral("get%1 %2").arg(requestedType ? QStringLiteral(" as ") + requestedType->quoted() : QString(),
                                                  directParameter ? directParameter->description(pid) : QStringLiteral("?"));
        else
            what = QStringLiteral("%1/%2%3").arg(eventClass.quoted(), eventID.quoted(),
                                                 directParameter ? QStringLiteral(" ") + directParameter->description(pid) : QString());
        break;
    }
    QString answer;
    if (status != noErr)
        answer = QStringLiteral("%1 (%2)").arg(aeErrorKindName(aeErrorKindForStatus(status))).arg(status);
    else
        answer = result ? result->description(pid) : QStringLiteral("ok");
    return QStringLiteral("%1 %2 → %3").arg(target, what, answer);
}

// MARK: - Provider

SimulatedScripting::SimulatedScripting()
    : m_model(std::make_shared<Model>()), m_directory(desktopDirectory())
{
}

SimulatedScripting::~SimulatedScripting() = default;

std::shared_ptr<SimulatedScripting> SimulatedScripting::fromFixtureFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1").arg(path);
        return nullptr;
    }
    QString loadError;
    auto result = fromFixtureJson(file.readAll(), &loadError);
    if (!result && error) *error = QStringLiteral("%1: %2").arg(path, loadError);
    return result;
}

std::shared_ptr<SimulatedScripting> SimulatedScripting::fromFixtureJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error) *error = QStringLiteral("not a JSON object (%1)").arg(parseError.errorString());
        return nullptr;
    }
    auto result = std::make_shared<SimulatedScripting>();
    if (!result->loadFixture(document.object(), error)) return nullptr;
    return result;
}

bool SimulatedScripting::loadFixture(const QJsonObject& fixture, QString* error)
{
    QJsonValue scripting = fixture.value(QStringLiteral("scripting"));
    if (scripting.isUndefined()) scripting = fixture.value(QStringLiteral("initial")).toObject().value(QStringLiteral("scripting"));
    if (scripting.isUndefined()) return loadScripting({}, error);
    if (!scripting.isObject()) {
        if (error) *error = QStringLiteral("scripting: expected an object of applications");
        return false;
    }
    return loadScripting(scripting.toObject(), error);
}

bool SimulatedScripting::loadScripting(const QJsonObject& scripting, QString* error)
{
    auto model = std::make_shared<Model>();
    for (auto it = scripting.begin(); it != scripting.end(); ++it) {
        const QString key = it.key();
        const QString path = QStringLiteral("scripting.") + key;
        if (!it.value().isObject()) {
            if (error) *error = QStringLiteral("%1: expected an object").arg(path);
            return false;
        }
        AppLoader loader(key, it.value().toObject(), path);
        if (const auto failure = loader.load()) {
            if (error) *error = QStringLiteral("%1: %2").arg(failure->path, failure->message);
            return false;
        }
        AppModel app = loader.take();
        bool isNumber = false;
        const long long pid = key.toLongLong(&isNumber);
        if (isNumber) {
            if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
                if (error) *error = QStringLiteral("%1: a process identifier is positive").arg(path);
                return false;
            }
            auto shared = std::make_shared<const AppModel>(std::move(app));
            model->byPid.insert(pid_t(pid), shared);
            if (shared->bundleIdentifier && !model->byBundle.contains(*shared->bundleIdentifier))
                model->byBundle.insert(*shared->bundleIdentifier, shared);
        } else {
            if (key.isEmpty()) {
                if (error) *error = QStringLiteral("scripting: an application key is a pid or a bundle identifier");
                return false;
            }
            if (!app.bundleIdentifier) app.bundleIdentifier = key;
            model->byBundle.insert(key, std::make_shared<const AppModel>(std::move(app)));
        }
    }
    std::lock_guard lock(m_mutex);
    m_model = std::move(model);
    return true;
}

void SimulatedScripting::setProcessDirectory(ProcessDirectory directory)
{
    std::lock_guard lock(m_mutex);
    m_directory = std::move(directory);
}

SimulatedScripting::ProcessDirectory SimulatedScripting::desktopDirectory()
{
    ProcessDirectory directory;
    directory.running = [](pid_t pid) -> std::optional<ScriptingProcess> {
        const auto info = Desktop::current()->application(pid);
        if (!info || info->terminated) return std::nullopt;
        return ScriptingProcess{pid, info->bundleIdentifier};
    };
    directory.pidsForBundle = [](const QString& bundleIdentifier) {
        QList<pid_t> pids;
        for (const auto& info : Desktop::current()->runningApplications())
            if (!info.terminated && info.bundleIdentifier == bundleIdentifier) pids.append(info.pid);
        return pids;
    };
    return directory;
}

std::shared_ptr<const SimulatedScripting::Model> SimulatedScripting::model() const
{
    std::lock_guard lock(m_mutex);
    return m_model;
}

SimulatedScripting::ProcessDirectory SimulatedScripting::directory() const
{
    std::lock_guard lock(m_mutex);
    return m_directory;
}

void SimulatedScripting::setPermissionCheckHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_permissionHook = hook ? std::make_shared<std::function<void()>>(std::move(hook)) : nullptr;
}

void SimulatedScripting::append(ScriptingLogEntry entry)
{
    std::lock_guard lock(m_mutex);
    m_log.append(std::move(entry));
}

QList<ScriptingLogEntry> SimulatedScripting::log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

QList<ScriptingLogEntry> SimulatedScripting::events() const
{
    QList<ScriptingLogEntry> result;
    for (const auto& entry : log())
        if (entry.kind == ScriptingLogEntry::Kind::event) result.append(entry);
    return result;
}

QList<ScriptingLogEntry> SimulatedScripting::events(pid_t pid) const
{
    QList<ScriptingLogEntry> result;
    for (const auto& entry : events())
        if (entry.pid == pid) result.append(entry);
    return result;
}

void SimulatedScripting::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

namespace {

struct Target {
    std::shared_ptr<const AppModel> app;  // never null (the empty model when none is given)
    std::optional<ScriptingProcess> process;
    bool running = false;
};

Target targetFor(const SimulatedScripting::Model& model, const SimulatedScripting::ProcessDirectory& directory, pid_t pid)
{
    Target target;
    target.process = directory.running ? directory.running(pid) : std::nullopt;
    std::shared_ptr<const AppModel> app = model.byPid.value(pid);
    if (!app && target.process && target.process->bundleIdentifier)
        app = model.byBundle.value(*target.process->bundleIdentifier);
    target.app = app ? app : model.empty;
    target.running = app && app->running ? *app->running : target.process.has_value();
    return target;
}

}  // namespace

bool SimulatedScripting::isRunning(pid_t pid)
{
    return targetFor(*model(), directory(), pid).running;
}

AppleEventAnswer SimulatedScripting::send(const AppleEventMessage& message)
{
    Clock& clock = Clock::shared();
    const Target target = targetFor(*model(), directory(), message.target);
    const AppModel& app = *target.app;

    ScriptingLogEntry entry;
    entry.kind = ScriptingLogEntry::Kind::event;
    entry.pid = message.target;
    entry.bundleIdentifier = target.process && target.process->bundleIdentifier ? target.process->bundleIdentifier
                                                                                 : app.bundleIdentifier;
    entry.eventClass = message.eventClass;
    entry.eventID = message.eventID;
    entry.directParameter = message.directParameter;
    entry.requestedType = message.requestedType;
    entry.sentAt = clock.uptime();

    const auto finish = [&](Outcome outcome) {
        entry.status = outcome.status;
        entry.result = outcome.status == noErr ? outcome.result : std::nullopt;
        entry.answeredAt = clock.uptime();
        append(entry);
        return AppleEventAnswer{entry.status, entry.result, outcome.message};
    };

    if (!target.running) {
        entry.wouldLaunch = message.relaunchMode != AERelaunchMode::never;
        return finish(Outcome{procNotFound, QStringLiteral("the application is not running"), {}, 0, false});
    }
    entry.delivered = true;
    if (app.permission == Permission::denied)
        return finish(Outcome{errAEEventNotPermitted, QStringLiteral("not authorized to send Apple events"), {}, 0, false});
    if (app.permission == Permission::wouldPrompt)
        return finish(Outcome{errAEEventWouldRequireUserConsent, QStringLiteral("the user has not been asked"), {}, 0, false});

    Resolver resolver(app);
    Outcome outcome;
    bool handled = false;
    for (const Command& command : app.commands) {
        if (command.eventClass != message.eventClass || command.eventID != message.eventID) continue;
        if (command.directNode) {
            const auto reference = message.directParameter ? message.directParameter->reference() : std::nullopt;
            if (!reference) continue;
            Outcome ignored;
            if (resolver.node(reference->specifier(), ignored) != command.directNode) continue;
        } else if (command.direct && (!message.directParameter || !(*command.direct == *message.directParameter))) {
            continue;
        }
        handled = true;
        if (command.reply) {
            outcome.delay = command.reply->delay;
            outcome.hangs = command.reply->hangs;
            if (command.reply->error) {
                outcome.status = *command.reply->error;
                outcome.message = command.reply->message;
            } else if (!command.reply->hangs) {
                outcome.result = command.reply->value;
            }
        }
        break;
    }
    if (!handled) {
        if (message.isGet()) {
            const auto reference = message.directParameter ? message.directParameter->reference() : std::nullopt;
            outcome = reference ? resolver.get(reference->specifier())
                                : Outcome{errAENoSuchObject, QStringLiteral("get needs a reference"), {}, 0, false};
        } else {
            outcome = Outcome{errAEEventNotHandled, QStringLiteral("the application does not know this event"), {}, 0, false};
        }
    }

    const double timeout = message.timeoutSeconds > 0 ? message.timeoutSeconds : kAEDefaultEventTimeoutSeconds;
    const double delay = app.delay + outcome.delay;
    if (app.hangs || outcome.hangs || delay > timeout) {
        clock.sleep(timeout);
        return finish(Outcome{errAETimeout, QStringLiteral("no reply within %1 s").arg(timeout), {}, 0, false});
    }
    clock.sleep(delay);
    return finish(outcome);
}

OSStatus SimulatedScripting::determinePermission(const AEAddressDesc& target, AEEventClass eventClass, AEEventID eventID,
                                                 bool askUserIfNeeded)
{
    Clock& clock = Clock::shared();
    const auto model = this->model();
    const auto directory = this->directory();

    ScriptingLogEntry entry;
    entry.kind = ScriptingLogEntry::Kind::permissionCheck;
    entry.eventClass = eventClass;
    entry.eventID = eventID;
    entry.askUser = askUserIfNeeded;
    entry.sentAt = clock.uptime();

    std::shared_ptr<const AppModel> app;
    bool running = false;
    const QByteArray data = target.dataHandle.value_or(QByteArray());
    if (target.descriptorType == typeApplicationBundleID && !data.isEmpty()) {
        const QString bundleIdentifier = QString::fromUtf8(data);
        entry.bundleIdentifier = bundleIdentifier;
        app = model->byBundle.value(bundleIdentifier);
        const QList<pid_t> pids = directory.pidsForBundle ? directory.pidsForBundle(bundleIdentifier) : QList<pid_t>();
        if (!app)
            for (pid_t pid : pids)
                if ((app = model->byPid.value(pid))) break;
        if (!app)
            for (auto it = model->byPid.cbegin(); it != model->byPid.cend(); ++it)
                if (it.value()->bundleIdentifier == bundleIdentifier) {
                    app = it.value();
                    break;
                }
        running = app && app->running ? *app->running : !pids.isEmpty();
    } else if (target.descriptorType == typeKernelProcessID && data.size() == qsizetype(sizeof(pid_t))) {
        pid_t pid = 0;
        std::memcpy(&pid, data.constData(), sizeof pid);
        entry.pid = pid;
        const Target resolved = targetFor(*model, directory, pid);
        app = resolved.app;
        running = resolved.running;
        if (resolved.process) entry.bundleIdentifier = resolved.process->bundleIdentifier;
    } else {
        entry.status = paramErr;
        entry.answeredAt = clock.uptime();
        append(entry);
        return paramErr;
    }
    if (!app) app = model->empty;

    std::shared_ptr<std::function<void()>> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_permissionHook;
    }
    if (hook && !m_inPermissionHook.exchange(true)) {
        (*hook)();
        m_inPermissionHook.store(false);
    }
    clock.sleep(app->permissionDelay);
    OSStatus status = noErr;
    if (!running) {
        status = procNotFound;
    } else {
        switch (app->permission) {
        case Permission::granted: status = noErr; break;
        case Permission::denied: status = errAEEventNotPermitted; break;
        case Permission::status: status = app->permissionStatus; break;
        case Permission::wouldPrompt:
            if (askUserIfNeeded) {
                ScriptingLogEntry prompt = entry;
                prompt.kind = ScriptingLogEntry::Kind::permissionPrompt;
                prompt.status = app->promptGrants ? noErr : errAEEventNotPermitted;
                prompt.answeredAt = clock.uptime();
                append(prompt);
                status = prompt.status;
            } else {
                status = errAEEventWouldRequireUserConsent;
            }
            break;
        }
    }
    entry.delivered = running;
    entry.status = status;
    entry.answeredAt = clock.uptime();
    append(entry);
    return status;
}
