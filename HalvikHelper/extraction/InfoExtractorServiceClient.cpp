#include "extraction/InfoExtractorServiceClient.h"

#include "ActivityRecords/KeyedArchive.h"
#include "HalvikUI/InfoLogger.h"
#include "foundation/Log.h"

namespace {

const Log::Logger& clientLog()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.HalvikHelper"), QStringLiteral("InfoExtractorService"));
    return log;
}

}  // namespace

std::shared_ptr<InfoExtractorServiceClient> InfoExtractorServiceClient::create()
{
    return withConnection(NSXPCConnection::initWithServiceName(serviceName()));
}

std::shared_ptr<InfoExtractorServiceClient> InfoExtractorServiceClient::withConnection(std::shared_ptr<NSXPCConnection> connection)
{
    if (!connection) return nullptr;
    auto interface = NSXPCInterface::interfaceWithProtocol(protocolName(), {selector()});
    interface.setPayloadCheck([](const QByteArray& payload) { return HVActivityDetails::fromArchivedData(payload) != nullptr; });
    connection->setRemoteObjectInterface(interface);
    connection->setRequestTimeout(requestTimeoutSeconds);
    connection->setInterruptionHandler([] { clientLog().notice(QStringLiteral("the extraction service went away")); });
    connection->resume();
    return std::shared_ptr<InfoExtractorServiceClient>(new InfoExtractorServiceClient(std::move(connection)));
}

std::shared_ptr<InfoExtractorServiceClient> InfoExtractorServiceClient::installOn(InfoLogger& logger)
{
    auto client = create();
    if (!client) return nullptr;
    logger.setDetailsEnricher([client](const std::shared_ptr<HVActivity>& activity) { client->enrich(activity); });
    return client;
}

InfoExtractorServiceClient::InfoExtractorServiceClient(std::shared_ptr<NSXPCConnection> connection)
    : m_connection(std::move(connection))
{
}

InfoExtractorServiceClient::~InfoExtractorServiceClient()
{
    if (m_connection) m_connection->invalidate();
}

QByteArray InfoExtractorServiceClient::requestArguments(const HVActivityDetails& details, pid_t processIdentifier)
{
    return InfoExtractorRequest::encode(details, processIdentifier);
}

std::shared_ptr<HVActivityDetails> InfoExtractorServiceClient::detailsFromService(const HVActivityDetails& details,
                                                                                   pid_t processIdentifier)
{
    std::lock_guard lock(m_mutex);
    const NSXPCResult result =
        m_connection->sendMessageSynchronously(selector(), requestArguments(details, processIdentifier), requestTimeoutSeconds);
    if (!result.isSuccess()) {
        clientLog().info(QStringLiteral("no reply from the extraction service: %1").arg(describeNSXPCConnectionError(result.error())));
        return nullptr;
    }
    return HVActivityDetails::fromArchivedData(result.payload());
}

bool InfoExtractorServiceClient::enrich(const std::shared_ptr<HVActivity>& activity)
{
    if (!activity || activity->applicationProcessIdentifier() <= 0) return false;
    const std::shared_ptr<HVActivityDetails>& details = activity->details();
    auto reply = detailsFromService(*details, activity->applicationProcessIdentifier());
    if (!reply) return false;
    *details = *reply;
    return true;
}
