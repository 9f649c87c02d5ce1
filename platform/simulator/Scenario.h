#pragma once

// A scenario: a timeline of desktop states (docs/fixtures.md) that a
// ScenarioPlayer applies to a SimulatedDesktop on the installed scheduler's
// clock.

#include "simulator/Desktop.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct ScenarioStep {
    double at = 0;       // seconds from the start of the scenario
    QJsonObject state;   // a partial state (SimulatedDesktop::applyState)
};

struct Scenario {
    QString name;
    QString description;
    QJsonObject initial;        // a fixture: the desktop at the start
    QList<ScenarioStep> steps;  // ordered by `at`
    bool loop = false;          // start over after `duration`
    double duration = 0;        // at least the last step's offset
    double timeScale = 1;       // default playback factor

    // Whether a JSON document is a scenario (has a "timeline").
    static bool isScenario(const QJsonObject& document);
    static std::optional<Scenario> fromJson(const QJsonObject& document, QString* error = nullptr);
    // The JSON object a fixture or scenario file holds; absent with a reason
    // when the file cannot be read or holds no object.
    static std::optional<QJsonObject> readJsonObject(const QString& path, QString* error = nullptr);
    static std::optional<Scenario> fromFile(const QString& path, QString* error = nullptr);
};

// Plays a scenario. Each step runs as a job on one serial lane of the
// installed scheduler, `at × timeScale` seconds after start(); with a
// VirtualScheduler, `advance` plays it. Stopping (or destroying the player)
// cancels what has not run.
class ScenarioPlayer {
public:
    ScenarioPlayer(std::shared_ptr<SimulatedDesktop> desktop, Scenario scenario);
    ~ScenarioPlayer();
    ScenarioPlayer(const ScenarioPlayer&) = delete;
    ScenarioPlayer& operator=(const ScenarioPlayer&) = delete;

    void start(std::optional<double> timeScale = std::nullopt);
    void stop();
    bool isPlaying() const;
    // Steps applied so far (over all loops).
    int stepsApplied() const;
    // Errors of steps that could not be applied (the rest still plays).
    QStringList errors() const;

    const Scenario& scenario() const { return m_scenario; }

private:
    friend struct ScenarioPlayerAccess;
    struct Shared;
    std::shared_ptr<SimulatedDesktop> m_desktop;
    Scenario m_scenario;
    std::shared_ptr<Shared> m_shared;
};
