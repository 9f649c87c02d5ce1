#pragma once

// A time entry to create: its dates, title, project, where it came from and
// the analytics attributes of the flow that made it.
//
// Dates are seconds since the reference date (2001-01-01 00:00:00 UTC).

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Entities.h"

#include <QString>

#include <optional>

struct TaskActivityDescriptor {
    // Which flow made the entry (analytics only).
    // The four numbers tell the flow apart in usage events: what was done
    // (`operation`: 0 added, 1 edited), from where (`origin`: 3 the main
    // window's add action, 4 its edit action), and two qualifiers that the
    // main window leaves at 0.
    struct AnalyticsAttributes {
        QString source;
        int operation = 0;
        int origin = 0;
        int variant = 0;
        int detail = 0;

        // Entries made from a detected call.
        static AnalyticsAttributes detectedCall() { return {QStringLiteral("call")}; }
        static AnalyticsAttributes manual() { return {QStringLiteral("manual")}; }
        // An entry added, or edited, from the main window.
        static AnalyticsAttributes addedFromMainWindow() { return {QStringLiteral("manual"), 0, 3, 0, 0}; }
        static AnalyticsAttributes editedFromMainWindow() { return {QStringLiteral("manual"), 1, 4, 0, 0}; }
        friend bool operator==(const AnalyticsAttributes&, const AnalyticsAttributes&) = default;
    };

    // What is known of the source of an entry (for a call: the application,
    // the service and the meeting). Entries with equal metadata share their
    // stored provenance, which project suggestions look up.
    struct ProvenanceMetadata {
        std::optional<QString> appName;
        std::optional<QString> serviceName;
        std::optional<QString> meetingTitle;

        // "call:" followed by the compact JSON of the present fields (keys
        // sorted), e.g. call:{"appName":"zoom.us","serviceName":"Zoom"}.
        QString provenance() const;
        friend bool operator==(const ProvenanceMetadata&, const ProvenanceMetadata&) = default;
    };

    double startDate = 0;
    std::optional<double> endDate;
    std::optional<QString> title;
    QString notes;
    std::optional<Identifier<Project>> projectID;
    std::optional<ProvenanceMetadata> provenanceMetadata;
    AnalyticsAttributes analyticsAttributes = AnalyticsAttributes::manual();

    // An entry shorter than this is stretched to it when creating with
    // `preventTooShortDurations`.
    static constexpr double minimumDuration = 60;

    // The provenance stored with the entry: the metadata's when there is
    // metadata, else the analytics source.
    QString provenance() const;

    // createTaskActivity(_:preventTooShortDurations:): stores the entry in
    // the write of `mutator` and answers it. An empty title is stored as
    // none. Throws DatabaseError (an end before the start included).
    TaskActivity createTaskActivity(DatabaseMutator& mutator, bool preventTooShortDurations) const;

    // updateExistingTaskActivity(_:taskActivity:ignoreEndDate:): writes these
    // values over the stored entry with `taskActivity`'s id (the entry as the
    // editor opened it), reading the entry again inside the write:
    // - a deleted or missing entry throws NotFound;
    // - the end is the stored one when `ignoreEndDate` or when the user left
    //   it as opened (so a timer the helper stopped meanwhile keeps its end),
    //   else this descriptor's;
    // - an entry that would run while another timer runs throws
    //   InvalidArgument;
    // - notes stay as stored unless this descriptor carries some.
    // Answers the entry as stored. Throws DatabaseError.
    TaskActivity updateExistingTaskActivity(DatabaseMutator& mutator, const TaskActivity& taskActivity,
                                            bool ignoreEndDate) const;
};
