#pragma once

// What call recognition reports about one running call. The running-call
// detector keeps these per application (as RunningCallDetector::CallMetadata
// and RunningCallDetector::ApplicationAndMetadata).

#include <QList>
#include <QString>

#include <optional>

struct CallMetadata {
    std::optional<QString> serviceName;   // "Zoom", "Teams", "Google Meet", ...
    std::optional<QString> appName;       // the application's localised name
    std::optional<QString> meetingTitle;  // the meeting or the other party
    bool audioInAndOutAssertionsHaveBeenRecordedSeparately = false;

    // "CallMetadata(serviceName: "Zoom", appName: nil, ...)".
    QString description() const;
    friend bool operator==(const CallMetadata&, const CallMetadata&) = default;
};

struct ApplicationAndMetadata {
    QString bundleIdentifier;
    CallMetadata metadata;

    // "ApplicationAndMetadata(bundleIdentifier: "…", metadata: CallMetadata(…))".
    QString description() const;
    friend bool operator==(const ApplicationAndMetadata&, const ApplicationAndMetadata&) = default;
};

// "[ApplicationAndMetadata(…), ApplicationAndMetadata(…)]"; "[]" when empty.
QString describeCalls(const QList<ApplicationAndMetadata>& calls);
