#include "simulator/Scenario.h"

#include "foundation/Scheduler.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

bool Scenario::isScenario(const QJsonObject& document)
{
    return document.contains(QLatin1String("timeline"));
}

std::optional<Scenario> Scenario::fromJson(const QJsonObject& document, QString* error)
{
    auto failed = [error](const QString& message) -> std::optional<Scenario> {
        if (error) *error = message;
        return std::nullopt;
    };
    if (!document.value(QLatin1String("timeline")).isArray()) return failed(QStringLiteral("\"timeline\" must be an array"));
    Scenario scenario;
    scenario.name = document.value(QLatin1String("name")).toString();
    scenario.description = document.value(QLatin1String("description")).toString();
    scenario.initial = document.value(QLatin1String("initial")).toObject();
    scenario.loop = document.value(QLatin1String("loop")).toBool();
    scenario.timeScale = document.value(QLatin1String("timeScale")).toDouble(1.0);
    if (!(scenario.timeScale > 0)) return failed(QStringLiteral("\"timeScale\" must be positive"));
    const QJsonArray timeline = document.value(QLatin1String("timeline")).toArray();
    for (qsizetype i = 0; i < timeline.size(); ++i) {
        const QJsonObject step = timeline[i].toObject();
        const QJsonValue at = step.value(QLatin1String("at"));
        if (!at.isDouble() || at.toDouble() < 0)
            return failed(QStringLiteral("timeline[%1]: \"at\" must be a number of seconds, at least 0").arg(i));
        scenario.steps.append({at.toDouble(), step.value(QLatin1String("state")).toObject()});
    }
    std::stable_sort(scenario.steps.begin(), scenario.steps.end(),
                     [](const ScenarioStep& a, const ScenarioStep& b) { return a.at < b.at; });
    const double last = scenario.steps.isEmpty() ? 0 : scenario.steps.last().at;
    scenario.duration = std::max(last, document.value(QLatin1String("duration")).toDouble(0));
    if (scenario.loop && !(scenario.duration > 0)) return failed(QStringLiteral("a looping scenario needs a positive \"duration\""));
    return scenario;
}

std::optional<QJsonObject> Scenario::readJsonObject(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        if (error) *error = QStringLiteral("%1: not a JSON object (%2)").arg(path, parseError.errorString());
        return std::nullopt;
    }
    return document.object();
}

std::optional<Scenario> Scenario::fromFile(const QString& path, QString* error)
{
    const auto root = readJsonObject(path, error);
    if (!root) return std::nullopt;
    return fromJson(*root, error);
}

// What the scheduled jobs share with the player; they hold it weakly so a
// job that outlives the player does nothing.
struct ScenarioPlayer::Shared {
    std::mutex mutex;
    bool playing = false;
    int applied = 0;
    QStringList errors;
    QList<ScheduledJobHandle> jobs;
    SchedulerLane lane = SchedulerLane::makeSerial(QualityOfService::Utility);
    double timeScale = 1;
};

ScenarioPlayer::ScenarioPlayer(std::shared_ptr<SimulatedDesktop> desktop, Scenario scenario)
    : m_desktop(std::move(desktop)), m_scenario(std::move(scenario)), m_shared(std::make_shared<Shared>())
{
}

ScenarioPlayer::~ScenarioPlayer()
{
    stop();
}

// Schedules one pass over the timeline from now; a looping scenario
// schedules the next pass at its end.
struct ScenarioPlayerAccess {
    static void schedulePass(std::weak_ptr<SimulatedDesktop> desktop, std::shared_ptr<const Scenario> scenario,
                             std::weak_ptr<ScenarioPlayer::Shared> weakShared)
    {
        auto shared = weakShared.lock();
        if (!shared) return;
        Scheduler& scheduler = Scheduler::shared();
        std::lock_guard lock(shared->mutex);
        if (!shared->playing) return;
        for (const auto& step : scenario->steps) {
            const QJsonObject state = step.state;
            auto job = scheduler.schedule(shared->lane, step.at * shared->timeScale, [desktop, weakShared, state] {
                auto sharedNow = weakShared.lock();
                auto desktopNow = desktop.lock();
                if (!sharedNow || !desktopNow) return;
                {
                    std::lock_guard lock(sharedNow->mutex);
                    if (!sharedNow->playing) return;
                }
                QString error;
                const bool ok = desktopNow->applyState(state, &error);
                std::lock_guard lock(sharedNow->mutex);
                if (ok) ++sharedNow->applied;
                else sharedNow->errors.append(error);
            });
            shared->jobs.append(job);
        }
        if (scenario->loop) {
            auto job = scheduler.schedule(shared->lane, scenario->duration * shared->timeScale, [desktop, scenario, weakShared] {
                if (auto sharedNow = weakShared.lock()) {
                    {
                        // Forget the handles of the finished pass.
                        std::lock_guard lock(sharedNow->mutex);
                        sharedNow->jobs.clear();
                    }
                    ScenarioPlayerAccess::schedulePass(desktop, scenario, weakShared);
                }
            });
            shared->jobs.append(job);
        }
    }
};

void ScenarioPlayer::start(std::optional<double> timeScale)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->playing) return;
        m_shared->playing = true;
        const double scale = timeScale.value_or(m_scenario.timeScale);
        m_shared->timeScale = scale > 0 ? scale : 1.0;
    }
    ScenarioPlayerAccess::schedulePass(m_desktop, std::make_shared<const Scenario>(m_scenario), m_shared);
}

void ScenarioPlayer::stop()
{
    QList<ScheduledJobHandle> jobs;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->playing = false;
        jobs = std::move(m_shared->jobs);
        m_shared->jobs.clear();
    }
    for (const auto& job : jobs) {
        if (job) job->cancel();
    }
}

bool ScenarioPlayer::isPlaying() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->playing;
}

int ScenarioPlayer::stepsApplied() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->applied;
}

QStringList ScenarioPlayer::errors() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->errors;
}
