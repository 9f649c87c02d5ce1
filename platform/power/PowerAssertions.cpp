#include "power/PowerAssertions.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "simulator/Desktop.h"
#include "simulator/Scenario.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {

Log::Logger powerLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("PowerAssertions"));
}

const QString kPowerAssertionsKey = QStringLiteral("powerAssertions");

bool fail(QString* error, const QString& message)
{
    if (error) *error = message;
    return false;
}

// A JSON object that is one of the explicit typed forms.
bool isTypedForm(const QJsonObject& object)
{
    if (object.size() != 1) return false;
    static const QStringList forms{QStringLiteral("integer"), QStringLiteral("double"), QStringLiteral("string"),
                                   QStringLiteral("boolean"), QStringLiteral("date"),
                                   QStringLiteral("secondsBeforeNow")};
    return forms.contains(object.begin().key());
}

std::optional<QVariantMap> dictionaryFromJson(const QJsonObject& object, const QString& path, QString* error)
{
    QVariantMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        QString inner;
        auto value = pmValueFromJson(it.value(), &inner);
        if (!value) {
            fail(error, QStringLiteral("%1.%2: %3").arg(path, it.key(), inner));
            return std::nullopt;
        }
        map.insert(it.key(), *value);
    }
    return map;
}

}  // namespace

std::optional<QVariant> pmValueFromJson(const QJsonValue& value, QString* error)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return QVariant(value.toBool());
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong) return QVariant(v.toLongLong());
        return QVariant(value.toDouble());
    }
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Array: {
        QVariantList list;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QString inner;
            auto element = pmValueFromJson(array[i], &inner);
            if (!element) {
                if (error) *error = QStringLiteral("[%1]: %2").arg(i).arg(inner);
                return std::nullopt;
            }
            list.append(*element);
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (!isTypedForm(object)) {
            auto map = dictionaryFromJson(object, QString(), error);
            if (!map) return std::nullopt;
            return QVariant(*map);
        }
        const QString form = object.begin().key();
        const QJsonValue inner = object.begin().value();
        if (form == QLatin1String("integer")) {
            const double d = inner.toDouble(std::nan(""));
            if (!inner.isDouble() || std::floor(d) != d || std::fabs(d) > 9.0e15) {
                if (error) *error = QStringLiteral("\"integer\" needs a whole number");
                return std::nullopt;
            }
            return QVariant(qint64(d));
        }
        if (form == QLatin1String("double")) {
            if (!inner.isDouble()) {
                if (error) *error = QStringLiteral("\"double\" needs a number");
                return std::nullopt;
            }
            return QVariant(inner.toDouble());
        }
        if (form == QLatin1String("string")) {
            if (!inner.isString()) {
                if (error) *error = QStringLiteral("\"string\" needs a string");
                return std::nullopt;
            }
            return QVariant(inner.toString());
        }
        if (form == QLatin1String("boolean")) {
            if (!inner.isBool()) {
                if (error) *error = QStringLiteral("\"boolean\" needs true or false");
                return std::nullopt;
            }
            return QVariant(inner.toBool());
        }
        if (form == QLatin1String("date")) {
            const QDateTime date = QDateTime::fromString(inner.toString(), Qt::ISODateWithMs);
            if (!inner.isString() || !date.isValid()) {
                if (error) *error = QStringLiteral("\"date\" needs an ISO 8601 date");
                return std::nullopt;
            }
            return QVariant(date.toUTC());
        }
        // secondsBeforeNow
        if (!inner.isDouble()) {
            if (error) *error = QStringLiteral("\"secondsBeforeNow\" needs a number");
            return std::nullopt;
        }
        const double at = Clock::shared().now() - inner.toDouble();
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at * 1000.0)), QTimeZone::utc()));
    }
    }
    return QVariant();
}

