#pragma once

// Runs the bundle's helper (HALVIK_HELPER_EXECUTABLE) for the end-to-end
// tests on a private Wayland compositor: in the compositor's client
// environment with HALVIK_DESKTOP unset (the real desktop) and Qt's own
// choice of platform, in this test's profile; `during` runs while it does,
// then the helper is asked to end (SIGTERM).

#include "foundation/Profile.h"
#include "HalvikDatabase/values/DateRange.h"

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <signal.h>

#include <functional>

struct HelperRun {
    bool started = false;
    bool ended = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;          // standard output and error, merged
    double startedAt = 0;    // seconds since the reference date
};

inline HelperRun runHelper(QProcessEnvironment environment, const std::function<void()>& during)
{
    HelperRun run;
    QProcess helper;
    environment.remove(QStringLiteral("HALVIK_DESKTOP"));
    environment.remove(QStringLiteral("HALVIK_SCENARIO_SPEED"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));  // Qt's choice: the Wayland plugin
    // Qt's Wayland plugin leaves its objects behind at exit, allocated
    // inside libwayland-client: the helper's leak check knows it.
    if (environment.contains(QStringLiteral("LSAN_OPTIONS")))
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QStringLiteral("suppressions=" HALVIK_TEST_SOURCE_DIR "/tests/fixtures/wayland-helper-lsan.supp:print_suppressions=0"));
    environment.insert(QStringLiteral("HALVIK_HOME"), *Profile::root());
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QStringLiteral(HALVIK_HELPER_EXECUTABLE), {});
    run.started = helper.waitForStarted();
    if (!run.started) {
        run.output = helper.errorString();
        return run;
    }
    run.startedAt = ReferenceDate::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    during();
    ::kill(pid_t(helper.processId()), SIGTERM);
    run.ended = helper.waitForFinished(30000);
    run.exitStatus = helper.exitStatus();
    run.output = QString::fromLocal8Bit(helper.readAll());
    return run;
}
