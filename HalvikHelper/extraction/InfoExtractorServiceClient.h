#pragma once

// The helper's side of the extraction service: for every sample of the
// tracking loop, sends the details the helper's extractors filled, with the
// sampled application's process identifier, to the service and takes its
// reply into the sample.
//
// The message is the service's one request: selector
// "getDetails:processIdentifier:withReply:", and one keyed archive holding
// the record's keys plus the integer "processIdentifier" (the record's
// decoder ignores keys it does not know). The reply is the record's archive.
//
// A sample never waits more than 0.5 s: a reply that does not come in time,
// a service that cannot be started or went away, or a reply that does not
// decode leaves the sample's details exactly as they were. The connection
// starts the service again on the next request after it exited or timed
// out.

#include "ActivityRecords/HVActivity.h"
#include "ActivityRecords/HVActivityDetails.h"

#include "xpc/NSXPCConnection.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <memory>
#include "ActivityRecords/InfoExtractorServiceProtocol.h"

#include <mutex>

class InfoLogger;

class InfoExtractorServiceClient : public std::enable_shared_from_this<InfoExtractorServiceClient> {
public:
    static constexpr double requestTimeoutSeconds = 0.5;
    static QString serviceName() { return QStringLiteral("info.kestrova.HalvikHelper.InfoExtractorService"); }
    static QString selector() { return InfoExtractorRequest::selector(); }
    static QString protocolName() { return InfoExtractorRequest::protocolName(); }
    static QString processIdentifierKey() { return InfoExtractorRequest::processIdentifierKey(); }

    // A client of the service embedded in the helper's bundle.
    static std::shared_ptr<InfoExtractorServiceClient> create();
    // A client over a connection made elsewhere (tests: the service's
    // executable in the build tree). The client configures and resumes it.
    static std::shared_ptr<InfoExtractorServiceClient> withConnection(std::shared_ptr<NSXPCConnection> connection);

    // Makes a client of the embedded service and installs its enricher on
    // the tracking loop (the loop keeps the client alive).
    static std::shared_ptr<InfoExtractorServiceClient> installOn(InfoLogger& logger);

    ~InfoExtractorServiceClient();

    // The request's payload.
    static QByteArray requestArguments(const HVActivityDetails& details, pid_t processIdentifier);

    // One round trip: the service's record, or null on any failure.
    std::shared_ptr<HVActivityDetails> detailsFromService(const HVActivityDetails& details, pid_t processIdentifier);

    // The enricher: takes the service's record into the activity's details
    // object (so everyone holding it sees the result); leaves it untouched
    // on failure, for a null activity, or a pid of 0 or below. Answers
    // whether the reply was taken.
    bool enrich(const std::shared_ptr<HVActivity>& activity);

    const std::shared_ptr<NSXPCConnection>& connection() const { return m_connection; }

private:
    explicit InfoExtractorServiceClient(std::shared_ptr<NSXPCConnection> connection);

    std::shared_ptr<NSXPCConnection> m_connection;
    std::mutex m_mutex;  // one request at a time
};