namespace {

QString indentText(int indent)
{
    return QString(indent * 4, QLatin1Char(' '));
}

QString quoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

QString pmDescription(const QVariant& value, int indent)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("(null)");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString();
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::QDateTime:
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) return QStringLiteral("(\n%1)").arg(indentText(indent));
        QStringList lines;
        for (const QVariant& element : list)
            lines << indentText(indent + 1) + pmDescription(element, indent + 1);
        return QStringLiteral("(\n") + lines.join(QStringLiteral(",\n")) + QLatin1Char('\n') + indentText(indent) +
               QLatin1Char(')');
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString out = QStringLiteral("{\n");
        for (auto it = map.begin(); it != map.end(); ++it) {
            out += indentText(indent + 1) + it.key() + QStringLiteral(" = ") + pmDescription(it.value(), indent + 1) +
                   QStringLiteral(";\n");
        }
        return out + indentText(indent) + QLatin1Char('}');
    }
    default:
        return quoted(value.toString());
    }
}

QString pmDescription(const PMAssertionsByProcess& assertions)
{
    QString out = QStringLiteral("{\n");
    for (const PMProcessAssertions& entry : assertions) {
        out += indentText(1) + pmDescription(entry.processIdentifier, 1) + QStringLiteral(" = ") +
               pmDescription(entry.assertions, 1) + QStringLiteral(";\n");
    }
    return out + QLatin1Char('}');
}

// ---- Null provider ----

IOReturn NullPowerAssertions::copyAssertionsByProcess(std::optional<PMAssertionsByProcess>* out) const
{
    if (out) *out = PMAssertionsByProcess{};
    return kIOReturnSuccess;
}

// ---- Simulated provider ----

struct SimulatedPowerAssertions::State {
    IOReturn result = kIOReturnSuccess;
    bool yieldsNothing = false;
    PMAssertionsByProcess processes;
    QMap<pid_t, QString> executablePaths;
    QMap<QString, PMBundleInfo> bundles;
    mutable int queries = 0;
};

SimulatedPowerAssertions::SimulatedPowerAssertions() : d(std::make_unique<State>()) {}
SimulatedPowerAssertions::~SimulatedPowerAssertions() = default;

// Parses a "powerAssertions" object into a fresh state.
static bool parsePowerState(const QJsonObject& object, SimulatedPowerAssertions::State& state, QString* error);

bool SimulatedPowerAssertions::loadState(const QJsonObject& powerAssertions, QString* error)
{
    State fresh;
    if (!parsePowerState(powerAssertions, fresh, error)) return false;
    std::lock_guard lock(m_mutex);
    fresh.queries = d->queries;
    *d = std::move(fresh);
    return true;
}

bool SimulatedPowerAssertions::applyStepState(const QJsonObject& stepState, QString* error)
{
    if (!stepState.contains(kPowerAssertionsKey)) return true;
    const QJsonValue value = stepState.value(kPowerAssertionsKey);
    if (value.isNull()) {
        clear();
        return true;
    }
    if (!value.isObject()) return fail(error, QStringLiteral("\"powerAssertions\" must be an object"));
    return loadState(value.toObject(), error);
}

