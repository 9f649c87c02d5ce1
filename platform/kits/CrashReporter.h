#pragma once

// The crash-reporting client. Started by a process that wants its crashes
// reported; reports are written locally only, one file per crash, into
// `CrashReporter::reportsDirectory()` (Profile::dataDirectory()/CrashReports).
// Nothing is sent anywhere from here; the reporting address is kept with the
// options so that a later upload step knows where reports belong.
//
// The start options come from the build configuration (the CMake cache
// variables HALVIK_CRASH_REPORTING_ADDRESS and HALVIK_WEB_DOMAIN); no
// address or key is written in the source.
//
//   auto options = CrashReporterOptions::fromBuildConfiguration();
//   options.tags.insert("bundle_identifier", identifier);
//   CrashReporter::start(options, {.onInstall = ..., .afterReport = ...});

#include "kits/CrashHandler.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

struct CrashReporterOptions {
    QString reportingAddress;  // the project's reporting address (may be empty)
    QString environment = QStringLiteral("production");
    bool enableAppHangTracking = false;
    bool enableNetworkBreadcrumbs = false;
    bool enableCoreDataTracing = false;
    double tracesSampleRate = 0.0;
    QStringList tracePropagationTargets;
    QStringList failedRequestTargets;
    // The initial scope's tags.
    QMap<QString, QString> tags;

    // The options a process starts the client with: the build's reporting
    // address, environment "production", hang tracking, network breadcrumbs
    // and database tracing off, no performance traces, and the product's web
    // domain (when the build names one) as the one trace-propagation and
    // failed-request target.
    static CrashReporterOptions fromBuildConfiguration();

    // The report header these options give (one "key: value" line each).
    QString reportHeader() const;
};

struct CrashReporterHooks {
    // Runs once, on the calling thread, right after the handler is installed
    // (before any crash can be handled).
    std::function<void()> onInstall;
    // Runs inside the crash handler after the report is written: only
    // async-signal-safe code.
    CrashHandler::AfterReportHook afterReport = nullptr;
};

class CrashReporter {
public:
    CrashReporter() = delete;

    // Makes the reports folder and installs the handler. Answers whether the
    // client runs (a second start replaces the options and hooks).
    static bool start(const CrashReporterOptions& options, const CrashReporterHooks& hooks = {});
    static bool isStarted();
    // The options of the last successful start.
    static CrashReporterOptions options();

    // Profile::dataDirectory() + "/CrashReports".
    static QString reportsDirectory();
    // The report files written so far, oldest first.
    static QStringList reportFiles();

    // Removes the handler and forgets the options (tests).
    static void stopForTesting();
};
