#include "call-detection/PowerManagementDumper.h"

#include "call-detection/CallRecognition.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Scheduler.h"

#include <cstdio>

int PowerManagementDumper::dumpPowerManagementAssertions(QTextStream& out, const CallDeriver& deriveCalls)
{
    const auto print = [&out](const QString& text) { out << text << '\n'; };
    print(QStringLiteral("Dump created at: ") + callDetectionDateText(Clock::shared().nowDateTime()));
    print(QStringLiteral("macOS Version: ") + ProcessInfo::operatingSystemVersionString());
    const PowerManagementAssertions snapshot(print);
    const QList<ApplicationAndMetadata> calls =
        deriveCalls ? deriveCalls(snapshot) : CallRecognition().detectRunningCalls(snapshot, nullptr);
    print(QStringLiteral("\nCall information derived from that:"));
    print(describeCalls(calls));
    out.flush();
    return 0;
}

QString PowerManagementDumper::powerManagementAssertionsReport(const CallDeriver& deriveCalls)
{
    QString text;
    QTextStream out(&text);
    dumpPowerManagementAssertions(out, deriveCalls);
    return text;
}

int PowerManagementDumper::dumpPowerManagementAssertions(const CallDeriver& deriveCalls)
{
    QTextStream out(stdout);
    const int status = dumpPowerManagementAssertions(out, deriveCalls);
    std::fflush(stdout);
    return status;
}