static bool parsePowerState(const QJsonObject& object, SimulatedPowerAssertions::State& state, QString* error)
{
    const QString base = QStringLiteral("powerAssertions");
    const QJsonValue result = object.value(QLatin1String("result"));
    if (result.isString()) {
        const QString r = result.toString();
        if (r == QLatin1String("success")) state.result = kIOReturnSuccess;
        else if (r == QLatin1String("failure")) state.result = kIOReturnError;
        else if (r == QLatin1String("nothing")) state.yieldsNothing = true;
        else return fail(error, base + QStringLiteral(".result: use \"success\", \"failure\", \"nothing\" or a number"));
    } else if (result.isDouble()) {
        state.result = IOReturn(qint64(result.toDouble()));
    } else if (!result.isUndefined() && !result.isNull()) {
        return fail(error, base + QStringLiteral(".result: use \"success\", \"failure\", \"nothing\" or a number"));
    }

    const QJsonValue processes = object.value(QLatin1String("processes"));
    if (!processes.isUndefined() && !processes.isNull()) {
        if (!processes.isArray()) return fail(error, base + QStringLiteral(".processes must be an array"));
        const QJsonArray array = processes.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString path = QStringLiteral("%1.processes[%2]").arg(base).arg(i);
            if (!array[i].isObject()) return fail(error, path + QStringLiteral(" must be an object"));
            const QJsonObject entry = array[i].toObject();
            if (!entry.contains(QLatin1String("pid"))) return fail(error, path + QStringLiteral(".pid is required"));
            QString inner;
            auto pid = pmValueFromJson(entry.value(QLatin1String("pid")), &inner);
            if (!pid) return fail(error, path + QStringLiteral(".pid: ") + inner);
            PMProcessAssertions process;
            process.processIdentifier = *pid;
            const QJsonValue records = entry.value(QLatin1String("assertions"));
            if (records.isArray()) {
                // Records are always dictionaries (never read as typed forms).
                QVariantList list;
                const QJsonArray recordArray = records.toArray();
                for (qsizetype j = 0; j < recordArray.size(); ++j) {
                    const QString recordPath = QStringLiteral("%1.assertions[%2]").arg(path).arg(j);
                    if (recordArray[j].isObject()) {
                        auto map = dictionaryFromJson(recordArray[j].toObject(), recordPath, error);
                        if (!map) return false;
                        list.append(*map);
                    } else {
                        auto other = pmValueFromJson(recordArray[j], &inner);
                        if (!other) return fail(error, recordPath + QStringLiteral(": ") + inner);
                        list.append(*other);
                    }
                }
                process.assertions = list;
            } else if (records.isUndefined()) {
                process.assertions = QVariantList();
            } else {
                auto other = pmValueFromJson(records, &inner);
                if (!other) return fail(error, path + QStringLiteral(".assertions: ") + inner);
                process.assertions = *other;
            }
            state.processes.append(process);
        }
    }

    const QJsonObject paths = object.value(QLatin1String("processPaths")).toObject();
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        bool ok = false;
        const qint64 pid = it.key().toLongLong(&ok);
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || !it.value().isString())
            return fail(error, base + QStringLiteral(".processPaths: \"%1\" needs a positive pid and a path").arg(it.key()));
        state.executablePaths.insert(pid_t(pid), it.value().toString());
    }

    const QJsonObject bundles = object.value(QLatin1String("bundles")).toObject();
    for (auto it = bundles.begin(); it != bundles.end(); ++it) {
        if (!it.value().isObject())
            return fail(error, base + QStringLiteral(".bundles.%1 must be an object").arg(it.key()));
        const QJsonObject info = it.value().toObject();
        PMBundleInfo bundle;
        if (info.value(QLatin1String("bundleIdentifier")).isString())
            bundle.bundleIdentifier = info.value(QLatin1String("bundleIdentifier")).toString();
        if (info.value(QLatin1String("name")).isString())
            bundle.localizedName = info.value(QLatin1String("name")).toString();
        state.bundles.insert(it.key(), bundle);
    }
    return true;
}

namespace {

QJsonObject powerObjectOfDocument(const QJsonObject& root)
{
    if (Scenario::isScenario(root))
        return root.value(QLatin1String("initial")).toObject().value(kPowerAssertionsKey).toObject();
    return root.value(kPowerAssertionsKey).toObject();
}

std::optional<QJsonObject> parseDocument(const QByteArray& json, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        fail(error, QStringLiteral("not a JSON object (%1)").arg(parseError.errorString()));
        return std::nullopt;
    }
    return document.object();
}

}  // namespace

std::shared_ptr<SimulatedPowerAssertions> SimulatedPowerAssertions::fromFixtureJson(const QByteArray& json, QString* error)
{
    auto root = parseDocument(json, error);
    if (!root) return nullptr;
    auto simulator = std::make_shared<SimulatedPowerAssertions>();
    if (!simulator->loadState(powerObjectOfDocument(*root), error)) return nullptr;
    return simulator;
}

