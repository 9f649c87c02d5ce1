#pragma once

// One snapshot of the power-management assertions that matter for call
// detection: the assertions that are on, of a relevant type and not too old,
// the processes sorted by the audio devices they use, and the applications
// behind the processes that hold audio input and output.
//
// A plain value: computed once by its constructor, copies are independent.
// Runs on the caller's thread; only the settings and fixed sets are shared
// (CallDetectionSettings).

#include "appkit/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class PowerManagementAssertions {
public:
    struct Assertion {
        std::int32_t pid = 0;                 // the process the assertion is for
        std::optional<QString> processName;   // the process that created it
        std::optional<QString> type;          // "AssertType" as reported
        std::optional<QString> name;          // "AssertName"
        std::optional<QDateTime> startedAt;
        std::optional<QSet<QString>> resourcesUsed;

        // "Assertion(pid: 5, processName: …, type: …, name: …, startedAt: …,
        // resourcesUsed: […])", the optional parts only when present.
        QString description() const;
        friend bool operator==(const Assertion&, const Assertion&) = default;
    };

    struct PIDAndRunningApplication {
        std::int32_t pid = 0;
        std::shared_ptr<RunningApplication> application;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> applicationName;
        bool audioInAndOutAssertionsHaveBeenRecordedSeparately = false;

        // "PIDAndRunningApplication(pid: 5, applicationName: …,
        // bundleIdentifier: …, application: …, audioInAndOutSeparate: true)".
        QString description() const;
    };

    // Receives one line of the readable account of a snapshot.
    using Logger = std::function<void(const QString& line)>;

    // Takes the snapshot. With a logger, the raw data and the result are
    // written to it line by line; without one, to standard output when the
    // standard defaults' "PowerManagementAssertions_dumpRecordedAssertions"
    // is true, else nowhere.
    explicit PowerManagementAssertions(const Logger& logger = {});

    // A snapshot that holds nothing (no system query).
    static PowerManagementAssertions empty();

    QList<Assertion> assertions;
    std::set<std::int32_t> pidsOfAppsWithAudioOutAssertion;
    std::set<std::int32_t> pidsOfAppsWithAudioInAssertion;
    std::set<std::int32_t> pidsOfAppsWithBothAssertions;
    QList<PIDAndRunningApplication> appsWithMeetingRelatedPMAssertions;

    QString description() const;

    // The bundle identifier and the name of the application bundle a
    // process's executable lies in (the innermost ".app" of its path).
    struct ProcessPathIdentity {
        std::optional<QString> bundleIdentifier;
        std::optional<QString> localizedName;
    };
    static ProcessPathIdentity identityFromProcessPath(std::int32_t pid);

private:
    struct EmptyTag {};
    explicit PowerManagementAssertions(EmptyTag) {}
};

// The standard text of a date in descriptions: "2024-01-01 10:00:00 +0000".
QString callDetectionDateText(const QDateTime& date);
