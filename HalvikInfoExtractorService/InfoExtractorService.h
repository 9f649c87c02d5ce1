#pragma once

#include "ActivityRecords/InfoExtractorServiceProtocol.h"

#include "xpc/NSXPCInterface.h"
#include "xpc/NSXPCListener.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sys/types.h>

#include <memory>
#include <optional>

// Answers the requests of one connection (one object per connection).
class InfoExtractorService final : public InfoExtractorServiceProtocol, public NSXPCExportedObject {
public:
    // The interface the service exports: the one selector, and a payload
    // check that refuses any message whose archive does not decode as a
    // record (such a message ends the connection as malformed).
    static NSXPCInterface exportedInterface();

    // Schedules the work on the main queue and returns at once. There, the
    // running application with that pid is looked up: none, and the record
    // goes back as received; else an activity is built around the record,
    // the registry runs its extractor, and the activity's details go back.
    void getDetails(std::shared_ptr<HVActivityDetails> details, pid_t processIdentifier, DetailsReply reply) override;

    void handleInvocation(const QString& selector, const QByteArray& arguments, NSXPCReplyBlock reply) override;
};

// The listener's delegate: serves clients that run as the same user with a
// real process id.
class ServiceDelegate final : public NSXPCListenerDelegate {
public:
    bool shouldAcceptNewConnection(NSXPCListener& listener, const std::shared_ptr<NSXPCConnection>& newConnection) override;

    static bool isAcceptablePeer(pid_t processIdentifier, uid_t effectiveUserIdentifier);
};

namespace InfoExtractorServiceProcess {

// The main application's domain and the key of the user's crash-reporting
// choice in it.
inline QString mainApplicationDomain() { return QStringLiteral("info.kestrova.Halvik2"); }
inline QString crashReportingEnabledKey() { return QStringLiteral("Privacy_appCenterEnabled"); }

// Off only when the value exists and converts to the boolean false (false,
// a number equal to 0, or a text whose Boolean reading is false); on
// otherwise, a missing key included.
bool crashReportingEnabled(const std::optional<QVariant>& storedValue);

// Start-up steps 1 to 3: registers the defaults of the standard domain,
// reads the choice once and starts the crash reporter when it is on.
// Answers whether the crash reporter was started.
bool prepare();

// The whole process: prepare, load the extractors, serve the inherited
// connection until it ends. Answers the exit status.
int run(int argc, char** argv);

}  // namespace InfoExtractorServiceProcess