std::shared_ptr<SimulatedPowerAssertions> SimulatedPowerAssertions::fromFixtureFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot read %1").arg(path));
        return nullptr;
    }
    QString inner;
    auto simulator = fromFixtureJson(file.readAll(), &inner);
    if (!simulator) fail(error, QStringLiteral("%1: %2").arg(path, inner));
    return simulator;
}

void SimulatedPowerAssertions::setAssertionsByProcess(const PMAssertionsByProcess& assertions)
{
    std::lock_guard lock(m_mutex);
    d->processes = assertions;
}

void SimulatedPowerAssertions::addProcess(QVariant processIdentifier, const QVariantList& records)
{
    std::lock_guard lock(m_mutex);
    d->processes.append({std::move(processIdentifier), QVariant(records)});
}

void SimulatedPowerAssertions::setResult(IOReturn result)
{
    std::lock_guard lock(m_mutex);
    d->result = result;
}

void SimulatedPowerAssertions::setYieldsNothing(bool yieldsNothing)
{
    std::lock_guard lock(m_mutex);
    d->yieldsNothing = yieldsNothing;
}

void SimulatedPowerAssertions::setExecutablePath(pid_t pid, const QString& path)
{
    std::lock_guard lock(m_mutex);
    d->executablePaths.insert(pid, path);
}

void SimulatedPowerAssertions::setBundle(const QString& bundlePath, const PMBundleInfo& info)
{
    std::lock_guard lock(m_mutex);
    d->bundles.insert(bundlePath, info);
}

void SimulatedPowerAssertions::clear()
{
    std::lock_guard lock(m_mutex);
    const int queries = d->queries;
    *d = State{};
    d->queries = queries;
}

int SimulatedPowerAssertions::queryCount() const
{
    std::lock_guard lock(m_mutex);
    return d->queries;
}

IOReturn SimulatedPowerAssertions::copyAssertionsByProcess(std::optional<PMAssertionsByProcess>* out) const
{
    std::lock_guard lock(m_mutex);
    ++d->queries;
    if (out) out->reset();
    if (d->result != kIOReturnSuccess) return d->result;
    if (!d->yieldsNothing && out) *out = d->processes;
    return kIOReturnSuccess;
}

std::optional<QString> SimulatedPowerAssertions::executablePathForProcess(pid_t pid) const
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = d->executablePaths.constFind(pid);
        if (it != d->executablePaths.constEnd()) return *it;
    }
    if (pid <= 0) return std::nullopt;
    if (auto application = Desktop::current()->application(pid)) return application->executablePath;
    return std::nullopt;
}

std::optional<PMBundleInfo> SimulatedPowerAssertions::bundleAtPath(const QString& bundlePath) const
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = d->bundles.constFind(bundlePath);
        if (it != d->bundles.constEnd()) return *it;
    }
    return pmBundleInfoOnDisk(bundlePath);
}

std::optional<PMBundleInfo> pmBundleInfoOnDisk(const QString& bundlePath)
{
    auto bundle = Bundle::withPath(bundlePath);
    if (!bundle) return std::nullopt;
    PMBundleInfo info;
    info.bundleIdentifier = bundle->bundleIdentifier();
    const QString name = bundle->localizedName();
    if (!name.isEmpty()) info.localizedName = name;
    return info;
}

// ---- The process-wide provider and scenario playback ----

