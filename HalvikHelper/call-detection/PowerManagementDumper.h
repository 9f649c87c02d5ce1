#pragma once

// The "--dumpPMAssertions" report: the power-management assertions of all
// processes with the calls derived from them.

#include "call-detection/CallMetadata.h"
#include "call-detection/PowerManagementAssertions.h"

#include <QList>
#include <QString>
#include <QTextStream>

#include <functional>

class PowerManagementDumper {
public:
    // Derives the running calls from a snapshot (no activity). The default
    // is call recognition without meeting titles; the helper passes the
    // shared call detector's.
    using CallDeriver = std::function<QList<ApplicationAndMetadata>(const PowerManagementAssertions& snapshot)>;

    // Writes the report to `out`, each printed text followed by one line
    // break: "Dump created at: <now>", "macOS Version: <version>", the
    // snapshot's account, "\nCall information derived from that:" and the
    // list of calls. Answers the exit status (0).
    static int dumpPowerManagementAssertions(QTextStream& out, const CallDeriver& deriveCalls = {});
    // The same report as text.
    static QString powerManagementAssertionsReport(const CallDeriver& deriveCalls = {});
    // The same report on standard output.
    static int dumpPowerManagementAssertions(const CallDeriver& deriveCalls = {});
};