namespace {

struct Playback {
    std::mutex mutex;
    bool playing = false;
    QList<ScheduledJobHandle> jobs;
    SchedulerLane lane = SchedulerLane::makeSerial(QualityOfService::Utility);
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<PowerAssertionProvider> provider;
    std::shared_ptr<Playback> playback;
    // The program's real provider (registerRealProvider).
    QString realName;
    PowerAssertions::ProviderFactory realFactory;
};

Registry& registry()
{
    static Registry instance;  // the module's one process-wide value
    return instance;
}

struct Made {
    std::shared_ptr<PowerAssertionProvider> provider;
    std::optional<Scenario> scenario;
};

// Called with the registry locked.
std::optional<Made> makeFromValue(const Registry& r, const QString& value, QString* error)
{
    const QString trimmed = value.trimmed().isEmpty() ? r.realName : value.trimmed();
    if (trimmed == QLatin1String("null")) return Made{std::make_shared<NullPowerAssertions>(), std::nullopt};
    if (!r.realName.isEmpty() && trimmed == r.realName && r.realFactory) {
        auto provider = r.realFactory();
        if (!provider) {
            fail(error, QStringLiteral("the %1 power provider could not be made").arg(trimmed));
            return std::nullopt;
        }
        return Made{std::move(provider), std::nullopt};
    }
    QString path;
    if (trimmed.isEmpty()) {
        const auto bundled = Desktop::bundledScenarioPath();
        if (!bundled) {
            fail(error, QStringLiteral("the bundled working-day scenario was not found"));
            return std::nullopt;
        }
        path = *bundled;
    } else if (trimmed.startsWith(QLatin1String("simulator:"))) {
        path = trimmed.mid(qsizetype(qstrlen("simulator:")));
        if (path.isEmpty()) {
            fail(error, QStringLiteral("HALVIK_DESKTOP \"simulator:\" needs a fixture or scenario path"));
            return std::nullopt;
        }
    } else {
        fail(error, QStringLiteral("unknown HALVIK_DESKTOP value \"%1\"").arg(trimmed));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot read %1").arg(path));
        return std::nullopt;
    }
    QString inner;
    auto root = parseDocument(file.readAll(), &inner);
    if (!root) {
        fail(error, QStringLiteral("%1: %2").arg(path, inner));
        return std::nullopt;
    }
    auto simulator = std::make_shared<SimulatedPowerAssertions>();
    if (!simulator->loadState(powerObjectOfDocument(*root), &inner)) {
        fail(error, QStringLiteral("%1: %2").arg(path, inner));
        return std::nullopt;
    }
    std::optional<Scenario> scenario;
    if (Scenario::isScenario(*root)) {
        scenario = Scenario::fromJson(*root, &inner);
        if (!scenario) {
            fail(error, QStringLiteral("%1: %2").arg(path, inner));
            return std::nullopt;
        }
    }
    return Made{simulator, std::move(scenario)};
}

void schedulePass(std::weak_ptr<SimulatedPowerAssertions> simulator, std::shared_ptr<const Scenario> scenario,
                  double timeScale, std::weak_ptr<Playback> weakPlayback)
{
    auto playback = weakPlayback.lock();
    if (!playback) return;
    Scheduler& scheduler = Scheduler::shared();
    std::lock_guard lock(playback->mutex);
    if (!playback->playing) return;
    for (const ScenarioStep& step : scenario->steps) {
        if (!step.state.contains(kPowerAssertionsKey)) continue;
        const QJsonObject state = step.state;
        playback->jobs.append(scheduler.schedule(playback->lane, step.at * timeScale, [simulator, weakPlayback, state] {
            auto playbackNow = weakPlayback.lock();
            auto simulatorNow = simulator.lock();
            if (!playbackNow || !simulatorNow) return;
            {
                std::lock_guard lock(playbackNow->mutex);
                if (!playbackNow->playing) return;
            }
            QString error;
            if (!simulatorNow->applyStepState(state, &error))
                powerLog().error(QStringLiteral("scenario step not applied: %1").arg(error));
        }));
    }
    if (scenario->loop && scenario->duration > 0) {
        playback->jobs.append(scheduler.schedule(playback->lane, scenario->duration * timeScale,
                                                 [simulator, scenario, timeScale, weakPlayback] {
            if (auto playbackNow = weakPlayback.lock()) {
                {
                    std::lock_guard lock(playbackNow->mutex);
                    playbackNow->jobs.clear();
                }
                schedulePass(simulator, scenario, timeScale, weakPlayback);
            }
        }));
    }
}

// Starts playing `scenario` into `simulator`; answers the playback.
std::shared_ptr<Playback> startPlaying(const std::shared_ptr<SimulatedPowerAssertions>& simulator,
                                       const Scenario& scenario, std::optional<double> timeScale)
{
    auto playback = std::make_shared<Playback>();
    playback->playing = true;
    double scale = timeScale.value_or(scenario.timeScale);
    if (!(scale > 0)) scale = 1.0;
    schedulePass(simulator, std::make_shared<const Scenario>(scenario), scale, playback);
    return playback;
}

void stop(const std::shared_ptr<Playback>& playback)
{
    if (!playback) return;
    QList<ScheduledJobHandle> jobs;
    {
        std::lock_guard lock(playback->mutex);
        playback->playing = false;
        jobs = std::move(playback->jobs);
        playback->jobs.clear();
    }
    for (const auto& job : jobs) {
        if (job) job->cancel();
    }
}

}  // namespace

std::shared_ptr<PowerAssertionProvider> PowerAssertions::current()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.provider) return r.provider;
    QString error;
    auto made = makeFromValue(r, qEnvironmentVariable("HALVIK_DESKTOP"), &error);
    if (!made) {
        powerLog().error(QStringLiteral("power assertions unavailable, no calls will be seen: %1").arg(error));
        made = Made{std::make_shared<NullPowerAssertions>(), std::nullopt};
    }
    r.provider = made->provider;
    if (made->scenario) {
        auto simulator = std::dynamic_pointer_cast<SimulatedPowerAssertions>(r.provider);
        if (simulator) r.playback = startPlaying(simulator, *made->scenario, std::nullopt);
    }
    return r.provider;
}

std::shared_ptr<SimulatedPowerAssertions> PowerAssertions::simulator()
{
    return std::dynamic_pointer_cast<SimulatedPowerAssertions>(current());
}

void PowerAssertions::install(std::shared_ptr<PowerAssertionProvider> provider)
{
    std::shared_ptr<Playback> oldPlayback;
    std::shared_ptr<PowerAssertionProvider> oldProvider;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        oldPlayback = std::move(r.playback);
        oldProvider = std::move(r.provider);
        r.provider = std::move(provider);
    }
    stop(oldPlayback);
}

std::shared_ptr<PowerAssertionProvider> PowerAssertions::makeProvider(const QString& value, QString* error)
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto made = makeFromValue(r, value, error);
    if (!made) return nullptr;
    return made->provider;
}

void PowerAssertions::registerRealProvider(const QString& name, ProviderFactory factory)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.realName = factory ? name.trimmed() : QString();
    r.realFactory = std::move(factory);
}

bool PowerAssertions::playScenarioJson(const QByteArray& scenarioJson, std::optional<double> timeScale, QString* error)
{
    auto root = parseDocument(scenarioJson, error);
    if (!root) return false;
    auto scenario = Scenario::fromJson(*root, error);
    if (!scenario) return false;
    auto simulator = PowerAssertions::simulator();
    if (!simulator) return fail(error, QStringLiteral("the installed power provider is not the simulator"));
    auto playback = startPlaying(simulator, *scenario, timeScale);
    std::shared_ptr<Playback> old;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        old = std::exchange(r.playback, playback);
    }
    stop(old);
    return true;
}

void PowerAssertions::stopPlayback()
{
    std::shared_ptr<Playback> old;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        old = std::move(r.playback);
    }
    stop(old);
}

IOReturn IOPMCopyAssertionsByProcess(std::optional<PMAssertionsByProcess>* assertionsByProcess)
{
    if (assertionsByProcess) assertionsByProcess->reset();
    return PowerAssertions::current()->copyAssertionsByProcess(assertionsByProcess);
}
